function failures = check_inline_tests(folder)
  % The %!test and %!error blocks of the toolbox's M-files in FOLDER, as test NAME and pkg test
  % run them: every block passes, and each plug-in's help file and each of the five M-code
  % functions has blocks of its own.
  required = [{registered_plugins().name}, {'learnmetric', 'blocktable', 'knnerror', 'knnclassify', 'nearestcolumns'}];
  failures = {};
  files = dir(fullfile(folder, '*.m'));
  tested = {};
  for i = 1:numel(files)
    file = fullfile(folder, files(i).name);
    if isempty(regexp(fileread(file), '^%!(test|error|assert)', 'lineanchors', 'once'))
      continue;
    end
    [passed, count] = test(file, 'quiet', stdout);
    [~, name] = fileparts(file);
    tested{end+1} = name;
    if count == 0 || passed < count
      failures{end+1} = sprintf('%s: %d of %d test blocks pass', name, passed, count);
    end
  end
  untested = setdiff(required, tested);
  for i = 1:numel(untested)
    failures{end+1} = sprintf('%s.m in %s has no test blocks', untested{i}, folder);
  end
end
