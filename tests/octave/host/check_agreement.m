function failures = check_agreement(case_file)
  % Replays the cases that the stand-in host wrote (write_agreement_cases) against the Octave
  % builds: every output must have the same shape and the same bits, NaN payloads included,
  % and the inputs must come back untouched.
  cases = read_cases(case_file);
  failures = {};
  for c = 1:numel(cases)
    k = cases(c);
    what = sprintf('%s (%s), %d outputs', k.name, k.label, k.nlhs);
    before = cellfun(@bits_of, k.inputs, 'UniformOutput', false);
    got = call_outputs(k.name, k.nlhs, k.inputs);
    if ~isequal(before, cellfun(@bits_of, k.inputs, 'UniformOutput', false))
      failures{end+1} = [what ': an input changed'];
    end
    for s = 1:numel(k.outputs)
      expected = k.outputs{s};
      if ~isequal(size(got{s}), size(expected)) || ~strcmp(class(got{s}), 'double') || ~isreal(got{s})
        failures{end+1} = sprintf('%s: output %d is %s %s, expected %dx%d double', what, s, ...
                                  mat2str(size(got{s})), class(got{s}), rows(expected), columns(expected));
      elseif ~isequal(bits_of(got{s}), bits_of(expected))
        n = find(bits_of(got{s}) ~= bits_of(expected), 1);
        failures{end+1} = sprintf('%s: output %d differs first at element %d: %s, expected %s', ...
                                  what, s, n, num2hex(got{s}(n)), num2hex(expected(n)));
      end
    end
  end
  if numel(cases) < 50
    failures{end+1} = sprintf('only %d cases in %s', numel(cases), case_file);
  end
  printf('%d cases compared\n', numel(cases));
end

function b = bits_of(x)
  b = typecast(x(:), 'uint64');
end

function cases = read_cases(case_file)
  fid = fopen(case_file, 'r', 'ieee-le');
  if fid < 0
    error('cannot open %s', case_file);
  end
  cleanup = onCleanup(@() fclose(fid));
  cases = struct('name', {}, 'label', {}, 'nlhs', {}, 'inputs', {}, 'outputs', {});
  while true
    name = read_text(fid);
    if isempty(name)
      break;
    end
    k.name = name;
    k.label = read_text(fid);
    k.nlhs = fread(fid, 1, 'double');
    k.inputs = read_arrays(fid);
    k.outputs = read_arrays(fid);
    cases(end+1) = k;
  end
end

function s = read_text(fid)
  s = fread(fid, [1, fread(fid, 1, 'double')], 'uint8=>char');
end

function arrays = read_arrays(fid)
  arrays = cell(1, fread(fid, 1, 'double'));
  for i = 1:numel(arrays)
    shape = fread(fid, [1, 2], 'double');
    arrays{i} = reshape(fread(fid, prod(shape), 'double'), shape);
  end
end
