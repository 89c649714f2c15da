function varargout = euclidlossslopes(varargin)
%EUCLIDLOSSSLOPES  Mean loss and triplet slopes of a Euclidean block table.
%
%   L = EUCLIDLOSSSLOPES(X, T) returns the mean loss L of the 30 triplets of
%   every point (3 targets x 10 impostors each) under the squared Euclidean
%   distance. [L, S] = EUCLIDLOSSSLOPES(X, T) also returns, for every triplet,
%   the slope of its hinge divided by K.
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
%     L  1 x 1, (1/K) * sum over the 30*N triplets of h(v_t).
%     S  K x 1, S(t) = h'(v_t) / K for the triplet of column t: -1/K or
%        (v - 1)/K, and 0 for a triplet with v >= 1 or v NaN; entries past 30*N
%        are 0. S(t) is dL/dv_t.
%
%   Distances are squared, without a square root: D(a, b) = sum((a - b).^2).
%   The margin of a triplet is v = D(x_p, x_l) - D(x_p, x_j); the smoothed
%   hinge with a unit margin and its slope are
%       h(v) = 0.5 - v,              h'(v) = -1       for v <= 0
%       h(v) = 0.5 * (1 - v)^2,      h'(v) = v - 1    for 0 < v < 1
%       h(v) = 0,                    h'(v) = 0        for v >= 1 or v NaN
%   K = 0 gives L = NaN.
%
%   Errors (Octave puts "euclidlossslopes: " before the message)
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
%     [L, S] = euclidlossslopes(X, T);
%
%   See also EUCLIDWEIGHTSLOSS, EUCLIDLOSS.

  % Only the help text is here: MATLAB and GNU Octave run the compiled plug-in in place of this
  % file when it lies in the same folder or in one ahead on the path, so this line runs only
  % where the plug-in is missing for the host or comes after this file on the path.
  error('tripletmex:notBuilt', ['euclidlossslopes is not built for this host: no euclidlossslopes.%s comes before\n' ...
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
%! [L, S] = euclidlossslopes(X, T);
%! assert(L, 34.1015625 / 128);
%! % The slopes divided by K = 128, and 0 past the 30*N columns read.
%! slopes = [-0.5 * ones(30, 1); -ones(30, 1); -0.6875 * ones(10, 1); -ones(10, 1); -0.6875 * ones(10, 1); zeros(38, 1)];
%! assert(S, slopes / 128);
%! assert(euclidlossslopes(X, T), L);
%!error <Exactly Two input arguments required> euclidlossslopes()
%!error <Too many output arguments> [L, S, W] = euclidlossslopes(X, T)
%!error <Input 1 must be a full real matrix> euclidlossslopes(complex(X), T)
%!error <Input 2 must hold point numbers from 1 to the column count of input 1> euclidlossslopes(X, [T(1:2, :); -T(3, :)])
