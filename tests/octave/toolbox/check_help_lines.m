function failures = check_help_lines(toolbox_dir)
  % Every function's help opens with the H1 line "NAME  One-line summary." that lookfor,
  % Contents and doc read, and Octave's lookfor takes exactly that line as the summary; it
  % ends with a "See also" line whose names all exist. Contents.m opens with the toolbox's
  % name and the "Version X.Y.Z DD-MMM-YYYY" line that MATLAB's ver reads. No line of any
  % help block, Contents.m as built included, is wider than 80 columns or holds a tab: help
  % prints them as they stand, and an 80-column terminal would break them.
  addpath(toolbox_dir, '-end');  % build_plugins: the plug-ins resolve to their builds first
  failures = {};
  files = dir(fullfile(toolbox_dir, '*.m'));
  for file = [fullfile(toolbox_dir, {files.name}), {which('Contents')}]
    [width, line] = widest_help_line(file{1});
    if width > 80
      failures{end+1} = sprintf('%s: a help line of %d columns: %s', file{1}, width, line);
    end
  end
  for i = 1:numel(files)
    [~, name] = fileparts(files(i).name);
    lines = help_block(fullfile(toolbox_dir, files(i).name));
    h1 = regexp(lines{1}, ['^' upper(name) '  ([A-Z0-9].*\.)$'], 'tokens', 'once');
    if isempty(h1)
      failures{end+1} = sprintf('%s: the first help line is not "%s  Summary.": %s', name, upper(name), lines{1});
      continue;
    end
    summary = strtrim(get_first_help_sentence(name, 1000));
    if ~strcmp(summary, lines{1})
      failures{end+1} = sprintf('%s: lookfor reads the summary "%s"', name, summary);
    end
    tail = strjoin(lines(find(strncmp(lines, 'See also ', 9), 1, 'last'):end), ' ');
    if isempty(tail) || ~strcmp(tail(end), '.')
      failures{end+1} = sprintf('%s: the help does not end with a See also line', name);
      continue;
    end
    named = strtrim(strsplit(tail(10:end-1), ','));
    for n = 1:numel(named)
      % Function names in lower case; Contents as its file is named.
      if ~any(exist(lower(named{n})) == [2 3]) && ~any(exist([named{n}(1) lower(named{n}(2:end))]) == [2 3])
        failures{end+1} = sprintf('%s: See also names %s, which does not exist', name, named{n});
      end
    end
  end

  contents = strsplit(fileread(which('Contents')), "\n");
  if ~strncmp(contents{1}, '% tripletmex', 12) || isempty(regexp(contents{2}, '^% Version \d+\.\d+\.\d+ \d\d-[A-Z][a-z][a-z]-\d{4}$', 'once'))
    failures{end+1} = sprintf('Contents.m opens with "%s" and "%s"', contents{1}, contents{2});
  end
end

% The widest line of the help block of FILE (its first run of comment lines, as they stand),
% a tab counting as wider than any line.
function [width, line] = widest_help_line(file)
  lines = strsplit(fileread(file), "\n");
  first = find(strncmp(lines, '%', 1), 1);
  last = first - 1 + find(~strncmp(lines(first:end), '%', 1), 1) - 1;
  if isempty(last)
    last = numel(lines);
  end
  widths = cellfun(@numel, lines(first:last));
  widths(~cellfun(@isempty, strfind(lines(first:last), "\t"))) = Inf;
  [width, at] = max(widths);
  line = lines{first - 1 + at};
end
