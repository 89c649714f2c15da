function nearest = nearest_columns(R, Q, S, k, same_set)
%NEAREST_COLUMNS  The k nearest columns of R under S for every column of Q, in blocks.
%   NEAREST = NEAREST_COLUMNS(R, Q, S, K, SAME_SET) holds, for every column of Q, the column
%   numbers of R of its K nearest columns under the symmetric S, nearest first and the lower
%   number first among equal distances; 0 where R has fewer than K columns to offer. With
%   SAME_SET, Q is R and a column is never its own neighbour. The distances are formed a
%   block of columns of Q at a time, at most 2^22 of them at once; one that overflows to Inf
%   or NaN (the points and S being finite) raises tripletmex:nonFinite.
%
%   See also BLOCKTABLE, KNNERROR, COLSMALLEST.
  n = size(R, 2);
  % One product gives the distances: row i of R_ext' times column j of Q_ext is
  % q(r_i) + q(q_j) - 2*r_i'*S*q_j, with no second n x B array for the sums.
  R_ext = [R; sum(R .* (S * R), 1); ones(1, n)];
  width = max(1, floor(2^22 / n));
  nearest = zeros(k, size(Q, 2));
  for first = 1:width:size(Q, 2)
    cols = first:min(first + width - 1, size(Q, 2));
    SQ = S * Q(:, cols);
    D = R_ext' * [-2 * SQ; ones(1, numel(cols)); sum(Q(:, cols) .* SQ, 1)];
    if ~all(isfinite(D(:)))
      error('tripletmex:nonFinite', 'The distances under M overflow to Inf or NaN.');
    end
    if same_set
      D((cols - first) * n + cols) = Inf;
    end
    nearest(:, cols) = k_nearest(D, k);
  end
end

% The rows of the k smallest entries of every column of D, smallest first and the lower row
% first among equal entries; 0 where a column has fewer than k finite entries.
function rows = k_nearest(D, k)
  % colsmallest lists the later of equal entries first, and which of several equal entries
  % at the k-th place it keeps depends on the order of its scan: one entry more shows where
  % that happens.
  [distances, rows] = colsmallest(D, k + 1);
  tied = distances(k, :) == distances(k + 1, :) & isfinite(distances(k, :));
  distances = distances(1:k, :);
  rows = rows(1:k, :);
  if any(tied)
    rows(:, tied) = lowest_rows_at_tie(D(:, tied), distances(:, tied), rows(:, tied));
  end
  % A stable sort by distance of the picks in row order.
  offsets = repmat(k * (0:size(D, 2) - 1), k, 1);
  [rows, in_row_order] = sort(rows, 1);
  [~, by_distance] = sort(distances(in_row_order + offsets), 1);
  rows = rows(by_distance + offsets);
end

% For columns whose k-th smallest entry has equals beyond the k picked: the picks below it,
% then the lowest rows equal to it.
function rows = lowest_rows_at_tie(D, distances, rows)
  k = size(rows, 1);
  last = distances(k, :);
  below = sum(bsxfun(@lt, distances, last), 1);
  equal = bsxfun(@eq, D, last);
  rank = cumsum(equal, 1);
  keep = equal & bsxfun(@le, rank, k - below);
  [tie_rows, tie_cols] = find(keep);
  slots = reshape(below(tie_cols), [], 1) + rank(keep);
  rows(slots + k * (tie_cols - 1)) = tie_rows;
end
