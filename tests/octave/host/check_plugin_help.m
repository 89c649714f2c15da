function failures = check_plugin_help(toolbox_dir)
  % help NAME in Octave shows the toolbox's help text while NAME itself runs the plug-in;
  % each help text states the squared distance and the hinge (a selection aside), how to set
  % the thread count and the loops, and quotes the gateway's messages exactly as the plug-in
  % raises them.
  plugins = registered_plugins();
  hinge = {'Distances are squared', 'h(v) = 0.5 - v', 'h(v) = 0.5 * (1 - v)^2'};
  settings = {'setenv(''TRIPLETMEX_NUM_THREADS'', ''1'')', 'setenv(''TRIPLETMEX_TARGET'''};
  failures = {};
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
    required = [settings, raised_messages(name, plugins(i).inputs)];
    if ~strcmp(plugins(i).family, 'selection')
      required = [hinge, required];
    end
    for r = 1:numel(required)
      if isempty(strfind(shown, required{r}))
        failures{end+1} = sprintf('help %s lacks "%s"', name, required{r});
      end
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
