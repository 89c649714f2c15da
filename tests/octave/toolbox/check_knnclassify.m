function failures = check_knnclassify()
  % knnclassify on a case worked out by hand, where the ties decide (equal distances: the
  % lower reference number; equal votes: the nearest voter), with the same labels and vote
  % counts for every kind of label and the labels returned in the kind, class and shape of
  % yref; knnerror as the error of knnclassify, leave-one-out too; blocktable and learnmetric
  % the same bits with text labels as with numbers naming the same groups.
  failures = {};

  % Reference points on a line:  x = 0  1  3  4  5  100, of labels A A B B B A.
  ref = [0 1 3 4 5 100];
  ref_class = [1 1 2 2 2 1];
  %  queries, k, the labels voted for (1 = A, 2 = B), their votes
  known = {
    0.4,       3, 1,     2       % 0, 1 (A), 3 (B)
    2,         2, 1,     1       % 1 and 3 both at distance 1: the lower number, 1 (A), first
    2,         1, 1,     1       % the same tie with one neighbour
    [2.2 1.2], 4, [2 1], [2 2]   % 3 1 4 0 and 1 0 3 4: two votes each, the nearest voter wins
    2.2,       5, 2,     3       % 3 1 4 0 5: three votes for B
    60,        3, 2,     2       % 100 (A) is nearest, but 5 and 4 (B) outvote it
    60,        1, 1,     1       % 100 at 1600, 5 at 3025
  };
  kinds = label_kinds();
  for n = 1:size(kinds, 1)
    [kind, base] = kinds{n, :};
    for c = 1:size(known, 1)
      [query, k, expected_class, expected_votes] = known{c, :};
      what = sprintf('%s labels, queries %s, k = %d', kind, mat2str(query), k);
      [labels, votes] = knnclassify(ref, pick(base, ref_class), query, eye(1), k);
      expected = pick(base, expected_class);
      if ~strcmp(class(labels), class(expected)) || ~isequal(size(labels), size(expected)) || ~isequal(labels, expected)
        failures{end+1} = sprintf('%s: the labels are %s, not %s', what, shown(labels), shown(expected));
      end
      if ~isequal(votes, expected_votes)
        failures{end+1} = sprintf('%s: votes %s, not %s', what, mat2str(votes), mat2str(expected_votes));
      end
      % knnerror with query labels of the same kind: each query's own label, or the other one.
      for own = 1:2
        err = knnerror(ref, pick(base, ref_class), query, pick(base, own * ones(size(query))), eye(1), k);
        if err ~= mean(expected_class ~= own)
          failures{end+1} = sprintf('%s: knnerror %g with every query labelled %d', what, err, own);
        end
      end
    end
  end
  % Text labels of different kinds compare by their text: char rows (padded) against a cellstr.
  err = knnerror(ref, ['A   '; 'A   '; 'Bbb '; 'Bbb '; 'Bbb '; 'A   '], [2.2 60], {'Bbb', 'Bbb'}, eye(1), 3);
  if err ~= 0
    failures{end+1} = sprintf('char rows against a cellstr: error %g, not 0', err);
  end

  % knnerror is the share of queries whose knnclassify label is not their own, with labels no
  % reference carries (7) among the queries; leave-one-out is that of knnclassify on the other
  % points, whose order, and so whose ties, it keeps. Small integer points: exact distances,
  % many ties.
  X = mod(floor((1:40)' * [0.37 0.61 0.23]), 4)';
  y = mod(floor((1:40) * 0.45), 3);
  Xq = mod(floor((1:15)' * [0.29 0.53 0.71]), 4)';
  yq = [mod(1:14, 3), 7];
  M = [2 1 0; 0 1 0; 0 0 3];
  for k = [1 2 3 4 7]
    predicted = knnclassify(X, y, Xq, M, k);
    err = knnerror(X, y, Xq, yq, M, k);
    if ~isequal(err, mean(predicted ~= yq))
      failures{end+1} = sprintf('k = %d: knnerror %.17g, but knnclassify misses %.17g', k, err, mean(predicted ~= yq));
    end
    missed = false(1, size(X, 2));
    for p = 1:size(X, 2)
      others = [1:p-1, p+1:size(X, 2)];
      missed(p) = knnclassify(X(:, others), y(others), X(:, p), M, k) ~= y(p);
    end
    err = knnerror(X, y, M, k);
    if ~isequal(err, mean(missed))
      failures{end+1} = sprintf('k = %d: leave-one-out knnerror %.17g, but knnclassify misses %.17g', k, err, ...
                                mean(missed));
    end
  end

  % blocktable and learnmetric see only which points share a label: names whose sorted order
  % is not that of the numbers give the same table and the same fit, bit for bit.
  P = [mod(floor((1:36)' * [0.37 0.61]), 5)'; sin(1:36)];
  numbers = mod(1:36, 3) + 1;
  names = {'cat', 'ant', 'bee'};
  texts = {'cellstr', names(numbers); 'char rows', char(names(numbers)')};
  [T, targets] = blocktable(P, numbers);
  [M, info] = learnmetric(P, numbers, 'MaxIter', 6);
  for t = 1:size(texts, 1)
    [T_text, targets_text] = blocktable(P, texts{t, 2});
    if ~isequal(T_text, T) || ~isequal(targets_text, targets)
      failures{end+1} = sprintf('blocktable with %s labels: another table than with numbers', texts{t, 1});
    end
  end
  [M_text, info_text] = learnmetric(P, names(numbers)', 'MaxIter', 6);
  if ~same_bits(M_text, M) || ~same_bits(info_text.objective, info.objective) ...
      || ~same_bits(info_text.holdout_error, info.holdout_error) || ~isequal(info_text.targets, info.targets)
    failures{end+1} = 'learnmetric with cellstr labels: another fit than with numbers';
  end
end

% Each kind of label as its two labels A and B, a row; string and categorical where the host
% has them (MATLAB).
function kinds = label_kinds()
  kinds = {'double', [7 -2]; 'int8', int8([7 -2]); 'logical', [true false]; 'cellstr', {'A', 'Bbb'}; ...
           'char rows', ['A  '; 'Bbb']};
  try
    kinds(end+1, :) = {'string', string({'A', 'Bbb'})};
  catch
  end
  try
    kinds(end+1, :) = {'categorical', categorical({'A', 'Bbb'})};
  catch
  end
  % Every vector kind as a column too.
  for n = 1:size(kinds, 1)
    if ~ischar(kinds{n, 2})
      kinds(end+1, :) = {[kinds{n, 1} ' column'], kinds{n, 2}(:)};
    end
  end
end

% The labels of the classes given (1 = A, 2 = B) in the kind and shape of BASE.
function labels = pick(base, classes)
  if ischar(base)
    labels = base(classes, :);
  else
    labels = base(classes);
  end
end

function text = shown(labels)
  if isnumeric(labels) || islogical(labels)
    text = sprintf('%s %s', class(labels), mat2str(labels));
  else
    text = sprintf('%s %s {%s}', class(labels), mat2str(size(labels)), strjoin(cellstr(labels)', ', '));
  end
end

function yes = same_bits(a, b)
  yes = isequal(size(a), size(b)) && isequal(typecast(a(:), 'uint64'), typecast(b(:), 'uint64'));
end
