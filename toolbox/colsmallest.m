%COLSMALLEST  The k smallest entries of every column, ascending, with their row numbers.
%
%   [B, I] = COLSMALLEST(A, k) selects, in every column of A, the k smallest entries and
%   returns them in ascending order in B, with their 1-based row numbers in I, so that
%   B(s, c) == A(I(s, c), c) wherever I(s, c) > 0. The column is scanned once; it is not
%   sorted. B = COLSMALLEST(A, k) returns B alone.
%
%   Inputs
%     A  m x n double.
%     k  the count: the first element of a real numeric array, truncated toward zero
%        (2.7 selects 2), from 0 to 2^31 - 1; k = 0 gives B and I of size 0 x n.
%
%   Outputs
%     B  k x n double: column c holds the k smallest entries of A(:, c), non-decreasing.
%        NaN and +Inf are never selected; -Inf is. A column with fewer than k such
%        entries (k > m included) is filled up with Inf. -0 and +0 count as equal and each
%        keeps its sign.
%     I  k x n double: the row number within the column of each entry of B, 0 where B
%        holds the Inf fill. Among equal selected values the later row comes first.
%   An A of 0 x n gives B = Inf(k, n) and I = zeros(k, n); an A of m x 0 gives k x 0.
%
%   Errors (Octave puts "colsmallest: " before the message)
%     Two input arguments required.             not exactly two inputs
%     Too many output arguments.                more than two outputs
%     Input array must be of type double.       A is not of class double
%   then, before any output exists, the checks that keep every read inside its array:
%     Input 1 must be a full real matrix.
%     Input 2 must be a nonempty, full, real numeric array.
%     Input 2 must truncate to a count from 0 to 2^31 - 1.
%     Input 1 must be small enough for 32-bit element offsets.
%     Input 2 must be small enough for 32-bit element offsets.
%
%   Threads and loops
%     A large call runs on several threads, and returns the same bits on any number of
%     them. setenv('TRIPLETMEX_NUM_THREADS', '1') keeps every call on one thread, for
%     instance inside parallel workers that already fill the cores; 'N' (1 to 1024) asks
%     for N threads; unset, '' or '0' means the CPUs this process may run on, fewer for a
%     small call. It is read at every call. setenv('TRIPLETMEX_TARGET', 'reference') runs
%     the plain loops, and the name of an instruction set (the README lists them, and
%     'avx2' is one) runs its loops, for tests and fault hunting; it is read by the first
%     call after the plug-in is loaded (clear NAME to read it again), and a set this CPU
%     lacks, or an unknown word, means the fastest one.
%
%   Example (for every point, its 3 nearest other points, with squared distances)
%     X = randn(2, 8);  D = sum(X.^2, 1)' + sum(X.^2, 1) - 2*(X'*X);  D(1:9:end) = Inf;
%     [d2, nearest] = colsmallest(D, 3);
%
%   See also BLOCKDERIVLOSS, EUCLIDWEIGHTSLOSS.
