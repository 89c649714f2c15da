function failures = check_limits()
  % The errors a user reaches at the toolbox's limits, raised with the toolbox's identifiers
  % and the public function's name, never a private plug-in's: too many points for one table,
  % and memory that cannot be had (run under a limit of the address space, so that the
  % allocations fail where a machine would run out). And options that come sparse, or a rank
  % far above d, which are taken as their full values.
  X = [0 1 2 3 10 11 12 13 4 14; 0 0 1 1 0 0 1 1 0 1];
  y = [1 1 1 1 2 2 2 2 1 2];
  N = 24e6;
  R = 1:30000;
  big = mod(1:1e7, 7);  % a block table of 7.2 GB
  alternate = 1 + mod(0:1e7 - 1, 2);
  %  function, inputs, identifier, text the message holds
  cases = {
    'blocktable',     {1:N, 1 + mod(0:N - 1, 2)},   'tripletmex:tooLarge',    'blocktable: Too many points'
    'nearestcolumns', {R, R, 1, 30000},             'tripletmex:outOfMemory', 'nearestcolumns: not enough memory'
    'knnclassify',    {R, mod(R, 2), R, 1, 30000},  'tripletmex:outOfMemory', 'knnclassify: not enough memory'
    'blocktable',     {big, alternate},             'tripletmex:outOfMemory', 'bytes asked for'
    'learnmetric',    {big, alternate},             'tripletmex:outOfMemory', 'learnmetric: not enough memory'
  };
  failures = {};
  for c = 1:size(cases, 1)
    [identifier, message] = deal('<no error>', '');
    try
      feval(cases{c, 1}, cases{c, 2}{:});
    catch err
      [identifier, message] = deal(err.identifier, err.message);
    end
    if ~strcmp(identifier, cases{c, 3}) || isempty(strfind(message, cases{c, 4}))
      failures{end+1} = sprintf('%s case %d: %s "%s", not %s "%s..."', cases{c, 1}, c, identifier, message, ...
                                cases{c, 3}, cases{c, 4});
    end
  end

  % Sparse options and counts are their full values; a rank above d is d.
  [M, info] = learnmetric(X, y, 'MaxIter', sparse(3), 'Refresh', sparse(2), 'Tolerance', sparse(1e-3), ...
                          'Holdout', sparse(0.2), 'Rank', 2^40);
  [M_full, info_full] = learnmetric(X, y, 'MaxIter', 3, 'Refresh', 2, 'Holdout', 0.2);
  if ~isequal(M, M_full) || ~isequal(info.objective, info_full.objective)
    failures{end+1} = 'sparse options or Rank 2^40 give another fit than the full options';
  end
  if ~isequal(knnclassify(X, y, X, eye(2), sparse(3)), knnclassify(X, y, X, eye(2), 3)) ...
      || ~isequal(knnerror(X, y, eye(2), sparse(3)), knnerror(X, y, eye(2), 3)) ...
      || ~isequal(nearestcolumns(X, X, eye(2), sparse(2)), nearestcolumns(X, X, eye(2), 2))
    failures{end+1} = 'a sparse k gives another answer than a full one';
  end
end
