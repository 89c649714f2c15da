function lines = help_block(file)
  % The help block of a file: its first run of comment lines, without the % and the blanks at
  % either end, empty lines dropped.
  lines = strsplit(fileread(file), "\n");
  first = find(strncmp(lines, '%', 1), 1);
  last = first - 1 + find(~strncmp(lines(first:end), '%', 1), 1) - 1;
  if isempty(last) || last < first
    last = numel(lines);
  end
  lines = strtrim(regexprep(lines(first:last), '^%', ''));
  lines = lines(~cellfun(@isempty, lines));
end
