function failures = check_learn_metric(examples_dir, figure_dir)
  % The worked example on the bundled wine data reaches its figure: a test-set 3-NN error of
  % 5 % or less under the learned metric, below the Euclidean one on raw features.
  addpath(examples_dir);
  if ~exist(figure_dir, 'dir')
    mkdir(figure_dir);
  end
  [M, errors] = learn_metric(figure_dir);
  failures = {};
  if errors(3) > 0.05 || errors(3) >= errors(1)
    failures{end+1} = sprintf('test errors %s: the learned metric must reach 5 %% or less', mat2str(errors, 3));
  end
  % The projection leaves M of lower rank: eig returns its zero eigenvalues within rounding.
  if min(eig((M + M') / 2)) < -1e-12 * norm(M) || ~isequal(M, M')
    failures{end+1} = 'the learned M is not symmetric positive semidefinite';
  end
end
