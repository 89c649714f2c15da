function varargout = run_plugin(caller, plugin, varargin)
%RUN_PLUGIN  One of the toolbox's own plug-ins, called for the public function CALLER.
%   [...] = RUN_PLUGIN(CALLER, PLUGIN, ...) calls PLUGIN with the inputs that follow and
%   gives the errors a user can reach through it the toolbox's identifiers and CALLER's name:
%   memory that cannot be had is tripletmex:outOfMemory (with the bytes asked for, where the
%   host or the plug-in says), and sizes beyond the plug-ins' 32-bit counts and offsets are
%   tripletmex:tooLarge. Any other error comes as it was raised.
  try
    [varargout{1:nargout}] = feval(plugin, varargin{:});
  catch err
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
