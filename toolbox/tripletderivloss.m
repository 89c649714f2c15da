function varargout = tripletderivloss(varargin)
%TRIPLETDERIVLOSS  Gradient and mean loss of a general triplet table under M.
%
%   G = TRIPLETDERIVLOSS(X, T, M) evaluates every triplet (column) of T under
%   the Mahalanobis matrix M and returns the derivative G, with respect to M,
%   of the mean smoothed-hinge loss L. [G, L] = TRIPLETDERIVLOSS(X, T, M) also
%   returns L (computed in either case).
%
%   Inputs
%     X  d x N double, one point per column.
%     T  3 x K general triplet table: column t holds the 1-based point numbers
%        of the anchor i (row 1), the target j (row 2) and the impostor l
%        (row 3). Numbers are truncated toward zero (2.9 names point 2) and must
%        lie in 1..N.
%     M  d x d, used as stored: it need not be symmetric nor positive
%        semidefinite.
%
%   Outputs
%     G  d*d x 1 column, dL/dM in column-major order: reshape(G, d, d) is the
%        d x d derivative, exactly symmetric.
%        G = (1/K) * sum_t h'(v_t) * (u*u' - w*w'), with u = x_i - x_l and
%        w = x_i - x_j.
%     L  1 x 1, (1/K) * sum_t h(v_t).
%
%   Distances are squared, without a square root:
%       D(a, b) = (a - b)' * M * (a - b).
%   The margin of a triplet is v = D(x_i, x_l) - D(x_i, x_j); the smoothed
%   hinge with a unit margin and its slope are
%       h(v) = 0.5 - v,              h'(v) = -1       for v <= 0
%       h(v) = 0.5 * (1 - v)^2,      h'(v) = v - 1    for 0 < v < 1
%       h(v) = 0,                    h'(v) = 0        for v >= 1 or v NaN
%   K = 0 (a table without columns) gives L and every entry of G as NaN.
%
%   Errors (Octave puts "tripletderivloss: " before the message)
%     Exactly three input arguments required.   not exactly three inputs
%     Too many output arguments.                more than two outputs
%     Input array must be of type double.       X is not of class double
%   then, before any output exists, the checks that keep every read inside
%   its array:
%     Input 1 must be a full real matrix.
%     Input 2 must be a full real matrix of type double.
%     Input 2 must have at least three rows.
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
%   Example
%     X = randn(4, 10);  T = [1 2 3; 4 5 6; 7 8 9]';  % three triplets (i; j; l)
%     [G, L] = tripletderivloss(X, T, eye(4));  dM = reshape(G, 4, 4);
%
%   See also TRIPLETDERIV, TRIPLETLOSS, BLOCKDERIVLOSS.

  % Only the help text is here: MATLAB and GNU Octave run the compiled plug-in in place of this
  % file when it lies in the same folder or in one ahead on the path, so this line runs only
  % where the plug-in is missing for the host or comes after this file on the path.
  error('tripletmex:notBuilt', ['tripletderivloss is not built for this host: no tripletderivloss.%s comes before\n' ...
        '%s on the path, which holds only its help. Build the plug-ins into this folder with\n' ...
        'build_plugins (in the toolbox folder of the source tree), or put the folder that holds them\n' ...
        '(the binary archive, a build) ahead of this one on the path with addpath.'], mexext, [mfilename('fullpath') '.m']);
end

%!test
%! % Four triplets on a line under M = 1/4, margins 0.75, -0.75, 2 and -1: losses 1/32, 1.25,
%! % 0 and 1.5 and slopes -0.25, -1, 0 and -1 times u^2 - w^2 = 3, -3, 8 and -4, every sum
%! % exact: L = 2.78125 / 4, G = 6.25 / 4.
%! X = [0 1 2 4];
%! T = [1 1 2 3; 2 3 1 4; 3 2 4 3];
%! [G, L] = tripletderivloss(X, T, 0.25);
%! assert([G, L], [1.5625, 0.6953125]);
%! assert(tripletderivloss(X, T, 0.25), 1.5625);
%!test
%! % One triplet in the plane with margin -0.5: L = 0.5 - v = 1, G = -(u*u' - w*w') with u the
%! % anchor less the impostor and w the anchor less the target.
%! [G, L] = tripletderivloss([0 1 0.5; 0 0 0.5], [1; 2; 3], eye(2));
%! assert(G, [0.75; -0.25; -0.25; -0.25]);
%! assert(L, 1);
%!test
%! [G, L] = tripletderivloss([0 1; 1 0], zeros(3, 0), eye(2));
%! assert(size(G), [4 1]);
%! assert(all(isnan([G; L])));
%!error <Exactly three input arguments required> tripletderivloss([0 1], [1; 2; 1], 1, 1)
%!error <Too many output arguments> [G, L, W] = tripletderivloss([0 1], [1; 2; 1], 1)
%!error <Input 2 must have at least three rows> tripletderivloss([0 1], [1; 2], 1)
%!error <Input 2 must hold point numbers from 1 to the column count of input 1> tripletderivloss([0 1], [1; 2; Inf], 1)
%!error <Input 1 must be a full real matrix> tripletderivloss(sparse([0 1]), [1; 2; 1], 1)
