function varargout = blockloss(varargin)
%BLOCKLOSS  Mean smoothed-hinge loss of a block triplet table under M.
%
%   L = BLOCKLOSS(X, T, M) returns the mean loss of the 30 triplets of every
%   point (3 targets x 10 impostors each) under the Mahalanobis matrix M; it
%   equals the second output of BLOCKDERIVLOSS bit for bit.
%
%   Inputs
%     X  d x N double, one point per column.
%     T  3 x K block triplet table, K >= 30*N. Point p (the anchor) owns
%        columns 30*(p-1)+1 .. 30*p, three groups of ten; group a = 1..3 is
%        columns c+1 .. c+10 with c = 30*(p-1) + 10*(a-1):
%          T(2, c+1)   the group's target j (row 2 of its first column only),
%          T(3, c+b)   impostor b = 1..10 of the group.
%        Row 1 and row 2 of the other nine columns are never read. Point numbers
%        are 1-based, truncated toward zero, and must lie in 1..N. Only the
%        first 30*N columns are read; K, the column count, is the divisor.
%     M  d x d, used as stored: it need not be symmetric nor positive
%        semidefinite.
%
%   Output
%     L  1 x 1, (1/K) * sum over the 30*N triplets of h(v_t).
%
%   Distances are squared, without a square root:
%       D(a, b) = (a - b)' * M * (a - b).
%   The margin of a triplet is v = D(x_p, x_l) - D(x_p, x_j); the smoothed
%   hinge with a unit margin is
%       h(v) = 0.5 - v             for v <= 0
%       h(v) = 0.5 * (1 - v)^2     for 0 < v < 1
%       h(v) = 0                   for v >= 1 or v NaN
%   K = 0 gives L = NaN.
%
%   Errors (Octave puts "blockloss: " before the message)
%     Exactly three input arguments required.   not exactly three inputs
%     Too many output arguments.                more than one output
%     Input array must be of type double.       X is not of class double
%   then, before any output exists, the checks that keep every read inside
%   its array:
%     Input 1 must be a full real matrix.
%     Input 2 must be a full real matrix of type double.
%     Input 2 must have at least three rows.
%     Input 2 must have at least 30 columns per column of input 1.
%     Input 2 must hold point numbers from 1 to the column count of input 1.
%     Input 3 must be a full real matrix of type double.
%     Input 3 must have at least d*d elements, where d is the row count of
%       input 1.
%     Input 1 must be small enough for 32-bit element offsets.
%     Input 2 must be small enough for 32-bit element offsets.
%
%   Threads and loops: see help tripletmex.
%
%   Example (every point: target 2, impostor 3)
%     X = randn(4, 5);  T = repmat([1; 2; 3], 1, 150);
%     L = blockloss(X, T, eye(4))
%
%   See also BLOCKDERIVLOSS, EUCLIDLOSS, TRIPLETLOSS.

  % Only the help text is here: MATLAB and GNU Octave run the compiled plug-in in place of this
  % file when it lies in the same folder or in one ahead on the path, so this line runs only
  % where the plug-in is missing for the host or comes after this file on the path.
  error('tripletmex:notBuilt', ['blockloss is not built for this host: no blockloss.%s comes before\n' ...
        '%s on the path, which holds only its help. Build the plug-ins into this folder with\n' ...
        'build_plugins (in the toolbox folder of the source tree), or put the folder that holds them\n' ...
        '(the binary archive, a build) ahead of this one on the path with addpath.'], mexext, [mfilename('fullpath') '.m']);
end

%!shared X, T
%! % Three points on a line, 0, 1 and 3. Point 1: target 2, impostor 3 in every group; point
%! % 2: target 3, impostor 1; point 3: target 2, impostor 1, but target 1 in its second
%! % group. Rows and columns that are never read hold NaN, and K = 128 > 30*N.
%! X = [0 1 3];
%! T = NaN(3, 128);
%! T(2, 1:10:90) = [2 2 2, 3 3 3, 2 1 2];
%! T(3, 1:90) = kron([3 1 1], ones(1, 30));
%!test
%! % Under M = 1/8 the margins are 1 (point 1), -0.375 (point 2), 0.625 and in the second group
%! % of point 3 0: losses 0, 0.875, 0.0703125 and 0.5, summing to 32.65625 exactly.
%! assert(blockloss(X, T, 0.125), 32.65625 / 128);
%! % Under M = 4 only point 2 (margin -12, loss 12.5) and the group of margin 0 stay in the
%! % hinge: (30 * 12.5 + 10 * 0.5) / 128.
%! assert(blockloss(X, T, 4), 2.96875);
%!test
%! % A table of just 30*N columns divides the same sum by 90.
%! assert(blockloss(X, T(:, 1:90), 0.125), 32.65625 / 90);
%!assert(isnan(blockloss(zeros(1, 0), zeros(3, 0), 1)))
%!error <Exactly three input arguments required> blockloss(X, T)
%!error <Input 2 must have at least 30 columns per column of input 1> blockloss(X, T(:, 1:89), 0.125)
%!error <Input 2 must hold point numbers from 1 to the column count of input 1> blockloss(X, [T(:, 1:40), [NaN; 4; 1], T(:, 42:end)], 0.125)
%!error <Input 2 must hold point numbers from 1 to the column count of input 1> blockloss(X, [T(1:2, :); 4, T(3, 2:end)], 0.125)
%!error <Input 3 must have at least d\*d elements> blockloss([X; X], T, [1 0 0])
