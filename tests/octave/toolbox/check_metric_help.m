function failures = check_metric_help(toolbox_dir)
  % The help of the toolbox's M-code functions: an H1 line "%NAME  Summary." right under the
  % function line, shown by help NAME; a usage block calling NAME; the memory bound, squared
  % distances and a See also line; learnmetric's objective with the hinge; each function
  % listed in Contents.m with its summary.
  names = {'blocktable', 'learnmetric', 'knnerror', 'knnclassify'};
  contents = evalc('help Contents');
  failures = {};
  for i = 1:numel(names)
    name = names{i};
    lines = strsplit(fileread(fullfile(toolbox_dir, [name '.m'])), "\n");
    h1 = regexp(lines{2}, ['^%' upper(name) '  (\S.*\.)$'], 'tokens', 'once');
    if isempty(h1)
      failures{end+1} = sprintf('%s.m: line 2 is not an H1 line "%%%s  Summary.": %s', name, upper(name), lines{2});
      continue;
    end
    shown = evalc(['help ' name]);
    required = {h1{1}, [' = ' upper(name) '('], 'O(', 'See also', 'squared'};
    if strcmp(name, 'learnmetric')
      % The formulas may break across lines: compared with every run of blanks as one.
      required = [required, {'f(M) = (1/K) * ( sum_{t=1..K} h(v_t) + sum_{p=1..N} sum_{a=1..3} D(x_p, x_{j_a(p)}) )', ...
                             'h(v) = 0.5 - v for v <= 0, h(v) = 0.5 * (1 - v)^2 for 0 < v < 1, h(v) = 0 for v >= 1.'}];
    end
    flat = regexprep(shown, '\s+', ' ');
    for r = 1:numel(required)
      if isempty(strfind(flat, required{r}))
        failures{end+1} = sprintf('help %s lacks "%s"', name, required{r});
      end
    end
    if isempty(regexp(contents, ['\s' name '\s+- ' regexptranslate('escape', h1{1})], 'once'))
      failures{end+1} = sprintf('help Contents does not list "%s - %s"', name, h1{1});
    end
  end
end
