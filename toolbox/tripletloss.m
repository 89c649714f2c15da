function varargout = tripletloss(varargin)
%TRIPLETLOSS  Mean smoothed-hinge loss of a general triplet table under M.
%
%   L = TRIPLETLOSS(X, T, M) returns the mean loss over the triplets (columns)
%   of T under the Mahalanobis matrix M; it equals the second output of
%   TRIPLETDERIVLOSS bit for bit.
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
%     L  1 x 1, (1/K) * sum_t h(v_t).
%
%   Distances are squared, without a square root:
%       D(a, b) = (a - b)' * M * (a - b).
%   The margin of a triplet is v = D(x_i, x_l) - D(x_i, x_j), positive when the
%   impostor lies farther from the anchor than the target; the smoothed hinge
%   with a unit margin is
%       h(v) = 0.5 - v             for v <= 0
%       h(v) = 0.5 * (1 - v)^2     for 0 < v < 1
%       h(v) = 0                   for v >= 1 or v NaN
%   K = 0 (a table without columns) gives L = NaN.
%
%   Errors (Octave puts "tripletloss: " before the message)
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
%     L = tripletloss(X, T, eye(4))
%
%   See also TRIPLETDERIVLOSS, TRIPLETDERIV, BLOCKLOSS.

  % Only the help text is here: MATLAB and GNU Octave run the compiled plug-in in place of this
  % file when it lies in the same folder or in one ahead on the path, so this line runs only
  % where the plug-in is missing for the host or comes after this file on the path.
  error('tripletmex:notBuilt', ['tripletloss is not built for this host: no tripletloss.%s comes before\n' ...
        '%s on the path, which holds only its help. Build the plug-ins into this folder with\n' ...
        'build_plugins (in the toolbox folder of the source tree), or put the folder that holds them\n' ...
        '(the binary archive, a build) ahead of this one on the path with addpath.'], mexext, [mfilename('fullpath') '.m']);
end

%!test
%! % Four triplets on a line under M = 1/4, one for each piece of the hinge: margins 0.75,
%! % -0.75, 2 and -1 (the impostor is the anchor itself), losses 1/32, 1.25, 0 and 1.5,
%! % whose mean 0.6953125 every sum and quotient reaches exactly.
%! X = [0 1 2 4];
%! T = [1 1 2 3; 2 3 1 4; 3 2 4 3];
%! assert(tripletloss(X, T, 0.25), 0.6953125);
%! assert(tripletloss(X, T + 0.9, 0.25), 0.6953125);  % point numbers truncate: 2.9 names 2
%!test
%! % In two dimensions M enters as stored: the margin of anchor (0, 0), target (1, 0) and
%! % impostor (0, 1) is M(2, 2) - M(1, 1), whatever M(1, 2) and M(2, 1) hold.
%! X = [0 1 0; 0 0 1];
%! assert(tripletloss(X, [1; 2; 3], [1 5; -5 1.5]), 0.125);
%! assert(tripletloss(X, [1; 2; 3], [2 0; 0 1]), 1.5);
%!assert(isnan(tripletloss([0 1], zeros(3, 0), 1)))
%!error <Exactly three input arguments required> tripletloss([0 1], [1; 2; 1])
%!error <Too many output arguments> [L, G] = tripletloss([0 1], [1; 2; 1], 1)
%!error <Input 2 must hold point numbers from 1 to the column count of input 1> tripletloss([0 1], [1; 2; 3], 1)
%!error <Input 2 must hold point numbers from 1 to the column count of input 1> tripletloss([0 1], [1; 0.5; 2], 1)
%!error <Input 3 must have at least d\*d elements> tripletloss([0 1; 1 0], [1; 2; 1], [1 0 0])
