function failures = check_fit_bits(examples_dir, digest_file)
  % learnmetric on the example's wine split, 15 iterations with a refresh every 3, returns
  % the same bits as recorded in DIGEST_FILE, whatever BLAS thread count this Octave runs
  % with: M, the start, the targets and every figure of info, digested by MD5.
  addpath(examples_dir);
  [X, y] = read_data(examples_dir, 'wine');
  [train, ~] = split_two_to_one(y, 20240917);
  [M, info] = learnmetric(X(:, train), y(train), 'MaxIter', 15, 'Refresh', 3);
  parts = {M, info.M0, info.targets, info.objective, info.loss, info.step, double(info.accepted), ...
           double(info.refreshed), info.holdout_error, info.best};
  bytes = cellfun(@(a) sprintf('%02x', typecast(a(:)', 'uint8')), parts, 'UniformOutput', false);
  digest = hash('md5', [bytes{:}]);
  expected = strtrim(fileread(digest_file));
  failures = {};
  if ~strcmp(digest, expected)
    failures{end+1} = sprintf('the wine fit digests to %s, not %s (OPENBLAS_NUM_THREADS=%s)', digest, expected, ...
                              getenv('OPENBLAS_NUM_THREADS'));
  end
end
