function [M, test_errors, digit_errors] = learn_metric(figure_dir)
%LEARN_METRIC  Learn Mahalanobis metrics for 3-NN classification of wines and digits.
%   [M, TEST_ERRORS, DIGIT_ERRORS] = LEARN_METRIC splits the wine data 2:1 into training and
%   test samples (fixed seed), learns a 13 x 13 positive semidefinite M on the raw training
%   features with LEARNMETRIC, printing one line per iteration, and prints the test-set 3-NN
%   error (KNNERROR) under the Euclidean metric, under standardised features and under the
%   learned M (returned in TEST_ERRORS as fractions, in that order). It does the same on the
%   handwritten digits (64 pixel counts, about 1200 training images), with the time the
%   whole LEARNMETRIC call took (DIGIT_ERRORS). It then uses TRIPLETDERIVLOSS on a general
%   triplet list, and EUCLIDWEIGHTSLOSS on tables from BLOCKTABLE to learn a linear map of
%   the wines to two dimensions.
%   LEARN_METRIC(FIGURE_DIR) saves the solver's curves and the learned map as
%   learn_metric.png in FIGURE_DIR (default: the current folder) when a graphics toolkit is
%   available.
%
%   The nine plug-ins must be on the path, or built into ../toolbox by build_plugins.
%   Runs unchanged in MATLAB and GNU Octave.

  if nargin < 1
    figure_dir = pwd;
  end
  here = fileparts(mfilename('fullpath'));
  find_toolbox(fullfile(fileparts(here), 'toolbox'));

  [X, y] = read_data(here, 'wine');
  [train, test] = split_two_to_one(y, 20240917);
  fprintf('wine: %d samples, %d features, %d classes; %d for training, %d for testing\n', ...
          size(X, 2), size(X, 1), numel(unique(y)), numel(train), numel(test));
  % The raw features go in: learnmetric itself finds that the standardised ones start better.
  fprintf('\nM = learnmetric(X, labels) on the raw training features\n');
  [M, info] = learnmetric(X(:, train), y(train), 'Display', 'iter');
  test_errors = compare_metrics(X, y, train, test, M);

  [D, labels] = read_data(here, 'digits');
  [digit_train, digit_test] = split_two_to_one(labels, 20240917);
  fprintf('\ndigits: %d images, %d pixels, %d classes; %d for training, %d for testing\n', ...
          size(D, 2), size(D, 1), numel(unique(labels)), numel(digit_train), numel(digit_test));
  [M_digits, digit_info] = learnmetric(D(:, digit_train), labels(digit_train), 'Display', 'final');
  fprintf('  start: %s; the whole learnmetric call took %.2f s\n', digit_info.start, digit_info.time);
  digit_errors = compare_metrics(D, labels, digit_train, digit_test, M_digits);

  % The two plug-in demonstrations below work in standardised coordinates, where the
  % learned metric is M scaled by the standard deviations on both sides.
  mu = mean(X(:, train), 2);
  sigma = std(X(:, train), 0, 2);
  Z = bsxfun(@rdivide, bsxfun(@minus, X, mu), sigma);
  show_general_triplets(Z(:, train), y(train), M .* (sigma * sigma'));
  A = learn_linear_map(Z(:, train), y(train), Z(:, test), y(test), info.targets);

  save_curves(info, figure_dir, A * Z(:, test), y(test));
end

% The test-set 3-NN errors under the Euclidean metric, the standardised features (weights
% 1/variance of the training features, 0 for a constant one) and the learned M.
function errors = compare_metrics(X, y, train, test, M)
  d = size(X, 1);
  variances = var(X(:, train), 0, 2);
  standardised = zeros(d, 1);
  standardised(variances > 0) = 1 ./ variances(variances > 0);
  metrics = {eye(d), diag(standardised), M};
  errors = zeros(1, 3);
  for m = 1:3
    errors(m) = knnerror(X(:, train), y(train), X(:, test), y(test), metrics{m}, 3);
  end
  fprintf('test-set 3-NN error (%d samples)\n', numel(test));
  fprintf('  Euclidean, raw features      %5.1f %%\n', 100 * errors(1));
  fprintf('  Euclidean, standardised      %5.1f %%\n', 100 * errors(2));
  fprintf('  learned M                    %5.1f %%\n', 100 * errors(3));
end

% tripletderivloss takes any list of triplets: here random (anchor, same-class target,
% other-class impostor) triples of the training samples.
function show_general_triplets(Z, y, M)
  K = 2000;
  r = reshape(lcg_stream(7, 3 * K), 3, K);
  T = zeros(3, K);
  T(1, :) = 1 + floor(r(1, :) * numel(y));
  for c = unique(y)
    anchored = find(y(T(1, :)) == c);
    same = find(y == c);
    other = find(y ~= c);
    T(2, anchored) = same(1 + floor(r(2, anchored) * numel(same)));
    T(3, anchored) = other(1 + floor(r(3, anchored) * numel(other)));
  end
  d = size(Z, 1);
  [~, L_standard] = tripletderivloss(Z, T, eye(d));
  [G, L_learned] = tripletderivloss(Z, T, M);
  step = 0.5 / norm(reshape(G, d, d));
  L_step = tripletloss(Z, T, project_psd(M - step * reshape(G, d, d)));
  fprintf('\ngeneral triplets (tripletderivloss): %d random triplets of the training wines\n', K);
  fprintf('  loss %.4f under standardised features, %.4f under the learned M, %.4f one gradient step further\n', ...
          L_standard, L_learned, L_step);
end

% euclidweightsloss gives per-triplet weights W; with Y = A*Z they make the gradient of the
% loss with respect to the map A: (A/K) * sum_t W(t) * (u*u' - w*w'). The targets stay those
% learnmetric chose; blocktable finds the impostors in the current plane.
function A = learn_linear_map(Ztr, ytr, Zte, yte, targets)
  iterations = 40;
  [V, E] = eig(cov(Ztr'));
  [~, order] = sort(diag(E), 'descend');
  A = V(:, order(1:2))';  % start from the two leading principal axes
  start_error = knnerror(A * Ztr, ytr, A * Zte, yte, eye(2), 3);
  T = blocktable(A * Ztr, ytr, eye(2), targets);
  [W, L] = euclidweightsloss(A * Ztr, T);
  step = 0.1;
  for it = 1:iterations
    U = Ztr(:, T(1, :)) - Ztr(:, T(3, :));
    D = Ztr(:, T(1, :)) - Ztr(:, T(2, :));
    S = bsxfun(@times, U, W') * U' - bsxfun(@times, D, W') * D';
    candidate = A - step * (A * S) / size(T, 2);
    [W_candidate, L_candidate] = euclidweightsloss(candidate * Ztr, T);
    if L_candidate < L
      A = candidate;  W = W_candidate;  L = L_candidate;
      step = 1.2 * step;
    else
      step = step / 2;
    end
    if mod(it, 5) == 0
      T = blocktable(A * Ztr, ytr, eye(2), targets);
      [W, L] = euclidweightsloss(A * Ztr, T);
    end
  end
  fprintf('\nlinear map to 2-D (euclidweightsloss): loss %.4f after %d steps\n', L, iterations);
  fprintf('  test-set 3-NN error %5.1f %% in the learned plane, %5.1f %% in the principal plane\n', ...
          100 * knnerror(A * Ztr, ytr, A * Zte, yte, eye(2), 3), 100 * start_error);
end

function M = project_psd(M)
  [V, E] = eig((M + M') / 2);
  M = V * diag(max(diag(E), 0)) * V';
  M = (M + M') / 2;
end

% One sample per column, and the labels as a row.
function [X, y] = read_data(here, name)
  data = dlmread(fullfile(here, 'data', [name '.csv']), ',');
  X = data(:, 1:end-1)';
  y = data(:, end)';
end

function find_toolbox(toolbox_dir)
  if exist('blockderivloss', 'file') == 3 && exist('learnmetric', 'file') == 2
    return;
  end
  addpath(toolbox_dir);
  if exist('blockderivloss', 'file') ~= 3
    error('learn_metric: the plug-ins are not built; run build_plugins in %s first', toolbox_dir);
  end
end

% The solver's objective and steps, and the test samples in the learned plane, as a PNG.
function save_curves(info, figure_dir, Y, labels)
  in_octave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
  if in_octave && isempty(available_graphics_toolkits())
    fprintf('\nno graphics toolkit: the curves are not drawn\n');
    return;
  end
  if in_octave
    warning('off', 'Octave:gnuplot-graphics', 'local');
  end
  file = fullfile(figure_dir, 'learn_metric.png');
  try
    f = figure('visible', 'off');
    set(f, 'paperunits', 'inches', 'paperposition', [0 0 12 4]);
    iterations = 0:info.iterations;
    subplot(1, 3, 1);
    semilogy(iterations, info.objective, 'b-', iterations, info.loss, 'r-');
    xlabel('iteration');  legend('objective', 'hinge loss');  title('learnmetric');
    subplot(1, 3, 2);
    rejected = find(~info.accepted);
    semilogy(1:info.iterations, info.step, 'b-', rejected, info.step(rejected), 'rx');
    xlabel('iteration');  ylabel('step');  title('steps (x: rejected)');
    subplot(1, 3, 3);
    hold on;
    markers = {'bo', 'rs', 'g^'};
    classes = unique(labels);
    for c = 1:numel(classes)
      plot(Y(1, labels == classes(c)), Y(2, labels == classes(c)), markers{1 + mod(c - 1, 3)});
    end
    title('test samples, learned 2-D map');
    print(f, file, '-dpng', '-r80');
    close(f);
    fprintf('\ncurves saved in %s\n', file);
  catch err
    fprintf('\nno figure drawn (%s)\n', err.message);
  end
end
