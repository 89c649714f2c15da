function [T, targets] = blocktable(X, labels, M, targets, varargin)
%BLOCKTABLE  Block table of target neighbours and impostors under M.
%
%   T = BLOCKTABLE(X, labels) builds the 3 x 30N block triplet table that
%   BLOCKDERIVLOSS, BLOCKLOSS, EUCLIDLOSS, EUCLIDWEIGHTSLOSS and
%   EUCLIDLOSSSLOPES take: for every point its 3 nearest points of the same
%   label (its targets) and its 10 nearest points of any other label (its
%   impostors), under the squared Euclidean distance.
%   T = BLOCKTABLE(X, labels, M) finds them under the squared Mahalanobis
%   distance D(a, b) = (a - b)' * M * (a - b).
%   T = BLOCKTABLE(X, labels, M, targets) keeps the given targets and finds
%   the impostors under M (a solver refreshing the impostors of fixed
%   targets).
%   [T, targets] = BLOCKTABLE(...) also returns the 3 x N targets.
%
%   Inputs
%     X        d x N double, one point per column; NaN and Inf are not
%              allowed.
%     labels   the N labels of the points, of any kind below. At least two
%              distinct labels, each carried by at least 4 points (a point
%              needs 3 targets besides itself).
%     M        d x d finite real matrix, default eye(d). Only its symmetric
%              part (M + M')/2 enters D; it need not be positive
%              semidefinite.
%     targets  3 x N point numbers: targets(:, p) are points with the label
%              of p, other than p itself (repeats allowed).
%
%   Labels: a numeric or logical vector without NaN (compared by value, as
%   doubles); a char matrix, one label per row (the blanks that pad its rows
%   are dropped, as by CELLSTR, so a single char row is one label: pass
%   labels(:) for one-character labels); a cellstr or a string array
%   (compared exactly, case and leading blanks included); a categorical array
%   (by category name). Vectors may be rows or columns. Empty or missing text,
%   a blank char row and undefined categorical elements are refused. Only
%   which points share a label matters: labels of another kind naming the same
%   groups give the same table. String and categorical arrays are MATLAB's;
%   GNU Octave 7 has neither.
%
%   Outputs
%     T        3 x 30N double. Point p owns columns 30*(p-1)+1 .. 30*p, one
%              group of ten per target a = 1..3, columns c+1 .. c+10 with
%              c = 30*(p-1) + 10*(a-1):
%                T(1, c+b) = p              the anchor,
%                T(2, c+b) = targets(a, p)  the group's target (all ten),
%                T(3, c+b) = impostor b of p, b = 1..10, the same ten in
%                            every group.
%              So every column is also a general triplet (anchor, target,
%              impostor) for TRIPLETDERIVLOSS and TRIPLETLOSS.
%     targets  3 x N: targets(a, p) is the a-th nearest point of the label of
%              p under M, nearest first, never p itself; or the targets given.
%   The impostors of p are its 10 nearest points of other labels under M,
%   nearest first. Where fewer than 10 points carry other labels (m of them),
%   the m are repeated in that order, 1..m, 1..m, ..., to fill the ten.
%
%   Ties and rounding: among equal distances the lower point number comes
%   first. Distances are those of NEARESTCOLUMNS, in the same order of
%   operations on the columns of X less the first column, so the table is the
%   same on every machine, BLAS, thread count and instruction set. Points at
%   equal true distances can differ by rounding and lose their tie; with small
%   integer coordinates and M every distance is exact.
%
%   Memory and speed: no N x N matrix is formed. One pass over all pairs of
%   points finds the targets and the impostors together, on several threads
%   (help tripletmex); it costs about N^2 * d multiply-adds. The extra memory
%   is O(d*N), about (d + 14) * N doubles besides the 3 x 30N table:
%   N = 60 000 points of d = 64 need about 100 MB.
%
%   Errors (identifiers)
%     tripletmex:inputCount    fewer than 2 or more than 4 inputs
%     tripletmex:badPoints     X not a nonempty full real double matrix
%     tripletmex:nonFinite     X holds NaN or Inf
%     tripletmex:badLabels     labels not of a kind above, or with NaN,
%                              empty, missing or undefined labels
%     tripletmex:labelCount    labels not N labels (where their count is the
%                              row count d of X, the message says to pass
%                              the transpose, X.', for points given one per
%                              row)
%     tripletmex:fewLabels     fewer than two distinct labels
%     tripletmex:smallLabel    a label carried by fewer than 4 points
%     tripletmex:badMetric     M not a finite real d x d matrix
%     tripletmex:badTargets    targets not 3 x N point numbers of the same
%                              label, other than the point itself
%     tripletmex:tooLarge      more points than one table holds (30 N
%                              triplets of 3 numbers within 2^31 - 1: about
%                              23.8 million)
%     tripletmex:outOfMemory   the memory the search needs cannot be had (the
%                              bytes asked for are in the message)
%   All are raised before any distance is computed, but for
%   tripletmex:outOfMemory. The neighbours are those of NEARESTCOLUMNS:
%   neither the order of the points nor their offset or scale changes the
%   table.
%
%   Example (targets and impostors under the Euclidean distance, then the
%   loss under M)
%     X = randn(2, 40);  labels = [ones(1, 20), 2 * ones(1, 20)];
%     [T, targets] = blocktable(X, labels);
%     L = blockloss(X, T, eye(2));
%
%   See also LEARNMETRIC, KNNERROR, BLOCKDERIVLOSS, BLOCKLOSS,
%   EUCLIDWEIGHTSLOSS, COLSMALLEST.

  % varargin only lets a call with too many inputs reach the count check.
  if nargin < 2 || nargin > 4
    error('tripletmex:inputCount', 'blocktable takes 2 to 4 inputs: X, labels, M, targets.');
  end
  check_points(X, 'X');
  [d, N] = size(X);
  class_of = label_classes(labels, [d N]);
  if nargin < 3
    M = eye(d);
  end
  M = checked_metric(M, d, 'X');
  given = [];
  if nargin == 4
    given = check_targets(targets, class_of);
  end

  [T, targets, overflow] = run_plugin('blocktable', 'block_neighbours', X, class_of, M, given);
  if overflow
    error('tripletmex:nonFinite', 'The distances under M overflow to Inf or NaN.');
  end
end

function targets = check_targets(targets, class_of)
  N = numel(class_of);
  bad = ~isnumeric(targets) || ~isreal(targets) || ~isequal(size(targets), [3 N]);
  if ~bad
    targets = double(full(targets));
    bad = any(targets(:) ~= round(targets(:))) || any(targets(:) < 1) || any(targets(:) > N);
  end
  if ~bad
    own = repmat(1:N, 3, 1);
    bad = any(targets(:) == own(:)) || any(class_of(targets(:)) ~= class_of(own(:)));
  end
  if bad
    error('tripletmex:badTargets', ['targets must be 3 x %d point numbers, each of a point with the ' ...
          'same label other than the point itself.'], N);
  end
end

%!shared X, labels, targets, impostors, table
%! % Two labels of four points on a line, worked out by hand. Points 2 and 3 are both 1 from
%! % point 1, points 2 and 4 both 2 from point 3: the lower point number comes first. Each
%! % label has only 4 points of the other, so the ten impostors repeat them in order.
%! X = [0 -1 1 3 10 12 13 17];
%! labels = [1 1 1 1 2 2 2 2];
%! targets = [2 1 1 3 6 7 6 7; 3 3 2 1 7 5 5 6; 4 4 4 2 8 8 8 5];
%! impostors = [repmat([5 6 7 8 5 6 7 8 5 6]', 1, 4), repmat([4 3 1 2 4 3 1 2 4 3]', 1, 4)];
%! % The table from its layout: point p, group a, impostor b in column 30(p-1) + 10(a-1) + b.
%! table = @(targets, impostors) [kron(1:8, ones(1, 30)); kron(targets(:)', ones(1, 10)); reshape(repmat(impostors, 3, 1), 1, [])];
%!test
%! [T, found] = blocktable(X, labels);
%! assert(found, targets);
%! assert(T, table(targets, impostors));
%! % Any labels, as a column, and M = 4, which scales every distance, give the same table.
%! assert(blocktable(X, [7 7 7 7 -3 -3 -3 -3]', 4), T);
%!test
%! % M = 0 puts every point at distance 0 from every other: the lower point numbers win.
%! [T, found] = blocktable(X, labels, 0);
%! same = [2 1 1 1 6 5 5 5; 3 3 2 2 7 7 6 6; 4 4 4 3 8 8 8 7];
%! assert(found, same);
%! assert(T, table(same, [repmat([5 6 7 8 5 6 7 8 5 6]', 1, 4), repmat([1 2 3 4 1 2 3 4 1 2]', 1, 4)]));
%!test
%! % Given targets are kept; the impostors are still found under M.
%! given = targets([3 1 2], :);
%! [T, kept] = blocktable(X, labels, 1, given);
%! assert(kept, given);
%! assert(T, table(given, impostors));
%!error id=tripletmex:inputCount blocktable(X)
%!error id=tripletmex:badPoints blocktable(single(X), labels)
%!error id=tripletmex:nonFinite blocktable([X(1:7), NaN], labels)
%!error id=tripletmex:labelCount blocktable(X, labels(1:7))
%!error id=tripletmex:fewLabels blocktable(X, ones(1, 8))
%!error id=tripletmex:smallLabel blocktable(X, [1 1 1 2 2 2 2 2])
%!error id=tripletmex:badMetric blocktable(X, labels, eye(2))
%!error id=tripletmex:badTargets blocktable(X, labels, 1, [1 1 1 3 6 7 6 7; targets(2:3, :)])
%!error id=tripletmex:badTargets blocktable(X, labels, 1, [5 1 1 3 6 7 6 7; targets(2:3, :)])
