function M = checked_metric(M, d, points)
%CHECKED_METRIC  A metric checked as a finite real d x d matrix, as a full double matrix.
%   M = CHECKED_METRIC(M, D, POINTS) is full(double(M)) once M is a finite real D x D matrix;
%   otherwise the error tripletmex:badMetric names POINTS as what D is the row count of.
%
%   See also BLOCKTABLE, KNNERROR, NEARESTCOLUMNS.
  if ~isnumeric(M) || ~isreal(M) || ~isequal(size(M), [d d]) || ~all(isfinite(M(:)))
    error('tripletmex:badMetric', 'M must be a finite real %d x %d matrix (d, the row count of %s).', d, d, points);
  end
  M = full(double(M));
end
