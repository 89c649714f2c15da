function varargout = colsmallest(varargin)
%COLSMALLEST  The k smallest entries of every column, with their row numbers.
%
%   B = COLSMALLEST(A, k) selects, in every column of A, the k smallest entries
%   and returns them in ascending order in B. [B, I] = COLSMALLEST(A, k) also
%   returns their 1-based row numbers in I, so that B(s, c) == A(I(s, c), c)
%   wherever I(s, c) > 0. The column is scanned once; it is not sorted.
%
%   Inputs
%     A  m x n double.
%     k  the count: the first element of a real numeric array, truncated toward
%        zero (2.7 selects 2), from 0 to 2^31 - 1; k = 0 gives B and I of size
%        0 x n.
%
%   Outputs
%     B  k x n double: column c holds the k smallest entries of A(:, c),
%        non-decreasing. NaN and +Inf are never selected; -Inf is. A column with
%        fewer than k such entries (k > m included) is filled up with Inf. -0
%        and +0 count as equal and each keeps its sign.
%     I  k x n double: the row number within the column of each entry of B, 0
%        where B holds the Inf fill. Among equal selected values the later row
%        comes first.
%   An A of 0 x n gives B = Inf(k, n) and I = zeros(k, n); an A of m x 0 gives
%   k x 0.
%
%   Errors (Octave puts "colsmallest: " before the message)
%     Two input arguments required.             not exactly two inputs
%     Too many output arguments.                more than two outputs
%     Input array must be of type double.       A is not of class double
%   then, before any output exists, the checks that keep every read inside
%   its array:
%     Input 1 must be a full real matrix.
%     Input 2 must be a nonempty, full, real numeric array.
%     Input 2 must truncate to a count from 0 to 2^31 - 1.
%     Input 1 must be small enough for 32-bit element offsets.
%     Input 2 must be small enough for 32-bit element offsets.
%
%   Threads and loops: see help tripletmex.
%
%   Example (for every point, its 3 nearest other points, with squared
%   distances)
%     X = randn(2, 8);  D = sum(X.^2, 1)' + sum(X.^2, 1) - 2*(X'*X);
%     D(1:9:end) = Inf;  [d2, nearest] = colsmallest(D, 3);
%
%   See also BLOCKDERIVLOSS, EUCLIDWEIGHTSLOSS.

  % Only the help text is here: MATLAB and GNU Octave run the compiled plug-in in place of this
  % file when it lies in the same folder or in one ahead on the path, so this line runs only
  % where the plug-in is missing for the host or comes after this file on the path.
  error('tripletmex:notBuilt', ['colsmallest is not built for this host: no colsmallest.%s comes before\n' ...
        '%s on the path, which holds only its help. Build the plug-ins into this folder with\n' ...
        'build_plugins (in the toolbox folder of the source tree), or put the folder that holds them\n' ...
        '(the binary archive, a build) ahead of this one on the path with addpath.'], mexext, [mfilename('fullpath') '.m']);
end

%!test
%! % Column 1: equal values, the later row first; column 2: -Inf is selected; column 3: NaN
%! % and +Inf are not, so its third entry is the Inf fill with row number 0, and -0 keeps its
%! % sign.
%! A = [5 -1 NaN; 2 -Inf 7; 5 0 Inf; 1 3 -0];
%! [B, I] = colsmallest(A, 3);
%! assert(B, [1 -Inf -0; 2 -1 7; 5 0 Inf]);
%! assert(I, [4 2 4; 2 1 2; 3 3 0]);
%! assert(typecast(B(1, 3), 'uint64'), typecast(-0, 'uint64'));
%! assert(colsmallest(A, 2.7), B(1:2, :));  % k truncates toward zero
%! assert(colsmallest(A, int8(1)), B(1, :));
%!test
%! % -0 and +0 are equal, so the later row comes first, each with its own sign.
%! [B, I] = colsmallest([0; -0; 1], 2);
%! assert(typecast(B, 'uint64'), typecast([-0; 0], 'uint64'));
%! assert(I, [2; 1]);
%!test
%! % k past the row count: Inf and 0 fill; k = 0: 0 x n; an A of 0 x n: all fill.
%! [B, I] = colsmallest([2 NaN; 1 4], 3);
%! assert(B, [1 4; 2 Inf; Inf Inf]);
%! assert(I, [2 2; 1 0; 0 0]);
%! [B, I] = colsmallest(magic(3), 0);
%! assert(size(B), [0 3]);
%! assert(size(I), [0 3]);
%! [B, I] = colsmallest(zeros(0, 2), 2);
%! assert(B, Inf(2, 2));
%! assert(I, zeros(2, 2));
%!error <Two input arguments required> colsmallest(1)
%!error <Too many output arguments> [B, I, J] = colsmallest(1, 1)
%!error <Input array must be of type double> colsmallest(single(1), 1)
%!error <Input 2 must be a nonempty, full, real numeric array> colsmallest(1, [])
%!error <Input 2 must be a nonempty, full, real numeric array> colsmallest(1, true)
%!error <Input 2 must truncate to a count from 0 to 2\^31 - 1> colsmallest(1, NaN)
%!error <Input 2 must truncate to a count from 0 to 2\^31 - 1> colsmallest(1, -1)
