function check_points(X, name)
%CHECK_POINTS  Raises the errors of a bad set of points, one per column of X.
%   CHECK_POINTS(X, NAME) raises tripletmex:badPoints unless X is a nonempty full real
%   double matrix, and tripletmex:nonFinite where it holds NaN or Inf; NAME names X in the
%   messages.
%
%   See also BLOCKTABLE, KNNERROR.
  if ~isa(X, 'double') || ~isreal(X) || issparse(X) || ndims(X) ~= 2 || isempty(X)
    error('tripletmex:badPoints', '%s must be a nonempty full real matrix of class double.', name);
  end
  if ~all(isfinite(X(:)))
    error('tripletmex:nonFinite', '%s must not hold NaN or Inf.', name);
  end
end
