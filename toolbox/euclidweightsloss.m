function varargout = euclidweightsloss(varargin)
%EUCLIDWEIGHTSLOSS  Triplet weights and mean loss of a Euclidean block table.
%
%   W = EUCLIDWEIGHTSLOSS(X, T) evaluates the 30 triplets of every point
%   (3 targets x 10 impostors each) under the squared Euclidean distance and
%   returns, for every triplet, twice the slope of its hinge.
%   [W, L] = EUCLIDWEIGHTSLOSS(X, T) also returns the mean loss L (computed in
%   either case).
%
%   Inputs
%     X  d x N double, one point per column (for a learned map A, pass A*X).
%     T  3 x K block triplet table, K >= 30*N. Point p (the anchor) owns
%        columns 30*(p-1)+1 .. 30*p, three groups of ten; group a = 1..3 is
%        columns c+1 .. c+10 with c = 30*(p-1) + 10*(a-1):
%          T(2, c+1)   the group's target j (row 2 of its first column only),
%          T(3, c+b)   impostor b = 1..10 of the group.
%        Row 1 and row 2 of the other nine columns are never read. Point numbers
%        are 1-based, truncated toward zero, and must lie in 1..N. Only the
%        first 30*N columns are read; K, the column count, is the divisor.
%
%   Outputs
%     W  K x 1, W(t) = 2 * h'(v_t) for the triplet of column t: -2, 2*(v - 1)
%        or 0; not divided by K. Entries past 30*N are 0. With Y = A*X and u, w
%        the differences x_p - x_l and x_p - x_j of the columns of X, the
%        gradient of L with respect to A is (A/K) * sum_t W(t) * (u*u' - w*w').
%     L  1 x 1, (1/K) * sum over the 30*N triplets of h(v_t).
%
%   Distances are squared, without a square root: D(a, b) = sum((a - b).^2).
%   The margin of a triplet is v = D(x_p, x_l) - D(x_p, x_j); the smoothed
%   hinge with a unit margin and its slope are
%       h(v) = 0.5 - v,              h'(v) = -1       for v <= 0
%       h(v) = 0.5 * (1 - v)^2,      h'(v) = v - 1    for 0 < v < 1
%       h(v) = 0,                    h'(v) = 0        for v >= 1 or v NaN
%   K = 0 gives L = NaN.
%
%   Errors (Octave puts "euclidweightsloss: " before the message)
%     Exactly Two input arguments required.     not exactly two inputs
%     Too many output arguments.                more than two outputs
%     Input array must be of type double.       X is not of class double
%   then, before any output exists, the checks that keep every read inside
%   its array:
%     Input 1 must be a full real matrix.
%     Input 2 must be a full real matrix of type double.
%     Input 2 must have at least three rows.
%     Input 2 must have at least 30 columns per column of input 1.
%     Input 2 must hold point numbers from 1 to the column count of input 1.
%     Input 1 must be small enough for 32-bit element offsets.
%     Input 2 must be small enough for 32-bit element offsets.
%
%   Threads and loops: see help tripletmex.
%
%   Example (every point: target 2, impostor 3)
%     X = randn(4, 5);  T = repmat([1; 2; 3], 1, 150);
%     [W, L] = euclidweightsloss(X, T);
%
%   See also EUCLIDLOSSSLOPES, EUCLIDLOSS, BLOCKDERIVLOSS.

  % Only the help text is here: MATLAB and GNU Octave run the compiled plug-in in place of this
  % file when it lies in the same folder or in one ahead on the path, so this line runs only
  % where the plug-in is missing for the host or comes after this file on the path.
  error('tripletmex:notBuilt', ['euclidweightsloss is not built for this host: no euclidweightsloss.%s comes before\n' ...
        '%s on the path, which holds only its help. Build the plug-ins into this folder with\n' ...
        'build_plugins (in the toolbox folder of the source tree), or put the folder that holds them\n' ...
        '(the binary archive, a build) ahead of this one on the path with addpath.'], mexext, [mfilename('fullpath') '.m']);
end

%!shared X, T
%! % Three points on a line, 0, 0.25 and 0.75. Point 1: target 2, impostor 3 in every group;
%! % point 2: target 3, impostor 1; point 3: target 2, impostor 1, but target 1 in its second
%! % group. Rows and columns that are never read hold NaN, and K = 128 > 30*N. The margins
%! % are 0.5, -0.1875, 0.3125 and 0 (point 3's second group), the losses 0.125, 0.6875,
%! % 0.236328125 and 0.5, the slopes -0.5, -1, -0.6875 and -1; every sum is exact.
%! X = [0 0.25 0.75];
%! T = NaN(3, 128);
%! T(2, 1:10:90) = [2 2 2, 3 3 3, 2 1 2];
%! T(3, 1:90) = kron([3 1 1], ones(1, 30));
%!test
%! [W, L] = euclidweightsloss(X, T);
%! % Twice the slopes, not divided by K, and 0 past the 30*N columns read.
%! assert(W, [-ones(30, 1); -2 * ones(30, 1); -1.375 * ones(10, 1); -2 * ones(10, 1); -1.375 * ones(10, 1); zeros(38, 1)]);
%! assert(L, 34.1015625 / 128);
%! assert(euclidweightsloss(X, T), W);
%!test
%! % Every impostor past the margin (v = 32, 12 and 20 at 0, 2 and 6): weights and loss 0.
%! U = NaN(3, 90);
%! U(2, 1:10:90) = [2 2 2, 1 1 1, 2 2 2];
%! U(3, 1:90) = kron([3 3 1], ones(1, 30));
%! [W, L] = euclidweightsloss([0 2 6], U);
%! assert([W; L], zeros(91, 1));
%!error <Exactly Two input arguments required> euclidweightsloss(X)
%!error <Too many output arguments> [W, L, S] = euclidweightsloss(X, T)
%!error <Input array must be of type double> euclidweightsloss(int16(X), T)
%!error <Input 2 must have at least three rows> euclidweightsloss(X, T(1:2, :))
