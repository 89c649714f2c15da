function failures = check_knnerror()
  % knnerror on cases worked out by hand: one query at a time, so the error is 1 exactly when
  % the vote goes to another label; the vote, its ties (most votes, then the nearest voter)
  % and the ties of equal distances (the lower reference number first); M used through its
  % symmetric part; and leave-one-out, where only the point's own column is left out.
  failures = {};

  % Reference points on a line:  x = 0  1  3  4  5  100
  ref = [0 1 3 4 5 100];
  ref_labels = [1 1 2 2 2 3];
  %  query, k, the label the vote goes to
  known = {
    0.4, 3, 1   % 0 and 1 (label 1) before 3
    2,   2, 1   % 1 and 3 both at distance 1: the lower number, 1 (label 1), is nearer
    2,   1, 1   % the same tie with one neighbour
    2.2, 5, 2   % 3, 1, 4, 0, 5: three votes for label 2
    2.2, 4, 2   % 3, 1, 4, 0: two votes each, the nearest voter (3) has label 2
    1.2, 4, 1   % 1, 0, 3, 4: two votes each, the nearest voter (1) has label 1
    60,  1, 3   % 100 at 1600, 5 at 3025
  };
  for c = 1:size(known, 1)
    [query, k, label] = known{c, :};
    for other = unique([ref_labels, 7])
      err = knnerror(ref, ref_labels, query, other, eye(1), k);
      if err ~= (other ~= label)
        failures{end+1} = sprintf('query %g, k = %d, label %d: error %g, but the vote goes to %d', ...
                                  query, k, other, err, label);
      end
    end
  end

  % The majority beats the nearest point: 0 (label 1) is nearest to 0.8, then 2 and 2.5.
  err = knnerror([0 2 2.5 9], [1 2 2 1], 0.8, 2, 1, 3);
  if err ~= 0
    failures{end+1} = sprintf('majority over the nearest point: error %g, not 0', err);
  end

  % Four queries, two of them misclassified (2.2 goes to label 2, 60 to label 2 by 5 and 4),
  % as a fraction; the labels as columns.
  err = knnerror(ref, ref_labels', [0.4 2.2 60 4.9], [1 1 3 2]', eye(1), 3);
  if err ~= 0.5
    failures{end+1} = sprintf('four queries, two wrong: error %g, not 0.5', err);
  end

  % The query (0.5, 4) of label 2 is nearest to (0, 5), of label 2. Under diag([1 0]) only
  % the first coordinate counts: (0, 0) and (0, 5) tie, and the lower number, (0, 0) of
  % label 1, wins; under the non-symmetric [1 2; -2 0] only its symmetric part diag([1 0])
  % counts, though a'*M*b differs from b'*M*a.
  plane = [0 0 3 3; 0 5 0 5];
  plane_labels = [1 2 2 1];
  query = [0.5; 4];
  expected = {eye(2), 0; diag([1 0]), 1; [1 2; -2 0], 1};
  for c = 1:size(expected, 1)
    err = knnerror(plane, plane_labels, query, 2, expected{c, 1}, 1);
    if err ~= expected{c, 2}
      failures{end+1} = sprintf('M = %s: error %g, not %g', mat2str(expected{c, 1}), err, expected{c, 2});
    end
  end

  % Leave-one-out with k = 1 on 0 1 2 10 11 12 (labels 1 1 2 2 2 1): 1 has 0 and 2 at
  % distance 1 and takes 0 (label 1, right); 2 takes 1 (wrong); 11 has 10 and 12 and takes
  % 10 (right); 12 takes 11 (wrong): 2 of 6.
  err = knnerror([0 1 2 10 11 12], [1 1 2 2 2 1], 1, 1);
  if abs(err - 2 / 6) > eps
    failures{end+1} = sprintf('leave-one-out on the line: error %g, not 2/6', err);
  end
  % A duplicate at another column is a neighbour: 0 and 0 with labels 1 and 2 vote for each
  % other, wrongly; 9 takes the first 0 (label 1), wrongly: error 1.
  err = knnerror([0 0 9], [1 2 2], 1, 1);
  if err ~= 1
    failures{end+1} = sprintf('leave-one-out with a duplicate: error %g, not 1', err);
  end
end
