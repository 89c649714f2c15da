function err = knnerror(Xref, yref, varargin)
%KNNERROR  Error rate of the k-nearest-neighbour vote under M.
%
%   err = KNNERROR(X, y, M, k) is the leave-one-out error on X itself: the
%   fraction of the points (columns of X) that their k nearest other points
%   under M do not vote into their own label y (only its own column is left
%   out: a duplicate of a point at another column still votes).
%   err = KNNERROR(Xref, yref, Xquery, yquery, M, k) is the fraction of the
%   query points (columns of Xquery) whose k nearest reference points (columns
%   of Xref) under M vote for a label other than their own.
%
%   Inputs
%     Xref, X   d x Nref double, one point per column; NaN and Inf are not
%               allowed.
%     yref, y   the Nref labels, of any kind below.
%     Xquery    d x Nquery double, finite; yquery its Nquery labels, numbers
%               where yref holds numbers and text where it holds text (they
%               may include labels that no reference point carries: those
%               queries always count as errors).
%     M         d x d finite real matrix; distances are squared,
%               D(a, b) = (a - b)' * M * (a - b), and only (M + M')/2 enters.
%               Or the model of LEARNMETRIC with 'Clusters' (a struct of
%               fields M, L, centres, global): each query is classified under
%               M.M(:, :, c), c its cluster (the nearest column of M.centres
%               to M.L * q), among all the reference points; leave-one-out,
%               each point under the metric of its own cluster.
%     k         the neighbour count, a whole number from 1 to Nref (to
%               Nref - 1 for leave-one-out).
%
%   Labels: a numeric or logical vector without NaN (compared by value, as
%   doubles); a char matrix, one label per row (the blanks that pad its rows
%   are dropped, as by CELLSTR, so a single char row is one label: pass y(:)
%   for one-character labels); a cellstr or a string array (compared exactly,
%   case and leading blanks included); a categorical array (by category name).
%   Vectors may be rows or columns. Empty or missing text, a blank char row and
%   undefined categorical elements are refused. String and categorical arrays
%   are MATLAB's; GNU Octave 7 has neither.
%
%   The vote: the label carried by most of the k neighbours wins; where
%   several labels have that many votes, the one of them whose nearest voter
%   is nearest wins. Among neighbours at equal distances the lower reference
%   number comes first. This is the vote of KNNCLASSIFY: err is the share of
%   queries whose KNNCLASSIFY label is not their own. Distances are those of
%   NEARESTCOLUMNS, so the error is the same on every machine, BLAS and thread
%   count; neither the order of the points nor a common offset or scale of
%   them changes it.
%
%   Memory and speed: no Nref x Nquery matrix is formed (see NEARESTCOLUMNS);
%   the extra memory is O(d*Nref + (d + k)*Nquery): about d + 1 doubles per
%   point and 2k per query.
%
%   Errors (identifiers), raised before any distance is computed
%     tripletmex:inputCount    not 4 or 6 inputs
%     tripletmex:badPoints     Xref or Xquery not a nonempty full real double
%                              matrix, or Xquery without the d rows of Xref
%     tripletmex:nonFinite     NaN or Inf in Xref or Xquery
%     tripletmex:badLabels     yref or yquery not labels of a kind above, or
%                              with NaN, empty, missing or undefined labels;
%                              or yquery numbers where yref holds text, or
%                              text where it holds numbers
%     tripletmex:labelCount    yref not Nref labels, or yquery not Nquery
%                              (where the count is the row count of Xref or
%                              Xquery, the message says to pass the
%                              transpose, Xref.' or Xquery.', for points given
%                              one per row)
%     tripletmex:badMetric     M not a finite real d x d matrix
%                              nor a model of those fields and sizes
%     tripletmex:badCount      k not a whole number from 1 to Nref (Nref - 1),
%                              or leave-one-out on a single point
%     tripletmex:outOfMemory   the memory the search needs cannot be had (the
%                              bytes asked for are in the message)
%
%   Example (3-NN error of a test sample under the Euclidean distance, and
%   leave-one-out)
%     X = [randn(2, 30), randn(2, 30) + 2];  y = [ones(1, 30), 2 * ones(1, 30)];
%     ref = 1:2:60;  new = 2:2:60;
%     err = knnerror(X(:, ref), y(ref), X(:, new), y(new), eye(2), 3);
%     err_loo = knnerror(X, y, eye(2), 3);
%
%   See also KNNCLASSIFY, LEARNMETRIC, BLOCKTABLE, NEARESTCOLUMNS.

  if nargin == 4
    [M, k] = varargin{:};
  elseif nargin == 6
    [Xquery, yquery, M, k] = varargin{:};
  else
    error('tripletmex:inputCount', 'knnerror takes 6 inputs (Xref, yref, Xquery, yquery, M, k) or 4 (X, y, M, k).');
  end
  leave_one_out = nargin == 4;
  check_points(Xref, 'Xref');
  [d, n_ref] = size(Xref);
  ref_keys = checked_labels(yref, [d n_ref], 'yref', 'Xref');
  query_keys = ref_keys;
  if ~leave_one_out
    check_points(Xquery, 'Xquery');
    % The count of yquery first: with Nquery labels, Nquery rows mean points given one per row.
    query_keys = checked_labels(yquery, size(Xquery), 'yquery', 'Xquery');
    if size(Xquery, 1) ~= d
      error('tripletmex:badPoints', 'Xquery must have the %d rows of Xref, not %d.', d, size(Xquery, 1));
    end
    if iscell(query_keys) ~= iscell(ref_keys)
      error('tripletmex:badLabels', ['yquery must be labels of the kind of yref: numbers (numeric or logical) ' ...
            'for both, or text (char, cellstr, string or categorical) for both.']);
    end
  end
  if isstruct(M)
    M = checked_model(M, d, 'the points');
  else
    M = checked_metric(M, d, 'the points');
  end
  if leave_one_out && n_ref < 2
    error('tripletmex:badCount', ['Leave-one-out needs at least 2 points (columns of X), not %d: each point ' ...
          'is classified by the others.'], n_ref);
  end
  most = n_ref - leave_one_out;
  if ~isnumeric(k) || ~isreal(k) || ~isscalar(k) || k ~= round(k) || k < 1 || k > most
    error('tripletmex:badCount', 'k must be a whole number from 1 to %d.', most);
  end

  % One numbering for both label sets: a query label that no reference carries is no vote.
  class_of = label_numbers([ref_keys, query_keys]);
  if leave_one_out
    predicted = knn_vote('knnerror', Xref, class_of(1:n_ref), [], M, k);
  else
    predicted = knn_vote('knnerror', Xref, class_of(1:n_ref), Xquery, M, k);
  end
  err = mean(predicted ~= class_of(n_ref + 1:end));
