function failures = check_toolbox_not_built(toolbox_dir)
  % The toolbox's M-files without the compiled helpers in their private folder (a source
  % tree before build_plugins): every function that needs one raises tripletmex:notBuilt
  % naming itself and the file it needs, not an undefined private function.
  alone = tempname();
  mkdir(fullfile(alone, 'private'));
  cleanup = onCleanup(@() rmdir(alone, 's'));
  names = {'learnmetric', 'knnclassify', 'knnerror', 'blocktable', 'nearestcolumns'};
  for i = 1:numel(names)
    copyfile(fullfile(toolbox_dir, [names{i} '.m']), alone);
  end
  copyfile(fullfile(toolbox_dir, 'private', '*.m'), fullfile(alone, 'private'));
  addpath(alone);
  back = onCleanup(@() rmpath(alone));
  X = [0 1 2 3 10 11 12 13; 0 0 1 1 0 0 1 1];
  y = [1 1 1 1 2 2 2 2];
  %  function, inputs, the helper it needs
  cases = {
    'learnmetric',    {X, y},                     'fit_metric'
    'knnclassify',    {X, y, X, eye(2), 3},       'nearest_neighbours'
    'knnerror',       {X, y, eye(2), 3},          'nearest_neighbours'
    'blocktable',     {X, y},                     'block_neighbours'
    'nearestcolumns', {X, X, eye(2), 2},          'nearest_neighbours'
  };
  failures = {};
  for c = 1:size(cases, 1)
    [identifier, message] = deal('<no error>', '');
    try
      feval(cases{c, 1}, cases{c, 2}{:});
    catch err
      [identifier, message] = deal(err.identifier, err.message);
    end
    if ~strcmp(identifier, 'tripletmex:notBuilt') || isempty(strfind(message, [cases{c, 3} '.' mexext])) ...
        || isempty(strfind(message, cases{c, 1})) || isempty(strfind(message, 'build_plugins'))
      failures{end+1} = sprintf('%s without its helpers: %s "%s"', cases{c, 1}, identifier, message);
    end
  end
end
