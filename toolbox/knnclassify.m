function [labels, votes] = knnclassify(Xref, yref, Xquery, M, k, varargin)
%KNNCLASSIFY  Predict labels by the k-nearest-neighbour vote under M.
%
%   labels = KNNCLASSIFY(Xref, yref, Xquery, M, k) is the label of each query
%   point (column of Xquery) that its k nearest reference points (columns of
%   Xref, labelled yref) under M vote for.
%   [labels, votes] = KNNCLASSIFY(...) also returns how many of those k carry
%   that label.
%
%   Inputs
%     Xref     d x Nref double, one point per column; NaN and Inf are not
%              allowed.
%     yref     the Nref labels of the reference points, of any kind below.
%     Xquery   d x Nquery double, finite.
%     M        d x d finite real matrix; distances are squared,
%              D(a, b) = (a - b)' * M * (a - b), and only (M + M')/2 enters.
%              Or the model of LEARNMETRIC with 'Clusters' (a struct of
%              fields M, L, centres, global): each query is classified under
%              M.M(:, :, c), c its cluster (the nearest column of M.centres
%              to M.L * q), among all the reference points.
%     k        the neighbour count, a whole number from 1 to Nref.
%
%   Labels: a numeric or logical vector without NaN (compared by value, as
%   doubles); a char matrix, one label per row (the blanks that pad its rows
%   are dropped, as by CELLSTR, so a single char row is one label: pass
%   yref(:) for one-character labels); a cellstr or a string array (compared
%   exactly, case and leading blanks included); a categorical array (by
%   category name). Vectors may be rows or columns. Empty or missing text, a
%   blank char row and undefined categorical elements are refused. String and
%   categorical arrays are MATLAB's; GNU Octave 7 has neither.
%
%   Outputs
%     labels   the Nquery labels voted for, of the class of yref: each is
%              yref(r) (for a char matrix yref(r, :)) for r the lowest
%              reference number carrying that label, so a cellstr gives a
%              cellstr, a categorical array a categorical one with the
%              categories of yref, and a char matrix an Nquery x size(yref, 2)
%              char matrix. A column where yref is a column of two or more
%              labels, a row otherwise.
%     votes    1 x Nquery double: how many of the k neighbours of each query
%              carry the label voted for, from 1 to k (votes / k is the share
%              of the vote).
%
%   The vote: the label carried by most of the k neighbours wins; where
%   several labels have that many votes, the one of them whose nearest voter
%   is nearest wins. Among neighbours at equal distances the lower reference
%   number comes first. KNNERROR counts the queries whose label this vote
%   misses. Distances are those of NEARESTCOLUMNS, so the labels are the same
%   on every machine, BLAS and thread count; neither the order of the points
%   nor a common offset or scale of them changes a label.
%
%   Memory and speed: no Nref x Nquery matrix is formed (see NEARESTCOLUMNS);
%   the extra memory is O(d*Nref + (d + k)*Nquery): about d + 1 doubles per
%   point and 2k per query.
%
%   Errors (identifiers), raised before any distance is computed
%     tripletmex:inputCount    not 5 inputs
%     tripletmex:badPoints     Xref or Xquery not a nonempty full real double
%                              matrix, or Xquery without the d rows of Xref
%                              (where it has d columns, the message says to
%                              pass its transpose, Xquery.')
%     tripletmex:nonFinite     NaN or Inf in Xref or Xquery
%     tripletmex:badLabels     yref not labels of a kind above, or with NaN,
%                              empty, missing or undefined labels
%     tripletmex:labelCount    yref not Nref labels (where their count is the
%                              row count of Xref, the message says to pass
%                              the transpose, Xref.', for points given one
%                              per row)
%     tripletmex:badMetric     M not a finite real d x d matrix
%                              nor a model of those fields and sizes
%     tripletmex:badCount      k not a whole number from 1 to Nref
%     tripletmex:outOfMemory   the memory the search needs cannot be had (the
%                              bytes asked for are in the message)
%
%   Example (3-NN labels of a test sample under the Euclidean distance, and
%   their error; demo knnclassify draws a fit, its predictions and a map)
%     X = [randn(2, 30), randn(2, 30) + 2];
%     y = [repmat({'low'}, 1, 30), repmat({'high'}, 1, 30)];
%     ref = 1:2:60;  new = 2:2:60;
%     [labels, votes] = knnclassify(X(:, ref), y(ref), X(:, new), eye(2), 3);
%     err = mean(~strcmp(labels, y(new)));   % as knnerror(X(:, ref), ...)
%
%   See also KNNERROR, LEARNMETRIC, NEARESTCOLUMNS.

  % varargin only lets a call with too many inputs reach the count check.
  if nargin ~= 5
    error('tripletmex:inputCount', 'knnclassify takes 5 inputs: Xref, yref, Xquery, M, k.');
  end
  check_points(Xref, 'Xref');
  [d, n_ref] = size(Xref);
  keys = checked_labels(yref, [d n_ref], 'yref', 'Xref');
  check_points(Xquery, 'Xquery');
  if size(Xquery, 1) ~= d
    hint = '';
    if size(Xquery, 2) == d
      hint = sprintf(' Xquery has %d columns: for one point per row, pass Xquery.'' (the transpose).', d);
    end
    error('tripletmex:badPoints', 'Xquery must have the %d rows of Xref, not %d.%s', d, size(Xquery, 1), hint);
  end
  if isstruct(M)
    M = checked_model(M, d, 'the points');
  else
    M = checked_metric(M, d, 'the points');
  end
  if ~isnumeric(k) || ~isreal(k) || ~isscalar(k) || k ~= round(k) || k < 1 || k > n_ref
    error('tripletmex:badCount', 'k must be a whole number from 1 to %d.', n_ref);
  end

  [class_ref, ~, first] = label_numbers(keys);
  [predicted, votes] = knn_vote('knnclassify', Xref, class_ref, Xquery, M, k);
  carrier = first(predicted);
  if ischar(yref)
    labels = yref(carrier, :);
  elseif size(yref, 1) > 1
    labels = reshape(yref(carrier), [], 1);
  else
    labels = reshape(yref(carrier), 1, []);
  end
end

%!test
%! % Points on a line; the query at 2.4 has neighbours 2 (label a), 3 (b), 1 (b): b wins 2 to 1.
%! % The query at 5.4 has 5 (c), 6 (d), 4 (e): three labels of one vote, so the nearest, c.
%! Xref = [1 2 3 4 5 6];
%! yref = {'b', 'a', 'b', 'e', 'c', 'd'};
%! [labels, votes] = knnclassify(Xref, yref, [2.4 5.4], 1, 3);
%! assert(labels, {'b', 'c'});
%! assert(votes, [2 1]);
%! [numbers, votes] = knnclassify(Xref, [2 1 2 5 3 4]', [2.4 5.4], 1, 3);
%! assert(numbers, [2; 3]);
%! assert(votes, [2 1]);
%!error id=tripletmex:inputCount knnclassify([1 2 3], [1 1 2], [1 2], 1)
%!error id=tripletmex:badCount knnclassify([1 2 3], [1 1 2], [1 2], 1, 4)
%!error id=tripletmex:labelCount knnclassify([1 2 3], [1 1], [1 2], 1, 1)
%!demo
%! % Text labels: fit a rank-2 M on one half of the points, predict the labels of the
%! % other half with knnclassify, and draw them in the plane of M, the misses marked x.
%! names = {'low', 'middle', 'high'};
%! g = randi(3, 1, 600);  y = names(g);
%! X = [2 * g + 0.4 * randn(1, 600); 3 * randn(3, 600)];
%! train = 1:2:600;  test = 2:2:600;
%! [M, info] = learnmetric(X(:, train), y(train), 'Rank', 2);
%! [labels, votes] = knnclassify(X(:, train), y(train), X(:, test), M, 3);
%! missed = ~strcmp(labels, y(test));
%! fprintf('%d of %d test points missed; %d won by 3 votes of 3\n', ...
%!         sum(missed), numel(test), sum(votes == 3));
%! Z = info.L * X(:, test);
%! [~, ~, predicted] = unique(labels);
%! scatter(Z(1, :), Z(2, :), 12, predicted);
%! hold on;  plot(Z(1, missed), Z(2, missed), 'kx');  hold off;
%! title('knnclassify under a rank-2 M: the predicted labels, misses marked x');
%! xlabel('Z(1, :)');  ylabel('Z(2, :)');
