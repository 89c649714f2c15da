function class_of = label_classes(labels, N)
%LABEL_CLASSES  The class number (1, 2, ...) of each of N points, a row, after the label checks.
%   CLASS_OF = LABEL_CLASSES(LABELS, N) raises the errors of CHECKED_LABELS for LABELS of the
%   N columns of X, then tripletmex:fewLabels for fewer than two distinct labels and
%   tripletmex:smallLabel for a label of fewer than 4 points (a point needs 3 targets).
%
%   See also BLOCKTABLE, LEARNMETRIC.
  [values, ~, class_of] = unique(checked_labels(labels, N, 'labels', 'X'));
  class_of = class_of(:)';
  counts = accumarray(class_of(:), 1);
  if numel(values) < 2
    error('tripletmex:fewLabels', 'labels must hold at least two distinct labels.');
  end
  small = find(counts < 4, 1);
  if ~isempty(small)
    error('tripletmex:smallLabel', 'Label %g is carried by %d points; every label needs at least 4 (3 targets).', ...
          values(small), counts(small));
  end
end
