function failures = check_syntax(varargin)
  % The M-code of the toolbox and the examples (the folders given) runs unchanged in MATLAB:
  % no Octave-only syntax outside strings and comments (# comments, !, !=, ++, --, +=, -=,
  % *=, /=, ^=, **, double-quoted strings, \ continuations, endfunction, endif and the other
  % end words, unwind_protect, printf, puts, indexing a call's result: f(x){1}, f(x)(2)). First the scanner itself must flag each of
  % these planted in a scratch copy of a real file, and pass the file untouched.
  failures = scanner_self_test(varargin{1});
  for f = 1:numel(varargin)
    files = dir(fullfile(varargin{f}, '*.m'));
    for i = 1:numel(files)
      file = fullfile(varargin{f}, files(i).name);
      offences = octave_only(fileread(file));
      for o = 1:size(offences, 1)
        failures{end+1} = sprintf('%s:%d: %s', file, offences{o, :});
      end
    end
  end
end

function failures = scanner_self_test(folder)
  failures = {};
  files = dir(fullfile(folder, '*.m'));
  original = fileread(fullfile(folder, files(1).name));
  scratch = tempname();
  mkdir(scratch);
  copy = fullfile(scratch, files(1).name);
  planted = {'x = 1;  # a comment', 'if x != 2', 'y = !x;', 'x++;', 'x--;', 'x += 1;', 'x -= 1;', ...
             'x *= 2;', 'x /= 2;', 'x ^= 2;', 'y = x ** 2;', 's = "text";', 'y = [1, 2, ... % fine', ...
             'y = x + \', 'endfunction', 'endif', 'endwhile', 'endfor', 'endswitch', 'end_try_catch', ...
             'unwind_protect', 'printf(''%d'', x);', 'puts(''x'');', 'y = f(x){1};', 'y = f(x)(2);'};
  expected = [true(1, 12), false, true(1, 12)];
  lines = numel(strfind(original, char(10))) + 1;
  for p = 1:numel(planted)
    write_file(copy, [original, char(10), planted{p}, char(10)]);
    offences = octave_only(fileread(copy));
    flagged = ~isempty(offences) && any([offences{:, 1}] == lines + 1);
    if flagged ~= expected(p) || size(offences, 1) > expected(p)
      failures{end+1} = sprintf('the scanner %s "%s" in a scratch copy of %s', ...
                                ternary(flagged, 'flags', 'misses'), planted{p}, files(1).name);
    end
  end
  delete(copy);
  rmdir(scratch);
  clean = {'a = b'';  % it''s a # comment with != in it', 's = ''a # b != c "d"'';', 'x = y.'' * z'';', ...
           'fprintf(''%d\n'', x ~= 1);', 'c = {''a'', ''b''};  d = [c{:}]'';', 'x = [a'' b'' ''c''];', ...
           '%{', 'x = 1;  # inside a block comment', '%}', 'y = x(end) - 1;  z = -x; w = x >= -1;', 'v = c{2}(3);  u = [f(1) (2)];', ...
           'g = @(x)(x + 1);  h = @(a, b){a, b};'};
  offences = octave_only(strjoin(clean, char(10)));
  if ~isempty(offences)
    failures{end+1} = sprintf('the scanner flags MATLAB code: line %d, %s', offences{1, :});
  end
end

% Octave-only syntax in text: one row {line number, what} per offence.
function offences = octave_only(text)
  offences = cell(0, 2);
  lines = regexp(text, '\r?\n', 'split');
  in_block_comment = false;
  words = '\<(endfunction|endif|endwhile|endfor|endswitch|end_try_catch|end_unwind_protect|unwind_protect|unwind_protect_cleanup|printf|puts|fputs|fdisp)\>';
  operators = '(!|\+\+|--|[-+*/^|&]=|\*\*|\\\s*$|\)[({])';
  for n = 1:numel(lines)
    line = lines{n};
    if in_block_comment
      in_block_comment = ~strcmp(strtrim(line), '%}');
      continue;
    end
    if strcmp(strtrim(line), '%{')
      in_block_comment = true;
      continue;
    end
    [code, double_quoted] = code_of(line);
    if double_quoted
      offences(end+1, :) = {n, 'double-quoted string'};
    end
    if any(code == '#')
      offences(end+1, :) = {n, '# comment'};
    end
    % An anonymous function's argument list may be followed by ( or {: @(x)(x + 1).
    found = regexp(regexprep(code, '@\s*\([^()]*\)', '@ '), operators, 'match', 'once');
    if ~isempty(found)
      offences(end+1, :) = {n, ['operator ' strtrim(found)]};
    end
    found = regexp(code, words, 'match', 'once');
    if ~isempty(found)
      offences(end+1, :) = {n, found};
    end
  end
end

% The code of one line: strings blanked, the % comment and ... continuation cut off.
function [code, double_quoted] = code_of(line)
  code = line;
  double_quoted = false;
  i = 1;
  while i <= numel(code)
    c = code(i);
    if c == '%' || (c == '.' && i + 2 <= numel(code) && strcmp(code(i:i+2), '...'))
      code = code(1:i-1);
      return;
    end
    if c == '"' || (c == '''' && ~is_transpose(code, i))
      double_quoted = double_quoted || c == '"';
      close = i + 1;
      while close <= numel(code) && (code(close) ~= c || (close < numel(code) && code(close + 1) == c))
        close = close + 1 + (code(close) == c);
      end
      code(i:min(close, numel(code))) = ' ';
      i = close;
    end
    i = i + 1;
  end
end

% A quote right after a name, a number, a closing bracket, a dot or another transpose
% transposes; anywhere else it opens a string.
function yes = is_transpose(code, i)
  yes = i > 1 && any(code(i - 1) == ['a':'z', 'A':'Z', '0':'9', '_)]}.''']);
end

function write_file(file, text)
  fid = fopen(file, 'w');
  fwrite(fid, text);
  fclose(fid);
end

function text = ternary(condition, yes, no)
  if condition
    text = yes;
  else
    text = no;
  end
end
