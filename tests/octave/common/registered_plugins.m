function plugins = registered_plugins(varargin)
  % The public plug-ins of the registry (gateway/registry.def), in row order, as a struct array
  % with fields name, family, inputs and outputs; with family names given, only those
  % families' plug-ins.
  root = fileparts(fileparts(fileparts(fileparts(mfilename('fullpath')))));
  text = fileread(fullfile(root, 'gateway', 'registry.def'));
  rows = regexp(text, '^PUBLIC_PLUGIN\((\w+), (\w+), (\d+), (\d+), \w+, "[^"]*"\)\r?$', 'tokens', 'lineanchors');
  plugins = struct('name', {}, 'family', {}, 'inputs', {}, 'outputs', {});
  for r = 1:numel(rows)
    if nargin == 0 || any(strcmp(rows{r}{2}, varargin))
      plugins(end+1) = struct('name', rows{r}{1}, 'family', rows{r}{2}, 'inputs', str2double(rows{r}{3}), ...
                              'outputs', str2double(rows{r}{4}));
    end
  end
end
