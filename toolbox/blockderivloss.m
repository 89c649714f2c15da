function varargout = blockderivloss(varargin)
%BLOCKDERIVLOSS  Gradient and mean loss of a block triplet table under M.
%
%   G = BLOCKDERIVLOSS(X, T, M) evaluates the 30 triplets of every point
%   (3 targets x 10 impostors each) under the Mahalanobis matrix M and returns
%   the derivative G, with respect to M, of the mean smoothed-hinge loss L.
%   [G, L] = BLOCKDERIVLOSS(X, T, M) also returns L (computed in either case).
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
%   Outputs
%     G  d*d x 1 column, dL/dM in column-major order: reshape(G, d, d) is the
%        d x d derivative, exactly symmetric.
%        G = (1/K) * sum_t h'(v_t) * (u*u' - w*w'), with u = x_p - x_l and
%        w = x_p - x_j.
%     L  1 x 1, (1/K) * sum over the 30*N triplets of h(v_t).
%
%   Distances are squared, without a square root:
%       D(a, b) = (a - b)' * M * (a - b).
%   The margin of a triplet is v = D(x_p, x_l) - D(x_p, x_j); the smoothed
%   hinge with a unit margin and its slope are
%       h(v) = 0.5 - v,              h'(v) = -1       for v <= 0
%       h(v) = 0.5 * (1 - v)^2,      h'(v) = v - 1    for 0 < v < 1
%       h(v) = 0,                    h'(v) = 0        for v >= 1 or v NaN
%   K = 0 gives L and every entry of G as NaN.
%
%   Errors (Octave puts "blockderivloss: " before the message)
%     Exactly three input arguments required.   not exactly three inputs
%     Too many output arguments.                more than two outputs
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
%     Not enough memory for the scratch vectors.
%
%   Threads and loops: see help tripletmex.
%
%   Example (every point: target 2, impostor 3)
%     X = randn(4, 5);  T = repmat([1; 2; 3], 1, 150);
%     [G, L] = blockderivloss(X, T, eye(4));
%
%   See also BLOCKLOSS, COLSMALLEST, TRIPLETDERIVLOSS, EUCLIDWEIGHTSLOSS.

  % Only the help text is here: MATLAB and GNU Octave run the compiled plug-in in place of this
  % file when it lies in the same folder or in one ahead on the path, so this line runs only
  % where the plug-in is missing for the host or comes after this file on the path.
  error('tripletmex:notBuilt', ['blockderivloss is not built for this host: no blockderivloss.%s comes before\n' ...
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
%! % Under M = 1/8 the margins are 1, -0.375, 0.625 and 0 (point 3's second group), the slopes
%! % 0, -1, -0.375 and -1, and u^2 - w^2 = 1 - 4 for point 2, 9 - 4 for point 3 and 9 - 9 in
%! % its second group: G = (30 * 3 - 20 * 1.875) / 128; the losses sum to 32.65625.
%! [G, L] = blockderivloss(X, T, 0.125);
%! assert([G, L], [52.5, 32.65625] / 128);
%! assert(blockderivloss(X, T, 0.125), 52.5 / 128);
%!test
%! % In the plane the gradient is the d x d sum, exactly symmetric: every point with one
%! % target and one impostor, point 1 the only one inside the hinge (point 4 is its own
%! % target, at margin 50).
%! Y = [0 1 0 5; 0 0 0.5 5];
%! U = NaN(3, 120);
%! U(2, 1:10:120) = kron([2 1 1 4], [1 1 1]);
%! U(3, 1:120) = kron([3 4 4 1], ones(1, 30));
%! [G, L] = blockderivloss(Y, U, eye(2));
%! % Point 1: u = (0, -0.5), w = (-1, 0), v = -0.75, slope -1, loss 1.25.
%! assert(G, 30 * [1; 0; 0; -0.25] / 120);
%! assert(L, 30 * 1.25 / 120);
%!test
%! [G, L] = blockderivloss(zeros(2, 0), zeros(3, 0), eye(2));
%! assert(size(G), [4 1]);
%! assert(all(isnan([G; L])));
%!error <Too many output arguments> [G, L, W] = blockderivloss(X, T, 1)
%!error <Input 2 must have at least 30 columns per column of input 1> blockderivloss(X, T(:, 1:60), 1)
%!error <Input 2 must hold point numbers from 1 to the column count of input 1> blockderivloss(X, [T(1, :); 0, T(2, 2:end); T(3, :)], 1)
%!error <Input 3 must be a full real matrix of type double> blockderivloss(X, T, single(1))
