function failures = check_fit_cases(examples_dir, digest_file)
  % learnmetric on a table of fits of every form and option, with and without 'Display' and
  % 'Monitor', returns the bits recorded in DIGEST_FILE: one line per case, its name, the MD5
  % of M and of every field of info but the time and the objective's name (over their bytes,
  % fields in sorted order), and the MD5 of what it printed with the times taken out. Where M
  % is a model of several metrics, its fields in sorted order stand for M. The name must be
  % the one each case's fit minimises.
  addpath(examples_dir);
  [W, yw] = read_data(examples_dir, 'wine');
  [train, ~] = split_two_to_one(yw, 20240917);
  W = W(:, train);  yw = yw(train);
  [D, yd] = read_data(examples_dir, 'digits');
  D = D(:, 1:3:600);  yd = yd(1:3:600);
  d = size(W, 1);
  M0 = diag(1 ./ (1:d)) + 0.01 * ones(d);
  x = 0:9;  P = [x; mod(7 * x + 3, 11)];  [a, j, l] = ndgrid(1:10);
  keep = abs(x(a) - x(j)) < abs(x(a) - x(l)) & a ~= j;
  T = [a(keep), j(keep), l(keep)]';
  Tw = blocktable(W, yw);
  Tw = Tw(:, 1:7:end);
  monitor = @(M) M(1, 1) + M(end, end);
  cases = {
    'wine_default', W, yw, {}
    'wine_refresh_3', W, yw, {'MaxIter', 15, 'Refresh', 3}
    'wine_no_holdout', W, yw, {'Holdout', 0, 'MaxIter', 12}
    'wine_holdout_0.1', W, yw, {'Holdout', 0.1, 'MaxIter', 12}
    'wine_rank_2', W, yw, {'Rank', 2, 'MaxIter', 10}
    'wine_given_M0', W, yw, {'M0', M0, 'MaxIter', 8}
    'wine_given_M0_rank_3', W, yw, {'M0', M0, 'Rank', 3, 'MaxIter', 8}
    'wine_no_iterations', W, yw, {'MaxIter', 0}
    'wine_monitor', W, yw, {'MaxIter', 7, 'Monitor', monitor}
    'wine_iter_display', W, yw, {'MaxIter', 5, 'Display', 'iter', 'Monitor', monitor}
    'wine_tolerance', W, yw, {'Tolerance', 0.05, 'MaxIter', 200, 'Holdout', 0}
    'wine_final_display', W, yw, {'MaxIter', 3, 'Display', 'final'}
    'digits_default', D, yd, {}
    'digits_rank_2', D, yd, {'Rank', 2, 'MaxIter', 6}
    'line_triplets', P, T, {'MaxIter', 30}
    'line_triplets_rank_1', P, T, {'MaxIter', 20, 'Rank', 1}
    'line_triplets_no_holdout', P, T, {'MaxIter', 20, 'Holdout', 0}
    'line_triplets_monitor', P, T, {'MaxIter', 6, 'Monitor', monitor, 'Display', 'iter'}
    'wine_triplets', W, Tw, {'MaxIter', 10}
    'wine_triplets_given_M0', W, Tw, {'MaxIter', 5, 'M0', M0}
    'wine_clusters_3', W, yw, {'Clusters', 3, 'ClusterRounds', 1, 'MaxIter', 6, 'Display', 'final'}
    'wine_neighbourhood', W, yw, {'Objective', 'neighbourhood', 'MaxIter', 12, 'Holdout', 0.2}
    'digits_neighbourhood_rank_2', D, yd, {'Objective', 'Neighbourhood', 'Rank', 2, 'MaxIter', 6}
    'wine_neighbourhood_display', W, yw, {'Objective', 'neighbourhood', 'MaxIter', 3, 'Display', 'iter'}
  };
  expected = strsplit(strtrim(fileread(digest_file)), sprintf('\n'));
  expected = expected(~strncmp(expected, '#', 1));
  failures = {};
  if numel(expected) ~= size(cases, 1)
    failures{end+1} = sprintf('%s holds %d cases, the table %d', digest_file, numel(expected), size(cases, 1));
    return;
  end
  for c = 1:size(cases, 1)
    [text, M, info] = evalc_fit(cases{c, 2}, cases{c, 3}, cases{c, 4});
    minimised = 'triplets';
    if any(strcmpi(cases{c, 4}, 'neighbourhood'))
      minimised = 'neighbourhood';
    end
    if ~strcmp(info.minimised, minimised)
      failures{end+1} = sprintf('%s minimised %s, not %s', cases{c, 1}, info.minimised, minimised);
    end
    fields = setdiff(fieldnames(info), {'time', 'minimised'});
    parts = {M};
    if isstruct(M)  % a model: its fields in sorted order
      parts = cellfun(@(f) M.(f), sort(fieldnames(M))', 'UniformOutput', false);
    end
    for f = 1:numel(fields)
      v = info.(fields{f});
      if ischar(v)
        v = double(v);
      end
      parts{end + 1} = double(v);
    end
    bytes = cellfun(@(a) sprintf('%02x', typecast(a(:)', 'uint8')), parts, 'UniformOutput', false);
    % The printed lines less their times.
    shown = regexprep(text, '[0-9.]+ s\>', 's');
    line = sprintf('%s %s %s', cases{c, 1}, hash('md5', [bytes{:}]), hash('md5', shown));
    if ~strcmp(line, strtrim(expected{c}))
      failures{end+1} = sprintf('%s, not %s', line, expected{c});
    end
  end
end

function [text, M, info] = evalc_fit(X, second, options)
  text = evalc('[M, info] = learnmetric(X, second, options{:});');
end