end

%!test
%! % One query at 0 against references on a line: the majority wins over the nearest point;
%! % a tie of votes goes to the label of the nearest voter; equal distances go to the lower
%! % reference number. Any other query label is wrong, also one no reference carries.
%! cases = {
%!   [1 2 3],  [5 7 7], 3, 7
%!   [1 -2],   [5 7],   2, 5
%!   [-2 1],   [7 5],   2, 5
%!   [-1 1],   [7 5],   1, 7
%!   [1 -1],   [5 7],   1, 5
%! };
%! for c = 1:rows(cases)
%!   [R, yref, k, winner] = cases{c, :};
%!   assert(knnerror(R, yref, 0, winner, 1, k), 0);
%!   assert(knnerror(R, yref, 0, winner + 1, 1, k), 1);
%! end
%! % Four queries, one of them wrong.
%! assert(knnerror([0 10], [1 2], [1 2 9 11], [1 2 2 2], 1, 1), 0.25);
%!test
%! % Leave-one-out: only the point's own column leaves, so a duplicate of it still votes.
%! assert(knnerror([0 0 10 10], [1 1 2 2], 1, 1), 0);
%! assert(knnerror([0 0 10 10], [1 2 1 2], 1, 1), 1);
%! % The metric decides: the labels follow the first coordinate, the second one misleads.
%! X = [0 0 3 3; 0 5 0 5];
%! assert(knnerror(X, [1 1 2 2], eye(2), 1), 1);
%! assert(knnerror(X, [1 1 2 2], diag([1 0]), 1), 0);
%! assert(knnerror(X, [1 1 2 2], [1 2; -2 0], 1), 0);  % only (M + M')/2 counts
%! assert(knnerror(X, logical([1 1 0 0]), diag([0 1]), 1), 1);
%!error id=tripletmex:inputCount knnerror([0 1], [1 2], 1)
%!error id=tripletmex:inputCount knnerror([0 1], [1 2], 0, 1, 1)
%!error id=tripletmex:badPoints knnerror([0 1], [1 2], [0; 0], 1, 1, 1)
%!error id=tripletmex:nonFinite knnerror([0 Inf], [1 2], 1, 1)
%!error id=tripletmex:badLabels knnerror([0 1], [1 NaN], 1, 1)
%!error id=tripletmex:labelCount knnerror([0 1], [1 2 3], 1, 1)
%!error id=tripletmex:badMetric knnerror([0 1], [1 2], [1 0], 1)
%!error id=tripletmex:badCount knnerror([0 1], [1 2], 1, 2)
%!error id=tripletmex:badCount knnerror([0 1], [1 2], 0, 1, 1, 1.5)
