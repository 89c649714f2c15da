function labels = checked_labels(labels, N, name, points)
%CHECKED_LABELS  The labels of N points as a row of doubles, after their checks.
%   LABELS = CHECKED_LABELS(LABELS, N, NAME, POINTS) raises tripletmex:badLabels unless
%   LABELS is a real numeric or logical vector without NaN, and tripletmex:labelCount unless
%   it holds N labels, one per column of the points; NAME and POINTS name both in the
%   messages.
%
%   See also BLOCKTABLE, KNNERROR.
  if ~(isnumeric(labels) || islogical(labels)) || ~isreal(labels) || ~(isvector(labels) || isempty(labels)) ...
      || any(isnan(double(labels(:))))
    error('tripletmex:badLabels', '%s must be a real numeric or logical vector without NaN.', name);
  end
  if numel(labels) ~= N
    error('tripletmex:labelCount', '%s must hold one label per column of %s: %d, not %d.', name, points, N, numel(labels));
  end
  labels = double(full(labels(:)'));
end
