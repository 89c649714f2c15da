function varargout = run_plugin(caller, plugin, varargin)
%RUN_PLUGIN  One of the toolbox's own plug-ins, called for the public function CALLER.
%   [...] = RUN_PLUGIN(CALLER, PLUGIN, ...) calls PLUGIN with the inputs that follow and
%   gives the errors a user can reach through it the toolbox's identifiers and CALLER's name:
%   memory that cannot be had is tripletmex:outOfMemory (with the bytes asked for, where the
%   host or the plug-in says), and sizes beyond the plug-ins' 32-bit counts and offsets are
%   tripletmex:tooLarge. Where PLUGIN is not built for this host, tripletmex:notBuilt names
%   the file and the two ways to build or find it. Any other error comes as it was raised.
  try
    [varargout{1:nargout}] = feval(plugin, varargin{:});
  catch err
    if exist(fullfile(fileparts(mfilename('fullpath')), [plugin '.' mexext]), 'file') == 0
      error('tripletmex:notBuilt', ['%s is not built for this host: it needs %s.%s in the private folder ' ...
            'beside %s.m. Build the plug-ins into the toolbox folder with build_plugins (in the source ' ...
            'tree), or put the folder that holds them (the binary archive, a build) ahead on the path ' ...
            'with addpath.'], caller, plugin, mexext, caller);
    end
    message = regexprep(err.message, ['^' plugin ': *'], '');
    if ~isempty(regexpi(message, 'memory|allocate', 'once'))
      bytes = regexp(message, '(\d+) bytes', 'tokens', 'once');
      asked = '';
      if ~isempty(bytes)
        asked = sprintf(' (%s bytes asked for)', bytes{1});
      end
      error('tripletmex:outOfMemory', '%s: not enough memory%s.', caller, asked);
    end
    if ~isempty(regexp(message, 'Too many|32-bit', 'once'))
      error('tripletmex:tooLarge', '%s: %s', caller, message);
    end
    rethrow(err);
  end
end
