function failures = check_plugin_help(toolbox_dir)
  % help NAME in Octave shows the toolbox's help text while NAME itself runs the plug-in;
  % each help text states the squared distance and the hinge (a selection aside), quotes the
  % gateway's messages exactly as the plug-in raises them, and sends the reader to help
  % tripletmex for the threads and loops, which that page describes once: how to set the
  % thread count and the loops, with the variables' values.
  plugins = registered_plugins();
  hinge = {'Distances are squared', 'h(v) = 0.5 - v', 'h(v) = 0.5 * (1 - v)^2'};
  reference = 'Threads and loops: see help tripletmex.';
  failures = {};
  shared = regexprep(evalc('help tripletmex'), '\s+', ' ');  % its lines may break anywhere
  settings = {'setenv(''TRIPLETMEX_NUM_THREADS'', ''1'')', '''N'' (1 to 1024)', 'unset, '''' or ''0''', ...
              'It is read at every call', 'setenv(''TRIPLETMEX_TARGET'', ''reference'')', ...
              '''sse2'', ''avx2''', 'read by the first call after the plug-in is loaded', ...
              'clear NAME to read it again'};
  for r = 1:numel(settings)
    if isempty(strfind(shared, settings{r}))
      failures{end+1} = sprintf('help tripletmex lacks "%s"', settings{r});
    end
  end
  for i = 1:numel(plugins)
    if isempty(strfind(upper(shared), upper(plugins(i).name)))
      failures{end+1} = sprintf('help tripletmex does not name %s', plugins(i).name);
    end
  end
  for i = 1:numel(plugins)
    name = plugins(i).name;
    shown = evalc(['help ' name]);
    missing = setdiff(help_block(fullfile(toolbox_dir, [name '.m'])), strtrim(strsplit(shown, "\n")));
    if ~isempty(missing)
      failures{end+1} = sprintf('help %s does not show "%s"', name, missing{1});
    end
    [~, ~, ext] = fileparts(which(name));
    if ~strcmp(ext, '.mex')
      failures{end+1} = sprintf('%s runs %s, not the plug-in', name, which(name));
    end
    required = [{reference}, raised_messages(name, plugins(i).inputs)];
    if ~strcmp(plugins(i).family, 'selection')
      required = [hinge, required];
    end
    for r = 1:numel(required)
      if isempty(strfind(shown, required{r}))
        failures{end+1} = sprintf('help %s lacks "%s"', name, required{r});
      end
    end
    % The shared text lives in help tripletmex alone.
    if ~isempty(strfind(shown, 'TRIPLETMEX_NUM_THREADS'))
      failures{end+1} = sprintf('help %s repeats the threads text of help tripletmex', name);
    end
  end
  if isempty(strfind(evalc('help Contents'), 'build_plugins'))
    failures{end+1} = 'help Contents does not list build_plugins';
  end
end

% The input-count, output-count and class messages as NAME raises them, without the prefix.
function messages = raised_messages(name, inputs)
  ones_in = num2cell(ones(1, inputs));
  messages = {error_of(name, 1, {}), error_of(name, 3, ones_in), error_of(name, 1, [{int8(1)}, ones_in(2:end)])};
  messages = strrep(messages, [name ': '], '');
end
