function failures = check_learnmetric_forms(examples_dir)
  % learnmetric from a triplet table and with a rank: points on a line whose triplets state
  % their order are all ranked right; the triplet form's objective is the one its help
  % states, and on a block table the labelled form's; a rank-2 fit of the wines is L' * L
  % of rank 2 and classifies in the plane; bad tables and ranks raise their identifiers.
  addpath(examples_dir);
  failures = {};

  % Ten points on a line, a noise coordinate 5 times larger, and every triplet the order on
  % the line states; the learned M must weigh the line, not the noise.
  x = 0:9;
  X = [x; 5 * reshape(lcg_stream(11, 10), 1, 10)];
  [a, j, l] = ndgrid(1:10);
  keep = abs(x(a) - x(j)) < abs(x(a) - x(l)) & a ~= j;
  T = [a(keep), j(keep), l(keep)]';
  [M, info] = learnmetric(X, T, 'MaxIter', 50, 'Holdout', 0.2);
  wrong = sum(margins(X, T, M) <= 0);
  if wrong > 0
    failures{end+1} = sprintf('triplets on a line: %d of %d triplets misordered under the learned M', wrong, size(T, 2));
  end
  expected_held = false(1, size(T, 2));
  expected_held(5:5:end) = true;
  if ~isequal(info.holdout, expected_held) || ~isequal(size(info.targets), [3 0]) || any(info.refreshed) ...
      || ~any(strcmp(info.start, {'identity', 'standardised'})) || numel(info.holdout_error) ~= info.iterations + 1
    failures{end+1} = 'triplets: not every 5th triplet held out, or targets, refreshes or start wrong';
  end

  % The objective as the help states it: tripletloss plus a tenth of the mean target distance.
  [M, info] = learnmetric(X, T, 'MaxIter', 3, 'Holdout', 0);
  D_target = sum((X(:, T(1, :)) - X(:, T(2, :))) .* (M * (X(:, T(1, :)) - X(:, T(2, :)))), 1);
  expected = tripletloss(X, T, M) + mean(D_target) / 10;
  if abs(info.objective(end) - expected) > 1e-12 * expected || abs(info.loss(end) - tripletloss(X, T, M)) > 1e-12 * expected
    failures{end+1} = sprintf('triplets: objective %.15g and loss %.15g, the help''s %.15g and %.15g', ...
                              info.objective(end), info.loss(end), expected, tripletloss(X, T, M));
  end

  % On a block table, both forms have the same objective.
  [Xw, yw] = read_data(examples_dir, 'wine');
  [train, test] = split_two_to_one(yw, 20240917);
  Xtr = Xw(:, train);
  ytr = yw(train);
  M0 = diag(1 ./ var(Xtr, 0, 2));
  [~, by_labels] = learnmetric(Xtr, ytr, 'M0', M0, 'MaxIter', 0, 'Holdout', 0);
  [~, by_table] = learnmetric(Xtr, blocktable(Xtr, ytr, M0), 'M0', M0, 'MaxIter', 0, 'Holdout', 0);
  if abs(by_table.objective - by_labels.objective) > 1e-12 * by_labels.objective
    failures{end+1} = sprintf('block table as triplets: objective %.15g, with labels %.15g', by_table.objective, ...
                              by_labels.objective);
  end

  % Rank 2: M = L' * L of rank 2, and the plane Z = L * X classifies as M does.
  [M, info] = learnmetric(Xtr, ytr, 'Rank', 2);
  e = sort(eig((M + M') / 2), 'descend');
  if ~isequal(size(info.L), [2 13]) || norm(info.L' * info.L - M, 'fro') > 1e-12 * norm(M, 'fro') ...
      || any(abs(e(3:end)) > 1e-12 * e(1)) || e(2) <= 0
    failures{end+1} = sprintf('Rank 2: L %s, eigenvalues %s', mat2str(size(info.L)), mat2str(e', 3));
  end
  in_plane = knnerror(info.L * Xtr, ytr, info.L * Xw(:, test), yw(test), eye(2), 3);
  if in_plane > 0.1
    failures{end+1} = sprintf('Rank 2: 3-NN test error %.3f in the plane of L', in_plane);
  end
  % A given M0 is cut to its rank-r part; the default L is d x d.
  [~, info] = learnmetric(Xtr, ytr, 'Rank', 1, 'M0', M0, 'MaxIter', 0);
  [~, full] = learnmetric(Xtr, ytr, 'MaxIter', 0);
  if nnz(abs(eig(info.M0)) > 1e-12 * norm(info.M0)) ~= 1 || ~strcmp(info.start, 'given') || ~isequal(size(full.L), [13 13])
    failures{end+1} = 'Rank 1 with M0: the start is not of rank 1, or the default L not 13 x 13';
  end

  % The private start refuses classes no block table can be made of (one class, or a class of
  % fewer than 4 points), instead of reading outside its lists.
  here = pwd();
  cd(fullfile(fileparts(which('learnmetric')), 'private'));
  back = onCleanup(@() cd(here));
  Xc = [0 1 2 3 10 11 12 13; 0 0 1 1 0 0 1 1];
  for classes = {ones(1, 8), [1 1 1 1 1 1 1 2]}
    message = '<no error>';
    try
      [~, ~, ~, ~, ~, ~, ~, ~, ~, ~, ~, ~, ~, ~, ~] = fit_metric(Xc, classes{1}, [], [], [0 5 0 0 2 1 2], [], []);
    catch err
      message = err.message;
    end
    if isempty(strfind(message, 'Input 2 must be class numbers of at least two classes'))
      failures{end+1} = sprintf('fit_metric with classes %s: %s', mat2str(classes{1}), message);
    end
  end
  clear back;

  % Bad tables and ranks.
  cases = {
    {X, [1; 2; 11]},                 'tripletmex:badTriplets'
    {X, [1 2; 2 3; 0 4]},            'tripletmex:badTriplets'
    {X, [1; 2; 2.5]},                'tripletmex:badTriplets'
    {X, T, 'Rank', 0},               'tripletmex:badOptionValue'
    {X, T, 'Rank', 1.5},             'tripletmex:badOptionValue'
  };
  for c = 1:size(cases, 1)
    identifier = '<no error>';
    try
      learnmetric(cases{c, 1}{:});
    catch err
      identifier = err.identifier;
    end
    if ~strcmp(identifier, cases{c, 2})
      failures{end+1} = sprintf('case %d: %s, not %s', c, identifier, cases{c, 2});
    end
  end
end

% v_t = D(a, l) - D(a, j) under M for every triplet of T.
function v = margins(X, T, M)
  U = X(:, T(1, :)) - X(:, T(2, :));
  W = X(:, T(1, :)) - X(:, T(3, :));
  v = sum(W .* (M * W), 1) - sum(U .* (M * U), 1);
end
