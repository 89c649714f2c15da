function S = symmetric_metric(M, d, points)
%SYMMETRIC_METRIC  The symmetric part of a checked d x d metric.
%   S = SYMMETRIC_METRIC(M, D, POINTS) is (M + M')/2 once M is a finite real D x D matrix;
%   otherwise the error tripletmex:badMetric names POINTS as what D is the row count of.
%
%   See also BLOCKTABLE, KNNERROR.
  if ~isnumeric(M) || ~isreal(M) || ~isequal(size(M), [d d]) || ~all(isfinite(M(:)))
    error('tripletmex:badMetric', 'M must be a finite real %d x %d matrix (d, the row count of %s).', d, d, points);
  end
  M = full(double(M));
  S = (M + M') / 2;
end
