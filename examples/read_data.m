function [X, y] = read_data(examples_dir, name)
%READ_DATA  A bundled data set: one sample per column, and the labels as a row.
%   [X, Y] = READ_DATA(EXAMPLES_DIR, NAME) reads EXAMPLES_DIR/data/NAME.csv, whose rows are
%   samples with their label last.
  data = dlmread(fullfile(examples_dir, 'data', [name '.csv']), ',');
  X = data(:, 1:end-1)';
  y = data(:, end)';
end
