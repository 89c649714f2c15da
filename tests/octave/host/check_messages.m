function failures = check_messages()
  % The gateway's checks as Octave reports them ("NAME: message"), in their fixed order:
  % input count first, then output count, then the class of input 1.
  three = 'Exactly three input arguments required.';
  many = 'Too many output arguments.';
  not_double = 'Input array must be of type double.';
  X = [0 1 2; 1 0 2];
  T = [1; 2; 3];
  M = eye(2);
  % Per family of the registry: the inputs of a valid call and the input-count message.
  valid = struct('general', {{X, T, M}}, 'block', {{X, ones(3, 90), M}}, 'euclidean', {{X, ones(3, 90)}}, ...
                 'selection', {{X, 2}});
  count_messages = struct('general', three, 'block', three, 'euclidean', 'Exactly Two input arguments required.', ...
                          'selection', 'Two input arguments required.');
  plugins = registered_plugins();
  failures = {};
  for s = 1:numel(plugins)
    name = plugins(s).name;
    args = valid.(plugins(s).family);
    max_out = plugins(s).outputs;
    count_msg = count_messages.(plugins(s).family);
    n = numel(args);
    non_doubles = {int32(X), single(X), X > 0, char(X + 65)};
    calls = {
      'no inputs',                      0, {},                       count_msg
      'one input too few',              1, args(1:n-1),              count_msg
      'one input too many',             1, [args, {1}],              count_msg
      'wrong count with many outputs',  max_out + 3, args(1:n-1),    count_msg
      'one output too many',            max_out + 1, args,           many
      'many outputs, X not double',     max_out + 1, [non_doubles(1), args(2:end)], many
    };
    for c = 1:numel(non_doubles)
      calls(end+1, :) = {sprintf('X of class %s', class(non_doubles{c})), max_out, ...
                         [non_doubles(c), args(2:end)], not_double};
    end
    for c = 1:rows(calls)
      [what, nout, call_args, expected] = calls{c, :};
      got = error_of(name, nout, call_args);
      if ~strcmp(got, [name ': ' expected])
        failures{end+1} = sprintf('%s, %s: got "%s"', name, what, got);
      end
    end
    for nout = 0:max_out
      got = error_of(name, nout, args);
      if ~strcmp(got, '<no error>')
        failures{end+1} = sprintf('%s with %d outputs failed: %s', name, nout, got);
      end
    end
  end
end
