function failures = check_not_built()
  % A plug-in's help file without its plug-in: each plug-in's help file, copied alone into
  % a folder put ahead of the plug-ins on the path, raises tripletmex:notBuilt whatever the
  % call, naming the function, the file and both ways out (build_plugins, the path), while
  % help NAME shows the same text as with the plug-in. Once that folder leaves the path the
  % plug-in runs again. The help files are those beside the plug-ins on the path (the build
  % folder, an installed package or an unpacked archive).
  names = {registered_plugins().name};
  failures = {};
  alone = tempname();
  mkdir(alone);
  cleanup = onCleanup(@() rmdir(alone, 's'));
  for i = 1:numel(names)
    name = names{i};
    plugin = which(name);
    [folder, ~, ext] = fileparts(plugin);
    if ~strcmp(ext, '.mex')
      failures{end+1} = sprintf('%s resolves to "%s", not a plug-in', name, plugin);
      continue;
    end
    help_file = fullfile(folder, [name '.m']);
    shown = help_text(name);
    copyfile(help_file, alone);
    addpath(alone);
    copy = fullfile(alone, [name '.m']);
    if ~strcmp(which(name), copy)
      failures{end+1} = sprintf('%s resolves to "%s", not the help file ahead on the path', name, which(name));
    end
    % No inputs, a valid call with every output, and too many outputs: the same error.
    inputs = {[0 1 2], [1; 2; 3], 1};
    if strncmp(name, 'block', 5)
      inputs = {[0 1 2], repmat([1; 2; 3], 1, 90), 1};
    elseif strncmp(name, 'euclid', 6)
      inputs = {[0 1 2], repmat([1; 2; 3], 1, 90)};
    elseif strcmp(name, 'colsmallest')
      inputs = {[3; 1; 2], 2};
    end
    calls = {{}, 0; inputs, 2; inputs, 5};
    for c = 1:size(calls, 1)
      [id, message] = raised(name, calls{c, :});
      expected = {[name ' is not built'], [name '.' mexext], copy, 'build_plugins', 'ahead of this one on the path'};
      missing = expected(cellfun(@(e) isempty(strfind(message, e)), expected));
      if ~strcmp(id, 'tripletmex:notBuilt') || ~isempty(missing)
        failures{end+1} = sprintf('%s with %d inputs, %d outputs, alone: error "%s", "%s"', name, ...
                                  numel(calls{c, 1}), calls{c, 2}, id, message);
      end
    end
    if ~strcmp(help_text(name), shown)
      failures{end+1} = sprintf('help %s shows another text from the help file alone', name);
    end
    rmpath(alone);
    delete(copy);
    [id, message] = raised(name, inputs, 1);
    if ~strcmp(which(name), plugin) || ~isempty(id) || ~isempty(message)
      failures{end+1} = sprintf('%s does not run its plug-in again: %s', name, message);
    end
  end
end

% The identifier and message of the error NAME(inputs{:}) raises with NOUT outputs; empty
% where it returns.
function [id, message] = raised(name, inputs, nout)
  id = '';
  message = '';
  try
    call_outputs(name, nout, inputs);
  catch err
    id = err.identifier;
    message = err.message;
  end
end

% What help NAME shows, without its first line, which names the file that NAME resolves to.
function text = help_text(name)
  text = evalc(['help ' name]);
  text = regexprep(text, '^\s*''[^\n]*is a function from the file[^\n]*\n', '');
end
