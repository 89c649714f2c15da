function [M, test_errors, digit_errors, files] = learn_metric(figure_dir)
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
%   LEARN_METRIC(FIGURE_DIR) draws two figures into FIGURE_DIR (default: the current
%   folder) as PNG images and prints their paths: learning_curve.png, the objective, the
%   loss and the test error of the wine metric per iteration (the test error recorded by
%   LEARNMETRIC's 'Monitor' option), and wine_map.png, the test wines in the principal plane
%   beside the 2-D map learned with EUCLIDWEIGHTSLOSS. [M, TEST_ERRORS, DIGIT_ERRORS, FILES]
%   = LEARN_METRIC(...) also returns the two paths; without a graphics toolkit FILES is
%   empty and the example says so.
%
%   The nine plug-ins must be on the path, or beside examples/: built into ../toolbox by
%   build_plugins in the source tree, or the unpacked binary archive's own folder; in the
%   GNU Octave package (doc/examples), pkg load tripletmex puts them on the path.
%   Runs unchanged in MATLAB and GNU Octave.

  if nargin < 1
    figure_dir = pwd;
  end
  here = fileparts(mfilename('fullpath'));
  find_toolbox(fileparts(here));

  [X, y] = read_data(here, 'wine');
  [train, test] = split_two_to_one(y, 20240917);
  fprintf('wine: %d samples, %d features, %d classes; %d for training, %d for testing\n', ...
          size(X, 2), size(X, 1), numel(unique(y)), numel(train), numel(test));
  % The raw features go in: learnmetric itself finds that the standardised ones start better.
  fprintf('\nM = learnmetric(X, labels) on the raw training features\n');
  % The monitor records the test error of every iterate, for the learning curve.
  test_error = @(M) knnerror(X(:, train), y(train), X(:, test), y(test), M, 3);
  [M, info] = learnmetric(X(:, train), y(train), 'Display', 'iter', 'Monitor', test_error);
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
  [~, targets] = blocktable(Z(:, train), y(train), eye(size(Z, 1)));
  [A, A0, map_errors] = learn_linear_map(Z(:, train), y(train), Z(:, test), y(test), targets);

  % The same kind of map from learnmetric itself: M = L' * L of rank 2, and L * X the plane.
  [~, plane_info] = learnmetric(X(:, train), y(train), 'Rank', 2);
  L = plane_info.L;
  fprintf('\n2-D embedding by learnmetric(X, labels, ''Rank'', 2), Z = info.L * X\n');
  fprintf('  test-set 3-NN error %5.1f %% in its plane\n', ...
          100 * knnerror(L * X(:, train), y(train), L * X(:, test), y(test), eye(2), 3));

  % A fit from relative comparisons alone: triplets of the training wines whose anchor and
  % target share a label and whose impostor does not, as a person might state them.
  T = comparisons(y(train), 3000);
  M_triplets = learnmetric(X(:, train), T);
  fprintf('\nlearnmetric(X, T) from %d triplets alone (no labels)\n', size(T, 2));
  fprintf('  test-set 3-NN error %5.1f %% under its M\n', ...
          100 * knnerror(X(:, train), y(train), X(:, test), y(test), M_triplets, 3));

  files = {};
  if can_draw()
    files = {draw_learning_curve(fullfile(figure_dir, 'learning_curve.png'), info, test_errors, numel(train), numel(test)), ...
             draw_maps(fullfile(figure_dir, 'wine_map.png'), A0 * Z(:, test), A * Z(:, test), y(test), map_errors)};
    fprintf('\nfigures:\n');
    fprintf('  %s\n', files{:});
  end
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

% K triplets (anchor, target, impostor) of the points with labels y: anchor and target of one
% label, the impostor of another, drawn by the example's own random stream.
function T = comparisons(y, K)
  n = numel(y);
  r = ceil(n * lcg_stream(7, 30 * K));
  T = zeros(3, 0);
  for c = 1:3:numel(r) - 2
    a = r(c);  j = r(c + 1);  l = r(c + 2);
    if a ~= j && y(a) == y(j) && y(l) ~= y(a)
      T(:, end + 1) = [a; j; l];
    end
    if size(T, 2) == K
      break;
    end
  end
end

% euclidweightsloss gives per-triplet weights W; with Y = A*Z they make the gradient of the
% loss with respect to the map A: (A/K) * sum_t W(t) * (u*u' - w*w'). The targets stay those
% of the standardised features; blocktable finds the impostors in the current plane.
% A0 is the start, the principal plane; errors the test-set 3-NN errors in A0's and in A's.
function [A, A0, errors] = learn_linear_map(Ztr, ytr, Zte, yte, targets)
  iterations = 40;
  [V, E] = eig(cov(Ztr'));
  [~, order] = sort(diag(E), 'descend');
  A0 = V(:, order(1:2))';  % start from the two leading principal axes
  A = A0;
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
  errors = [start_error, knnerror(A * Ztr, ytr, A * Zte, yte, eye(2), 3)];
  fprintf('  test-set 3-NN error %5.1f %% in the learned plane, %5.1f %% in the principal plane\n', ...
          100 * errors(2), 100 * errors(1));
end

function M = project_psd(M)
  [V, E] = eig((M + M') / 2);
  M = V * diag(max(diag(E), 0)) * V';
  M = (M + M') / 2;
end

% The toolbox beside examples/: toolbox/ in the source tree, the folder itself in the binary
% archive.
function find_toolbox(parent)
  if exist('blockderivloss', 'file') == 3 && exist('learnmetric', 'file') == 2
    return;
  end
  toolbox_dir = fullfile(parent, 'toolbox');
  if exist(fullfile(parent, 'learnmetric.m'), 'file') == 2
    toolbox_dir = parent;
  end
  if exist(fullfile(toolbox_dir, 'learnmetric.m'), 'file') == 2
    addpath(toolbox_dir);
  end
  if exist('blockderivloss', 'file') ~= 3
    if exist(fullfile(toolbox_dir, 'build_plugins.m'), 'file') == 2
      error('learn_metric: the plug-ins are not built; run build_plugins in %s first', toolbox_dir);
    end
    error(['learn_metric: no plug-in for this host on the path or in %s; add the folder that holds ' ...
           'them to the path (the GNU Octave package: pkg load tripletmex)'], toolbox_dir);
  end
end

% Octave without a display prints through gnuplot; MATLAB always can.
function yes = can_draw()
  yes = true;
  if exist('OCTAVE_VERSION', 'builtin') == 0
    return;
  end
  toolkits = available_graphics_toolkits();
  if isempty(toolkits)
    fprintf('\nno graphics toolkit: the figures are not drawn (install gnuplot)\n');
    yes = false;
  elseif ~any(strcmp(graphics_toolkit(), toolkits))
    graphics_toolkit(toolkits{1});
  end
end

% Figures of WIDTH x HEIGHT pixels: the paper size in inches at 100 dots per inch.
function f = new_figure(width, height)
  if exist('OCTAVE_VERSION', 'builtin') ~= 0
    warning('off', 'Octave:gnuplot-graphics', 'local');
  end
  f = figure('visible', 'off');
  set(f, 'paperunits', 'inches', 'paperposition', [0 0 width height] / 100);
end

function file = save_figure(f, file)
  print(f, file, '-dpng', '-r100');
  close(f);
end

% The wine metric's objective and hinge loss (log scale) and its test error, per iteration.
function file = draw_learning_curve(file, info, errors, n_train, n_test)
  f = new_figure(800, 600);
  iterations = 0:info.iterations;
  subplot(2, 1, 1);
  semilogy(iterations, info.objective, 'b.-', iterations, info.loss, 'r.-');
  ylabel('value (log scale)');
  legend('objective f(M)', 'hinge loss (blockloss)');
  title(sprintf('learnmetric on the wine data: %d training samples, %d test samples', n_train, n_test));
  subplot(2, 1, 2);
  last = info.iterations;
  plot(iterations, 100 * info.monitor, 'k.-', [0 last], 100 * errors([1 1]), 'r--', ...
       [0 last], 100 * errors([2 2]), 'b--');
  xlabel('iteration');
  ylabel('test-set 3-NN error (%)');
  legend('learned M', 'Euclidean, raw features', 'Euclidean, standardised');
  axis([0, max(last, 1), 0, 5 * ceil(20 * max([info.monitor, errors]) + 0.01)]);
  title('test error of each iterate');
  file = save_figure(f, file);
end

% The test wines in the principal plane and in the plane learned with euclidweightsloss.
function file = draw_maps(file, Y0, Y, labels, errors)
  f = new_figure(1000, 450);
  planes = {Y0, Y};
  names = {'principal plane of the standardised wines', 'plane learned with euclidweightsloss'};
  markers = {'bo', 'rs', 'g^'};
  classes = unique(labels);
  for k = 1:2
    subplot(1, 2, k);
    hold on;
    for c = 1:numel(classes)
      P = planes{k}(:, labels == classes(c));
      plot(P(1, :), P(2, :), markers{1 + mod(c - 1, 3)});
    end
    hold off;
    xlabel('first coordinate');
    ylabel('second coordinate');
    legend(arrayfun(@(c) sprintf('class %d', c), classes, 'UniformOutput', false), 'location', 'northwest');
    title(sprintf('%s: 3-NN error %.1f %%', names{k}, 100 * errors(k)));
  end
  file = save_figure(f, file);
end
