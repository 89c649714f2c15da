function failures = check_package(version, figure_dir)
  % The Octave package tripletmex VERSION as a user meets it once installed (the caller has
  % pointed pkg at the package lists it was installed into): pkg describe -verbose with its
  % dependency and every function of INDEX, pkg test with every test block passing and the
  % nine help files and four M-code functions among the files tested, tripletmex:notBuilt
  % from a help file alone, and the example from doc/examples, found as its README says,
  % drawing its two figures into FIGURE_DIR.
  failures = {};
  pkg('load', 'tripletmex');
  installed = pkg('list', 'tripletmex');
  described = evalc('pkg(''describe'', ''-verbose'', ''tripletmex'')');
  fprintf('%s', described);
  index = strsplit(fileread(fullfile(installed{1}.dir, 'packinfo', 'INDEX')), "\n");
  functions = strtrim(index(strncmp(index, ' ', 1)));
  expected = {sprintf('Version:\n\t%s\n', version), sprintf('Depends on:\n\toctave >= 7.0.0\n')};
  for i = 1:numel(functions)
    expected{end+1} = sprintf('\n\t%s\n', functions{i});
    if ~any(exist(functions{i}) == [2 3])
      failures{end+1} = sprintf('%s, listed in INDEX, does not exist once the package is loaded', functions{i});
    end
  end
  for i = 1:numel(expected)
    if isempty(strfind(described, expected{i}))
      failures{end+1} = sprintf('pkg describe -verbose does not show "%s"', strtrim(expected{i}));
    end
  end

  tested = evalc('pkg(''test'', ''tripletmex'')');
  fprintf('%s', tested);
  passed = regexp(tested, '\n\s*PASS\s+(\d+)', 'tokens', 'once');
  failed = regexp(tested, '\n\s*FAIL\s+(\d+)', 'tokens', 'once');
  if isempty(passed) || isempty(failed) || str2double(failed{1}) ~= 0 || str2double(passed{1}) == 0
    failures{end+1} = 'pkg test tripletmex: not every test passed, or its summary is missing';
  end
  required = [{registered_plugins().name}, {'learnmetric', 'blocktable', 'knnerror', 'knnclassify', 'nearestcolumns'}];
  for i = 1:numel(required)
    counts = regexp(tested, ['[/\\]' required{i} '\.m\s*\.*\s*pass\s+(\d+)/(\d+)'], 'tokens', 'once');
    if isempty(counts) || ~strcmp(counts{1}, counts{2}) || str2double(counts{2}) == 0
      failures{end+1} = sprintf('pkg test tripletmex: %s.m not tested, or not every block passed', required{i});
    end
  end

  pkg('load', 'tripletmex');
  failures = [failures, check_not_built()];

  examples = fullfile(fileparts(which('learnmetric')), 'doc', 'examples');
  addpath(examples);
  here = pwd;
  cd(figure_dir);
  files = {};
  try
    shown = evalc('[~, ~, ~, files] = learn_metric();');
  catch err
    shown = err.message;
  end
  cd(here);
  if numel(files) ~= 2
    fprintf('%s\n', shown);
    failures{end+1} = sprintf('the example from %s did not draw its two figures', examples);
  end
end
