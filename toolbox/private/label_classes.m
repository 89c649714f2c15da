function class_of = label_classes(labels, points_size)
%LABEL_CLASSES  The class number (1, 2, ...) of each of N points, a row, after the label checks.
%   CLASS_OF = LABEL_CLASSES(LABELS, [D N]) raises the errors of CHECKED_LABELS for LABELS of
%   the N columns of the D x N points X, then tripletmex:fewLabels for fewer than two
%   distinct labels and tripletmex:smallLabel for a label of fewer than 4 points (a point
%   needs 3 targets).
%
%   See also BLOCKTABLE, LEARNMETRIC.
  [class_of, values] = label_numbers(checked_labels(labels, points_size, 'labels', 'X'));
  counts = accumarray(class_of(:), 1);
  if numel(values) < 2
    error('tripletmex:fewLabels', 'labels must hold at least two distinct labels.');
  end
  small = find(counts < 4, 1);
  if ~isempty(small)
    if iscell(values)
      shown = ['''' values{small} ''''];
    else
      shown = sprintf('%g', values(small));
    end
    error('tripletmex:smallLabel', 'Label %s is carried by %d points; every label needs at least 4 (3 targets).', ...
          shown, counts(small));
  end
end
