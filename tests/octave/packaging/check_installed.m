function failures = check_installed(folder, input_file, output_file)
  % A toolbox installed from a release archive: every plug-in resolves to a .mex file under
  % FOLDER with its help beside it, the M-code, Contents.m and the tripletmex help page
  % resolve there too, and the golden cases are called on those plug-ins (check_golden_outputs
  % digests what they return).
  % A small fit, search and vote run the toolbox's own plug-ins in its private folder.
  failures = {};
  plugins = {registered_plugins().name};
  for i = 1:numel(plugins)
    name = plugins{i};
    [dir_of, ~, ext] = fileparts(which(name));
    if ~strcmp(ext, '.mex') || ~strncmp(dir_of, folder, numel(folder))
      failures{end+1} = sprintf('%s resolves to "%s", not a .mex file under %s', name, which(name), folder);
    elseif ~strncmp(strtrim(get_first_help_sentence(name, 1000)), [upper(name) '  '], numel(name) + 2)
      failures{end+1} = sprintf('help %s does not show its help file', name);
    end
  end
  for name = {'learnmetric', 'blocktable', 'knnerror', 'knnclassify', 'nearestcolumns', 'Contents', 'tripletmex'}
    if ~strncmp(which(name{1}), folder, numel(folder))
      failures{end+1} = sprintf('%s resolves to "%s", not under %s', name{1}, which(name{1}), folder);
    end
  end
  if ~isempty(failures)
    return;
  end
  X = [0 1 2 3 10 11 12 13; 0 0 1 1 0 0 1 1];
  [M, info] = learnmetric(X, [1 1 1 1 2 2 2 2], 'MaxIter', 2);
  if ~isequal(size(M), [2 2]) || info.iterations ~= 2 || ~isequal(nearestcolumns(X, X(:, 3), eye(2), 2), [3; 4]) ...
      || ~isequal(knnclassify(X, {'a'; 'a'; 'a'; 'a'; 'b'; 'b'; 'b'; 'b'}, X(:, [6 2]), eye(2), 3), {'b'; 'a'})
    failures{end+1} = 'learnmetric, nearestcolumns or knnclassify did not run on the installed private plug-ins';
    return;
  end
  failures = call_golden_cases(input_file, output_file);
end
