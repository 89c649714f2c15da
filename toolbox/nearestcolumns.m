function [idx, dist] = nearestcolumns(R, Q, M, k, varargin)
%NEARESTCOLUMNS  The k nearest columns of R under M for each column of Q.
%
%   idx = NEARESTCOLUMNS(R, Q, M, k) finds, for every column q of Q, the k
%   columns r of R nearest to it under the squared Mahalanobis distance
%       D(q, r) = (q - r)' * M * (q - r),
%   nearest first: idx(:, j) holds their column numbers in R, k x size(Q, 2),
%   one column per query (idx.' gives one row per query, as knnsearch does).
%   Among equal distances the lower column number comes first.
%   [idx, dist] = NEARESTCOLUMNS(R, Q, M, k) also returns their squared
%   distances in dist, of the size of idx.
%
%   Inputs
%     R   d x n double, the reference points, one per column; NaN and Inf are
%         not allowed.
%     Q   d x m double, the query points, finite.
%     M   d x d finite real matrix; only its symmetric part S = (M + M')/2
%         enters, and it need not be positive semidefinite (distances may
%         then be negative).
%     k   the neighbour count, a whole number from 1 to n.
%
%   Rounding, the same on every machine, thread count and instruction set:
%   with e = q - r,
%       D = sum_i e_i * (S*e)_i,   (S*e)_i = sum_j S_ij * e_j,
%       S_ij = (M_ij + M_ji)/2,
%   every sum taken in index order, so the rounding error is relative to
%   |q - r|^2: neither the order of the columns nor a common offset of the
%   points changes the neighbours found or their distances, and the neighbours
%   are those of this form over all pairs, ties to the lower column. (A faster
%   expanded form finds candidates; where its error bound cannot rule out the
%   other columns, they are all weighed again by D.) The points and M are
%   scaled by powers of two on the way, which changes no bit where nothing
%   overflows or underflows, so a distance up to the largest double is found
%   and returned. A query equal to a reference is at distance 0 exactly; with
%   small integer coordinates and M every distance is exact.
%
%   Memory and speed: no n x m matrix is formed. The references are packed
%   once (about d + 1 doubles each, with S times them), then blocks of 64
%   queries are taken against blocks of 128 references, on several threads
%   (as for the plug-ins, help tripletmex; the results do not depend on the
%   count). One call costs about n*m*d multiply-adds; the extra memory is
%   O(d*(n + m) + k*m).
%
%   Errors (identifiers)
%     tripletmex:inputCount   not 4 inputs
%     tripletmex:badPoints    R or Q not a nonempty full real double matrix,
%                             or Q without the d rows of R
%     tripletmex:nonFinite    NaN or Inf in R or Q, or a distance returned
%                             beyond the largest double
%     tripletmex:badMetric    M not a finite real d x d matrix
%     tripletmex:badCount     k not a whole number from 1 to n
%     tripletmex:outOfMemory  the memory the search needs cannot be had (the
%                             bytes asked for are in the message)
%
%   Example (the 3 nearest training points of each test point under a
%   diagonal metric)
%     R = randn(4, 100);  Q = randn(4, 5);
%     [idx, dist] = nearestcolumns(R, Q, diag([1 1 4 4]), 3);
%
%   See also KNNERROR, BLOCKTABLE, COLSMALLEST.

  % varargin only lets a call with too many inputs reach the count check.
  if nargin ~= 4
    error('tripletmex:inputCount', 'nearestcolumns takes 4 inputs: R, Q, M, k.');
  end
  check_points(R, 'R');
  check_points(Q, 'Q');
  [d, n] = size(R);
  if size(Q, 1) ~= d
    error('tripletmex:badPoints', 'Q must have the %d rows of R, not %d.', d, size(Q, 1));
  end
  M = checked_metric(M, d, 'R');
  if ~isnumeric(k) || ~isreal(k) || ~isscalar(k) || k ~= round(k) || k < 1 || k > n
    error('tripletmex:badCount', 'k must be a whole number from 1 to %d.', n);
  end
  [idx, dist, overflow] = run_plugin('nearestcolumns', 'nearest_neighbours', R, Q, M, double(full(k)));
  if overflow || any(isinf(dist(:)))
    error('tripletmex:nonFinite', 'The distances under M overflow to Inf or NaN.');
  end
end

%!test
%! % References on a line; the query at 2 has two at distance 1: the lower column first.
%! [idx, dist] = nearestcolumns([0 1 3 6], [2 5], 1, 2);
%! assert(idx, [2 4; 3 3]);
%! assert(dist, [1 1; 1 4]);
%! % M need not be positive semidefinite: under M = -1 the farthest point is the nearest.
%! [idx, dist] = nearestcolumns([0 1 2], 0, -1, 3);
%! assert(idx, [3; 2; 1]);
%! assert(dist, [-4; -1; 0]);
%!test
%! % In the plane under M = [2 1; 1 1], D = 2 u1^2 + 2 u1 u2 + u2^2, exact for whole numbers.
%! % A query equal to a reference is at distance 0 exactly, whatever the offset.
%! R = 1e6 + [0 1 0 2; 0 0 1 -1];
%! [idx, dist] = nearestcolumns(R, R(:, 4), [2 1; 1 1], 4);
%! assert(idx, [4; 2; 3; 1]);
%! assert(dist, [0; 1; 4; 5]);
%!error id=tripletmex:inputCount nearestcolumns([0 1], 0, 1)
%!error id=tripletmex:badPoints nearestcolumns([0 1], [0; 0], 1, 1)
%!error id=tripletmex:badPoints nearestcolumns(int8([0 1]), 0, 1, 1)
%!error id=tripletmex:nonFinite nearestcolumns([0 1], NaN, 1, 1)
%!error id=tripletmex:badMetric nearestcolumns([0 1], 0, NaN, 1)
%!error id=tripletmex:badCount nearestcolumns([0 1], 0, 1, 3)
%!error id=tripletmex:badCount nearestcolumns([0 1], 0, 1, 0)
