function failures = check_learnmetric_clusters()
  % learnmetric with 'Clusters': two groups of points far apart, one telling its labels apart
  % by feature 1 under clutter on feature 2, the other the other way round. The model finds
  % the groups, each cluster's metric weighs its own feature, and the model classifies fresh
  % points better than its single metric does; its predictions are those of a plain replay
  % (the nearest centre by hand, then knnclassify under that cluster's metric), bit for bit,
  % leave-one-out too; the fit has the same bits on one thread and on the default threads;
  % 'Clusters', 1 is today's fit; bad options and bad models raise their identifiers.
  failures = {};
  [X, y, group] = two_groups(0:199, 97);
  [Xt, yt] = two_groups(0:399, 89);  % other noise: points that are not the training ones

  [model, info] = learnmetric(X, y, 'Clusters', 2);
  if ~isstruct(model) || ~isequal(sort(fieldnames(model))', sort({'M', 'L', 'centres', 'global'})) ...
      || ~isequal(size(model.M), [3 3 2]) || ~isequal(size(model.L), [3 3]) ...
      || ~isequal(size(model.centres), [3 2]) || ~isequal(size(model.global), [3 3])
    failures{end+1} = 'the model has not the fields M (3 x 3 x 2), L, centres (3 x 2) and global';
    return;
  end
  if ~isequal(size(info.clusters), [1 200]) || ~isequal(size(info.cluster_iterations), [1 2]) ...
      || any(info.cluster_iterations < 1)
    failures{end+1} = 'info.clusters is not 1 x N, or info.cluster_iterations not 1 x 2 of fits that ran';
  end
  % The clusters are the groups, whichever number each takes.
  a = info.clusters(find(group == 0, 1));
  b = 3 - a;
  if ~isequal(info.clusters, a * (group == 0) + b * (group == 1))
    failures{end+1} = sprintf('the clusters are not the groups: %s', mat2str(info.clusters));
  end
  % Group A's metric weighs feature 1, group B's feature 2, each by far.
  if ~(model.M(1, 1, a) > 20 * model.M(2, 2, a) && model.M(2, 2, b) > 20 * model.M(1, 1, b))
    failures{end+1} = sprintf('the metrics do not weigh their own feature: diagonals %s and %s', ...
                              mat2str(diag(model.M(:, :, a))', 4), mat2str(diag(model.M(:, :, b))', 4));
  end
  % The single metric is today's fit, and L its factor.
  [M1, info1] = learnmetric(X, y);
  if ~same_bits(model.global, M1) || ~same_bits(model.L, info1.L) || ~same_bits(info.objective, info1.objective)
    failures{end+1} = 'model.global, model.L or info are not those of the fit without clusters';
  end
  % Fresh points: the model errs on fewer than its single metric does.
  err_model = knnerror(X, y, Xt, yt, model, 3);
  err_global = knnerror(X, y, Xt, yt, model.global, 3);
  if ~(err_model < err_global / 4 && err_global > 0.1)
    failures{end+1} = sprintf('test error %.4f under the model, %.4f under M.global', err_model, err_global);
  end
  if ~isequal(err_model, mean(knnclassify(X, y, Xt, model, 3) ~= yt))
    failures{end+1} = 'knnerror under the model is not the error of knnclassify under it';
  end

  % The model's predictions are a plain replay's, bit for bit: for each query its nearest
  % centre in the coordinates L * q, each sum in index order, then knnclassify under that
  % cluster's metric. Leave-one-out too, with copies of points labelled differently, whose
  % ties decide which neighbours come first (and push a point's own column out of its first
  % k + 1).
  [labels, votes] = knnclassify(X, y, Xt, model, 3);
  expected = zeros(size(yt));
  expected_votes = zeros(size(yt));
  for q = 1:size(Xt, 2)
    [expected(q), expected_votes(q)] = knnclassify(X, y, Xt(:, q), model.M(:, :, nearest_by_hand(model, Xt(:, q))), 3);
  end
  if ~same_bits(labels, expected) || ~same_bits(votes, expected_votes)
    failures{end+1} = sprintf('knnclassify under the model differs from the replay at %d queries', ...
                              sum(labels ~= expected | votes ~= expected_votes));
  end
  % Five copies of 24 points, the copies labelled alternately as the points and the other way.
  swapped = [y(1:24), 3 - y(1:24), y(1:24), 3 - y(1:24), y(1:24)];
  cases = {
    %  reference points, labels, k
    X(:, 1:2:end),             y(1:2:end),             3
    [X(:, 1:40), X(:, 1:40)],  [y(1:40), y(1:40)],     1
    repmat(X(:, 1:24), 1, 5),  swapped,                3
    repmat(X(:, 1:24), 1, 5),  swapped,                5
  };
  for c = 1:size(cases, 1)
    [R, yr, k] = cases{c, :};
    missed = false(1, size(R, 2));
    for p = 1:size(R, 2)
      others = [1:p-1, p+1:size(R, 2)];
      missed(p) = knnclassify(R(:, others), yr(others), R(:, p), model.M(:, :, nearest_by_hand(model, R(:, p))), k) ~= yr(p);
    end
    err = knnerror(R, yr, model, k);
    if ~same_bits(err, mean(missed))
      failures{end+1} = sprintf('leave-one-out case %d: knnerror %.17g under the model, the replay %.17g', c, err, ...
                                mean(missed));
    end
  end
  % The model's queries need not be many nor of every cluster.
  if ~isequal(knnclassify(X, y, Xt(:, 1), model, 3), expected(1))
    failures{end+1} = 'a single query under the model is not classified as among the others';
  end

  % The same bits on one thread as on the default threads, and with other rounds.
  old = getenv('TRIPLETMEX_NUM_THREADS');
  setenv('TRIPLETMEX_NUM_THREADS', '1');
  [model_1, info_1] = learnmetric(X, y, 'clusters', 2);
  if isempty(old)
    unsetenv('TRIPLETMEX_NUM_THREADS');
  else
    setenv('TRIPLETMEX_NUM_THREADS', old);
  end
  if ~same_fit(model, info, model_1, info_1)
    failures{end+1} = 'the model on one thread differs from the model on the default threads';
  end
  [model_r, info_r] = learnmetric(X, y, 'Clusters', 2, 'ClusterRounds', 1);
  if same_bits(model_r.M, model.M) || ~same_bits(model_r.global, model.global) || ~isequal(info_r.clusters, info.clusters)
    failures{end+1} = 'one round gives the metrics of two, or another single metric or clusters';
  end

  % One cluster is the single metric: the same bits and fields as a call without the option.
  for rounds = {{}, {'ClusterRounds', 3}}
    [M_one, info_one] = learnmetric(X, y, 'CLUSTERS', 1, rounds{1}{:});
    if ~isnumeric(M_one) || ~same_fit(M_one, info_one, M1, info1)
      failures{end+1} = sprintf('''Clusters'', 1 with %d more inputs is not the fit without the option', ...
                                numel(rounds{1}));
    end
  end

  % Bad options and bad models.
  T = [1 2 3; 2 3 4; 5 6 7];
  bad_model = @(field, value) setfield(model, field, value);
  no_centres = rmfield(model, 'centres');
  cases = {
    @() learnmetric(X, y, 'Clusters', 0),                              'tripletmex:badOptionValue', 'Clusters'
    @() learnmetric(X, y, 'Clusters', 1.5),                            'tripletmex:badOptionValue', 'Clusters'
    @() learnmetric(X, y, 'Clusters', 201),                            'tripletmex:badOptionValue', 'at most 200'
    @() learnmetric(X, y, 'Clusters', 2, 'ClusterRounds', 5),          'tripletmex:badOptionValue', 'ClusterRounds'
    @() learnmetric(X, y, 'ClusterRounds', 0),                         'tripletmex:badOptionValue', 'ClusterRounds'
    @() learnmetric(X, y, 'ClusterRounds'),                            'tripletmex:badOptionValue', 'no value'
    @() learnmetric(X, T, 'Clusters', 2),                              'tripletmex:badOptionValue', 'needs labels'
    @() learnmetric(X, y, 'Cluster', 2),                               'tripletmex:unknownOption', 'Clusters, ClusterRounds'
    @() knnclassify(X, y, Xt, no_centres, 3),                          'tripletmex:badMetric', 'fields M, L, centres'
    @() knnclassify(X, y, Xt, [model, model], 3),                      'tripletmex:badMetric', 'scalar struct'
    @() knnclassify(X, y, Xt, bad_model('M', model.M(1:2, :, :)), 3),  'tripletmex:badMetric', 'M must be 3 x 3 x C'
    @() knnclassify(X, y, Xt, bad_model('L', model.L(:, 1:2)), 3),     'tripletmex:badMetric', 'L must be r x 3'
    @() knnclassify(X, y, Xt, bad_model('centres', model.centres(:, 1)), 3), 'tripletmex:badMetric', 'centres must be 3 x 2'
    @() knnclassify(X, y, Xt, bad_model('global', eye(2)), 3),         'tripletmex:badMetric', 'global must be 3 x 3'
    @() knnclassify(X, y, Xt, bad_model('M', NaN(3, 3, 2)), 3),        'tripletmex:badMetric', 'finite and real'
    @() knnclassify(X, y, Xt, bad_model('L', 'abc'), 3),               'tripletmex:badMetric', 'finite and real'
    @() knnerror(X, y, Xt, yt, bad_model('centres', zeros(2, 2)), 3),  'tripletmex:badMetric', 'centres must be 3 x 2'
    @() knnerror(X, y, no_centres, 3),                                 'tripletmex:badMetric', 'fields M, L, centres'
    @() knnerror(X, y, bad_model('L', zeros(0, 3)), 3),                'tripletmex:badMetric', 'L must be r x 3'
    @() blocktable(X, y, model),                                       'tripletmex:badMetric', '3 x 3 matrix'
  };
  for c = 1:size(cases, 1)
    [identifier, message] = deal('<no error>', '');
    try
      cases{c, 1}();
    catch err
      [identifier, message] = deal(err.identifier, err.message);
    end
    if ~strcmp(identifier, cases{c, 2}) || isempty(strfind(message, cases{c, 3}))
      failures{end+1} = sprintf('%s: %s "%s", not %s with "%s"', func2str(cases{c, 1}), identifier, message, ...
                                cases{c, 2}, cases{c, 3});
    end
  end
end

% Two groups of 2-label points far apart on feature 3: labels 1 and 2 one apart on feature 1
% in group A, on feature 2 in group B, beside clutter of 80 on the other feature. The noise
% is a congruence modulo the prime p; points i alternate their labels, pairs of them groups.
function [X, y, group] = two_groups(i, p)
  noise = @(a, b) mod(a * i + b, p) / p - 0.5;
  group = mod(floor(i / 2), 2);
  y = 1 + mod(i, 2);
  signal = y + 0.3 * noise(31, 5);
  clutter = 80 * noise(41, 7);
  X = [group .* clutter + (1 - group) .* signal; (1 - group) .* clutter + group .* signal; 200 * group];
end

% The cluster of q as the help states it: the nearest column of the centres to L * q by the
% squared Euclidean distance, every sum in index order, ties to the lower cluster.
function c = nearest_by_hand(model, q)
  [r, d] = size(model.L);
  z = zeros(r, 1);
  for j = 1:r
    for s = 1:d
      z(j) = z(j) + model.L(j, s) * q(s);
    end
  end
  c = 0;
  best = Inf;
  for k = 1:size(model.centres, 2)
    e = 0;
    for j = 1:r
      e = e + (z(j) - model.centres(j, k))^2;
    end
    if e < best
      [c, best] = deal(k, e);
    end
  end
end

function yes = same_bits(a, b)
  yes = isequal(class(a), class(b)) && isequal(size(a), size(b)) ...
        && isequal(typecast(double(a(:)), 'uint64'), typecast(double(b(:)), 'uint64'));
end

% Two fits the same bits: M (each field of a model) and every field of info but the time.
function yes = same_fit(M_a, info_a, M_b, info_b)
  yes = isequal(isstruct(M_a), isstruct(M_b)) && isequal(fieldnames(info_a), fieldnames(info_b));
  if ~yes
    return;
  end
  if isstruct(M_a)
    yes = isequal(fieldnames(M_a), fieldnames(M_b)) && all(cellfun(@(f) same_bits(M_a.(f), M_b.(f)), fieldnames(M_a)));
  else
    yes = same_bits(M_a, M_b);
  end
  for f = setdiff(fieldnames(info_a), {'time'})'
    a = info_a.(f{1});
    b = info_b.(f{1});
    if ischar(a)
      yes = yes && strcmp(a, b);
    else
      yes = yes && same_bits(a, b);
    end
  end
end
