function failures = check_blocktable()
  % blocktable against its definition. A hand-made set of three labels of exactly 4 points
  % (one point duplicated, ties everywhere, only 8 points of other labels, so the ten
  % impostors repeat) with targets and impostors worked out by hand; the same set under a
  % non-symmetric M and with given targets; sets of small integer points, many of them
  % equal, against a brute-force ranking, one with a label large enough to be searched in
  % two blocks. Integer coordinates make every distance exact, so the ties are exact too.
  failures = {};

  %    1  2  3  4  5  6  7  8  9 10 11 12
  X = [0  4  0  0  5  1  1  4  0  0  6  2
       0  0  4  0  0  4  0  1  5  1  0  4];
  labels = [7; 3; -2; 7; 3; -2; 7; 3; -2; 7; 3; -2];
  % Nearest first, the lower point number first among equal distances, never the point
  % itself: point 1 has its duplicate 4 at distance 0, then 7 and 10 at 1.
  by_hand = [4 5 6 1 2 3 1 2 3 1 5 6
             7 8 9 7 11 12 4 5 6 4 2 3
            10 11 12 10 8 9 10 11 12 7 8 9];
  [T, targets] = blocktable(X, labels);
  failures = [failures, compare('hand-made targets', targets, by_hand)];
  failures = [failures, check_layout('hand-made set', T, targets)];
  % Point 1 (0, 0): 2 and 3 at 16, 6 and 8 at 17, 12 at 20, 5 and 9 at 25, 11 at 36; then
  % the first two again. Point 5 (5, 0): 7 at 16; 1, 4, 12 at 25; 10; 6; 3; 9; then 7, 1.
  failures = [failures, compare('hand-made impostors of point 1', T(3, 1:10), [2 3 6 8 12 5 9 11 2 3])];
  failures = [failures, compare('hand-made impostors of point 5', T(3, 121:130), [7 1 4 12 10 6 3 9 7 1])];
  failures = [failures, against_definition('hand-made set', X, labels, eye(2), T, targets)];
  % A common offset far larger than the spread changes no distance.
  failures = [failures, compare('hand-made set moved by 1e9', blocktable(X + 1e9, labels), T)];

  % Only the symmetric part [2 0; 0 1] of M counts.
  M = [2 1; -1 1];
  [T, targets] = blocktable(X, labels, M);
  failures = [failures, against_definition('hand-made set under M', X, labels, M, T, targets)];
  [T, kept] = blocktable(X, labels, M, by_hand);
  failures = [failures, compare('given targets', kept, by_hand)];
  failures = [failures, check_layout('given targets', T, by_hand)];
  [~, impostors] = by_definition(X, labels, M);
  failures = [failures, compare('impostors for given targets', T(3, :), reshape(repmat(impostors, 3, 1), 1, []))];

  % 27 points on a 4 x 4 grid: duplicates and ties, and at least 10 other-label points.
  grid = mod(floor((1:27)' * [0.37 0.61]), 4)';
  grid_labels = mod(0:26, 3) + 1;
  M = [1 1; 0 3];
  [T, targets] = blocktable(grid, grid_labels, M);
  failures = [failures, check_layout('grid', T, targets)];
  failures = [failures, against_definition('grid', grid, grid_labels, M, T, targets)];

  % Every column is also a general triplet: the block plug-in and the general one agree.
  L_block = blockloss(grid, T, M);
  L_general = tripletloss(grid, T, M);
  if abs(L_block - L_general) > 1e-12 * abs(L_general)
    failures{end+1} = sprintf('grid: blockloss %.17g but tripletloss %.17g on the same table', L_block, L_general);
  end

  % A label of 2052 points: its targets are searched in two blocks of columns.
  line = [mod(0:2059, 7); mod(0:2059, 5)];
  line_labels = [ones(1, 2052), 2 * ones(1, 8)];
  [T, targets] = blocktable(line, line_labels);
  failures = [failures, against_definition('two blocks', line, line_labels, eye(2), T, targets)];
end

% Rows 1, 2 and 3 of T as the help text lays them out.
function failures = check_layout(what, T, targets)
  failures = {};
  N = size(targets, 2);
  if ~isequal(size(T), [3, 30 * N])
    failures{end+1} = sprintf('%s: T is %s, not 3 x %d', what, mat2str(size(T)), 30 * N);
    return;
  end
  for p = 1:N
    block = T(:, 30 * (p - 1) + (1:30));
    groups = reshape(block(3, :), 10, 3);
    if any(block(1, :) ~= p) || ~isequal(reshape(block(2, :), 10, 3), repmat(targets(:, p)', 10, 1)) ...
        || ~isequal(groups(:, 1), groups(:, 2), groups(:, 3))
      failures{end+1} = sprintf('%s: columns of point %d are %s', what, p, mat2str(block));
      return;
    end
  end
end

function failures = against_definition(what, X, labels, M, T, targets)
  [expected_targets, expected_impostors] = by_definition(X, labels, M);
  failures = compare([what ': targets'], targets, expected_targets);
  failures = [failures, compare([what ': impostors'], T(3, :), reshape(repmat(expected_impostors, 3, 1), 1, []))];
end

% The definition, point by point: the 3 nearest others of the same label and the 10 nearest
% of other labels under (a - b)' * M * (a - b), ranked by distance and then point number,
% the impostors repeated in order when there are fewer than 10. The distances are whole
% numbers here, so distance * 2^13 + point number ranks them exactly.
function [targets, impostors] = by_definition(X, labels, M)
  N = size(X, 2);
  labels = labels(:)';
  targets = zeros(3, N);
  impostors = zeros(10, N);
  for p = 1:N
    U = bsxfun(@minus, X, X(:, p));
    rank_key = sum(U .* (M * U), 1) * 2^13 + (1:N);
    same = find(labels == labels(p) & (1:N) ~= p);
    [~, order] = sort(rank_key(same));
    targets(:, p) = same(order(1:3));
    other = find(labels ~= labels(p));
    [~, order] = sort(rank_key(other));
    impostors(:, p) = other(order(mod(0:9, numel(other)) + 1));
  end
end

function failures = compare(what, got, expected)
  failures = {};
  if ~isequal(got, expected)
    failures{end+1} = sprintf('%s: %s, expected %s', what, mat2str(got), mat2str(expected));
  end
end
