function failures = check_worked_example(examples_dir, figure_dir)
  % The worked example on the bundled wine data reaches its figure: a test-set 3-NN error of
  % 5 % or less under the learned metric, below the Euclidean one on raw features. It draws
  % its two figures as PNG images of their stated sizes.
  addpath(examples_dir);
  if ~exist(figure_dir, 'dir')
    mkdir(figure_dir);
  end
  names = {'learning_curve.png', 'wine_map.png'};
  for i = 1:numel(names)
    if exist(fullfile(figure_dir, names{i}), 'file')
      delete(fullfile(figure_dir, names{i}));
    end
  end
  [M, errors, ~, files] = learn_metric(figure_dir);
  failures = {};
  sizes = {[800 600], [1000 450]};
  if ~isequal(files, fullfile(figure_dir, names))
    failures{end+1} = sprintf('the figures drawn are %s', strjoin(files, ', '));
  else
    for i = 1:numel(names)
      [width_height, problem] = png_size(files{i});
      if ~isempty(problem)
        failures{end+1} = sprintf('%s: %s', names{i}, problem);
      elseif ~isequal(width_height, sizes{i})
        failures{end+1} = sprintf('%s is %d x %d pixels, not %d x %d', names{i}, width_height, sizes{i});
      end
    end
  end
  if errors(3) > 0.05 || errors(3) >= errors(1)
    failures{end+1} = sprintf('test errors %s: the learned metric must reach 5 %% or less', mat2str(errors, 3));
  end
  % The projection leaves M of lower rank: eig returns its zero eigenvalues within rounding.
  if min(eig((M + M') / 2)) < -1e-12 * norm(M) || ~isequal(M, M')
    failures{end+1} = 'the learned M is not symmetric positive semidefinite';
  end
end

% The width and height in a PNG file's header: the signature, then the IHDR chunk.
function [width_height, problem] = png_size(file)
  width_height = [];
  problem = '';
  fid = fopen(file, 'r', 'ieee-be');
  if fid < 0
    problem = 'missing';
    return;
  end
  header = fread(fid, 16, 'uint8')';
  dims = fread(fid, 2, 'uint32')';
  fclose(fid);
  if numel(header) < 16 || numel(dims) < 2 || ~isequal(header(1:8), [137 80 78 71 13 10 26 10]) ...
      || ~isequal(char(header(13:16)), 'IHDR')
    problem = 'not a PNG image';
    return;
  end
  width_height = dims;
end
