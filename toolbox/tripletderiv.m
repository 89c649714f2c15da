function varargout = tripletderiv(varargin)
%TRIPLETDERIV  Gradient of the mean loss of a general triplet table under M.
%
%   G = TRIPLETDERIV(X, T, M) returns the derivative with respect to the
%   Mahalanobis matrix M of the mean smoothed-hinge loss over the triplets
%   (columns) of T; it equals the first output of TRIPLETDERIVLOSS bit for bit.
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
%   Output
%     G  d*d x 1 column, dL/dM in column-major order: reshape(G, d, d) is the
%        d x d derivative, exactly symmetric.
%        G = (1/K) * sum_t h'(v_t) * (u*u' - w*w'), with u = x_i - x_l and
%        w = x_i - x_j.
%
%   Distances are squared, without a square root:
%       D(a, b) = (a - b)' * M * (a - b).
%   The margin of a triplet is v = D(x_i, x_l) - D(x_i, x_j); the smoothed
%   hinge with a unit margin and its slope are
%       h(v) = 0.5 - v,              h'(v) = -1       for v <= 0
%       h(v) = 0.5 * (1 - v)^2,      h'(v) = v - 1    for 0 < v < 1
%       h(v) = 0,                    h'(v) = 0        for v >= 1 or v NaN
%   K = 0 gives every entry of G as NaN.
%
%   Errors (Octave puts "tripletderiv: " before the message)
%     Exactly three input arguments required.   not exactly three inputs
%     Too many output arguments.                more than one output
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
%     dM = reshape(tripletderiv(X, T, eye(4)), 4, 4);
%
%   See also TRIPLETDERIVLOSS, TRIPLETLOSS.

  % Only the help text is here: MATLAB and GNU Octave run the compiled plug-in in place of this
  % file when it lies in the same folder or in one ahead on the path, so this line runs only
  % where the plug-in is missing for the host or comes after this file on the path.
  error('tripletmex:notBuilt', ['tripletderiv is not built for this host: no tripletderiv.%s comes before\n' ...
        '%s on the path, which holds only its help. Build the plug-ins into this folder with\n' ...
        'build_plugins (in the toolbox folder of the source tree), or put the folder that holds them\n' ...
        '(the binary archive, a build) ahead of this one on the path with addpath.'], mexext, [mfilename('fullpath') '.m']);
end

%!test
%! % Four triplets on a line under M = 1/4 with margins 0.75, -0.75, 2 and -1: slopes -0.25,
%! % -1, 0 and -1 times u^2 - w^2 = 3, -3, 8 and -4, so G = (0.75 + 3 + 0 + 4) / 4 exactly.
%! X = [0 1 2 4];
%! T = [1 1 2 3; 2 3 1 4; 3 2 4 3];
%! assert(tripletderiv(X, T, 0.25), 1.5625);
%!test
%! % One triplet in the plane with margin -0.5: G = -(u*u' - w*w') with u = (-0.5, -0.5), the
%! % anchor less the impostor, and w = (-1, 0), the anchor less the target; exactly symmetric.
%! G = tripletderiv([0 1 0.5; 0 0 0.5], [1; 2; 3], eye(2));
%! assert(G, [0.75; -0.25; -0.25; -0.25]);
%! % With the impostor past the margin (v = 1.5) the slope, and so G, is 0.
%! assert(tripletderiv([0 1 0; 0 0 1.5], [1; 2; 3], eye(2)), zeros(4, 1));
%!assert(all(isnan(tripletderiv([0 1; 1 0], zeros(3, 0), eye(2)))) && numel(tripletderiv([0 1; 1 0], zeros(3, 0), eye(2))) == 4)
%!error <Exactly three input arguments required> tripletderiv([0 1], [1; 2; 1])
%!error <Too many output arguments> [G, L] = tripletderiv([0 1], [1; 2; 1], 1)
%!error <Input array must be of type double> tripletderiv(single([0 1]), [1; 2; 1], 1)
%!error <Input 2 must hold point numbers from 1 to the column count of input 1> tripletderiv([0 1], [1; 2; NaN], 1)
%!error <Input 3 must be a full real matrix of type double> tripletderiv([0 1], [1; 2; 1], int8(1))
