function failures = call_golden_cases(input_file, output_file)
  % Calls the Octave builds on every golden case that write_golden_inputs wrote, with the same
  % output count, and writes what each call returned (class, shape, raw bits) or the error it
  % raised, for check_golden_outputs to digest against the golden file.
  %
  % Output layout, every number a little-endian IEEE double, element bits as uint64:
  %   case    := name_length name index raised (1: error, 0: returned) result
  %   result  := message_length message                 when raised
  %            | slot_count slot*                       when returned
  %   slot    := filled (0 or 1), and when filled: class_length class rows columns bits*
  % class is class(x), with ' sparse' and ' complex' appended where they apply; the bits
  % (rows * columns, column-major) follow for real full double arrays only.
  % The file ends with a name_length of 0.
  failures = {};
  in = fopen(input_file, 'r', 'ieee-le');
  if in < 0
    failures{end+1} = sprintf('cannot open %s', input_file);
    return;
  end
  close_in = onCleanup(@() fclose(in));
  out = fopen(output_file, 'w', 'ieee-le');
  if out < 0
    failures{end+1} = sprintf('cannot write %s', output_file);
    return;
  end
  close_out = onCleanup(@() fclose(out));

  count = 0;
  checked = {};
  while true
    name = read_text(in);
    if isempty(name)
      break;
    end
    index = fread(in, 1, 'double');
    nlhs = fread(in, 1, 'double');
    inputs = read_arrays(in);
    if ~any(strcmp(checked, name))
      % The call must reach the Octave build, not a help file or another function.
      [~, file, ext] = fileparts(which(name));
      if ~strcmp([file ext], [name '.mex'])
        failures{end+1} = sprintf('%s resolves to %s, not %s.mex', name, which(name), name);
        return;
      end
      checked{end+1} = name;
    end
    write_text(out, name);
    fwrite(out, index, 'double');
    try
      [slots, filled] = call_case(name, nlhs, inputs);
      fwrite(out, [0, numel(slots)], 'double');
      for s = 1:numel(slots)
        write_slot(out, slots{s}, filled(s));
      end
    catch err
      fwrite(out, 1, 'double');
      write_text(out, err.message);
    end
    count += 1;
  end
  fwrite(out, 0, 'double');
  if count == 0
    failures{end+1} = sprintf('no cases in %s', input_file);
  end
  printf('%d golden cases called\n', count);
end

% The slots a host offers: max(nlhs, 1); with nlhs 0 the call is a statement, whose result
% (if any) is ans.
function [slots, filled] = call_case(name, nlhs, inputs)
  if nlhs == 0
    feval(name, inputs{:});
    filled = exist('ans', 'var') == 1;
    slots = {[]};
    if filled
      slots = {ans};
    end
  else
    slots = cell(1, nlhs);
    [slots{:}] = feval(name, inputs{:});
    filled = true(1, nlhs);
  end
end

function write_slot(fid, x, filled)
  fwrite(fid, filled, 'double');
  if ~filled
    return;
  end
  cls = class(x);
  if issparse(x)
    cls = [cls ' sparse'];
  end
  if iscomplex(x)
    cls = [cls ' complex'];
  end
  write_text(fid, cls);
  shape = size(x);
  fwrite(fid, [shape(1), prod(shape(2:end))], 'double');
  if strcmp(cls, 'double')
    fwrite(fid, typecast(x(:), 'uint64'), 'uint64');
  end
end

function write_text(fid, s)
  fwrite(fid, numel(s), 'double');
  fwrite(fid, s, 'uint8');
end

function s = read_text(fid)
  s = fread(fid, [1, fread(fid, 1, 'double')], 'uint8=>char');
end

% Values read as bit patterns, so that every input reaches the plug-in exactly as written.
function arrays = read_arrays(fid)
  arrays = cell(1, fread(fid, 1, 'double'));
  for i = 1:numel(arrays)
    shape = fread(fid, [1, 2], 'double');
    bits = fread(fid, prod(shape), 'uint64=>uint64');
    arrays{i} = reshape(typecast(bits, 'double'), shape);
  end
end
