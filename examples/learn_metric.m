function [M, test_errors] = learn_metric(figure_dir)
%LEARN_METRIC  Learn a Mahalanobis metric for 3-nearest-neighbour classification of wines.
%   [M, TEST_ERRORS] = LEARN_METRIC splits the wine data 2:1 into training and test samples
%   (fixed seed), learns a 13 x 13 positive semidefinite M on the standardised training
%   features by projected gradient descent on BLOCKDERIVLOSS, and prints the test-set 3-NN
%   error under the Euclidean metric, under standardised features and under the learned M
%   (returned in TEST_ERRORS as fractions, in that order). It then uses TRIPLETDERIVLOSS on
%   a general triplet list, and EUCLIDWEIGHTSLOSS to learn a linear map to two dimensions.
%   LEARN_METRIC(FIGURE_DIR) saves the loss and error curves as learn_metric.png in
%   FIGURE_DIR (default: the current folder) when a graphics toolkit is available.
%
%   The nine plug-ins must be on the path, or built into ../toolbox by build_plugins.
%   Runs unchanged in MATLAB and GNU Octave.

  if nargin < 1
    figure_dir = pwd;
  end
  here = fileparts(mfilename('fullpath'));
  find_plugins(fullfile(fileparts(here), 'toolbox'));

  data = dlmread(fullfile(here, 'data', 'wine.csv'), ',');
  X = data(:, 1:end-1)';  % one sample per column
  y = data(:, end)';
  [train, test] = split_two_to_one(y, 20240917);
  fprintf('wine: %d samples, %d features, %d classes; %d for training, %d for testing\n', ...
          size(X, 2), size(X, 1), numel(unique(y)), numel(train), numel(test));

  % Standardise with the statistics of the training samples alone.
  mu = mean(X(:, train), 2);
  sigma = std(X(:, train), 0, 2);
  Z = bsxfun(@rdivide, bsxfun(@minus, X, mu), sigma);
  Ztr = Z(:, train);  ytr = y(train);
  Zte = Z(:, test);   yte = y(test);
  d = size(Z, 1);

  [M, history, targets] = learn_block_metric(Ztr, ytr);

  err_euclid = knn_error(X(:, train), ytr, X(:, test), yte, eye(d));
  err_standard = knn_error(Ztr, ytr, Zte, yte, eye(d));
  err_learned = knn_error(Ztr, ytr, Zte, yte, M);
  fprintf('\ntest-set 3-NN error (%d samples)\n', numel(test));
  fprintf('  Euclidean, raw features      %5.1f %%\n', 100 * err_euclid);
  fprintf('  Euclidean, standardised      %5.1f %%\n', 100 * err_standard);
  fprintf('  learned M, standardised      %5.1f %%\n', 100 * err_learned);
  test_errors = [err_euclid, err_standard, err_learned];

  show_general_triplets(Ztr, ytr, M);
  A = learn_linear_map(Ztr, ytr, Zte, yte, targets);

  save_curves(history, figure_dir, A * Zte, yte);
end

% Learns M by projected gradient descent on the block triplet loss: 3 target neighbours of
% the same class per point, chosen once under the starting metric, and for each of them the
% anchor's 10 nearest other-class points, refreshed under the current M every few steps.
function [M, history, targets] = learn_block_metric(Z, y)
  iterations = 60;
  refresh_every = 5;
  d = size(Z, 1);
  M = eye(d);
  targets = nearest_of_class(Z, y, M, 'same', 3);
  T = block_table(targets, nearest_of_class(Z, y, M, 'other', 10));
  [G, L] = blockderivloss(Z, T, M);
  step = 1 / norm(reshape(G, d, d));
  history = zeros(iterations + 1, 3);  % iteration, loss, training error
  history(1, :) = [0, L, knn_error(Z, y, Z, y, M)];
  fprintf('\nlearning M with blockderivloss on %d triplets (3 targets x 10 impostors per sample)\n', size(T, 2));
  fprintf(' iter      loss      step   train 3-NN error\n');
  fprintf('%5d  %8.5f  %8.2e   %5.1f %%\n', 0, L, step, 100 * history(1, 3));
  for it = 1:iterations
    candidate = project_psd(M - step * reshape(G, d, d));
    [G_candidate, L_candidate] = blockderivloss(Z, T, candidate);
    if L_candidate < L
      M = candidate;  G = G_candidate;  L = L_candidate;
      step = 1.2 * step;
    else
      step = step / 2;
    end
    if mod(it, refresh_every) == 0
      T = block_table(targets, nearest_of_class(Z, y, M, 'other', 10));
      [G, L] = blockderivloss(Z, T, M);
    end
    train_error = knn_error(Z, y, Z, y, M);
    history(it + 1, :) = [it, L, train_error];
    fprintf('%5d  %8.5f  %8.2e   %5.1f %%\n', it, L, step, 100 * train_error);
  end
end

% tripletderivloss takes any list of triplets: here random (anchor, same-class target,
% other-class impostor) triples of the training samples.
function show_general_triplets(Z, y, M)
  K = 2000;
  r = lcg_stream(7, 3 * K);
  T = zeros(3, K);
  for t = 1:K
    i = 1 + floor(r(3*t - 2) * numel(y));
    same = find(y == y(i));
    other = find(y ~= y(i));
    T(:, t) = [i; same(1 + floor(r(3*t - 1) * numel(same))); other(1 + floor(r(3*t) * numel(other)))];
  end
  d = size(Z, 1);
  [~, L_standard] = tripletderivloss(Z, T, eye(d));
  [G, L_learned] = tripletderivloss(Z, T, M);
  step = 0.5 / norm(reshape(G, d, d));
  L_step = tripletloss(Z, T, project_psd(M - step * reshape(G, d, d)));
  fprintf('\ngeneral triplets (tripletderivloss): %d random triplets of the training samples\n', K);
  fprintf('  loss %.4f under standardised features, %.4f under the learned M, %.4f one gradient step further\n', ...
          L_standard, L_learned, L_step);
end

% euclidweightsloss gives per-triplet weights W; with Y = A*Z they make the gradient of the
% loss with respect to the map A: (A/K) * sum_t W(t) * (u*u' - w*w').
function A = learn_linear_map(Ztr, ytr, Zte, yte, targets)
  iterations = 40;
  [V, E] = eig(cov(Ztr'));
  [~, order] = sort(diag(E), 'descend');
  A = V(:, order(1:2))';  % start from the two leading principal axes
  start_error = knn_error(A * Ztr, ytr, A * Zte, yte, eye(2));
  T = block_table(targets, nearest_of_class(A * Ztr, ytr, eye(2), 'other', 10));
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
      T = block_table(targets, nearest_of_class(A * Ztr, ytr, eye(2), 'other', 10));
      [W, L] = euclidweightsloss(A * Ztr, T);
    end
  end
  fprintf('\nlinear map to 2-D (euclidweightsloss): loss %.4f after %d steps\n', L, iterations);
  fprintf('  test-set 3-NN error %5.1f %% in the learned plane, %5.1f %% in the principal plane\n', ...
          100 * knn_error(A * Ztr, ytr, A * Zte, yte, eye(2)), 100 * start_error);
end

% The block triplet table: 30 columns per point, group a holding target targets(a, p) in
% row 2 and the impostors in row 3; row 1 holds the anchor (not read by the plug-ins).
function T = block_table(targets, impostors)
  N = size(targets, 2);
  anchors = repmat(1:N, 30, 1);
  target_rows = kron(targets, ones(10, 1));
  impostor_rows = repmat(impostors, 3, 1);
  T = [anchors(:)'; target_rows(:)'; impostor_rows(:)'];
end

% For every point (column of Z), its k nearest other points of the same or of another
% class under M, nearest first: a k x N table of point numbers, from colsmallest.
function nearest = nearest_of_class(Z, y, M, which_class, k)
  D = squared_distances(Z, Z, M);
  same = bsxfun(@eq, y', y);
  if strcmp(which_class, 'same')
    D(~same) = Inf;
    D(1:size(D, 1) + 1:end) = Inf;
  else
    D(same) = Inf;
  end
  [~, nearest] = colsmallest(D, k);
end

% Fraction of query points whose 3 nearest reference points under M vote for another class
% (the nearest one decides a three-way tie). Queries that are the reference set itself are
% scored leave-one-out.
function err = knn_error(Zref, yref, Zq, yq, M)
  D = squared_distances(Zref, Zq, M);
  if isequal(Zref, Zq)
    D(1:size(D, 1) + 1:end) = Inf;
  end
  [~, nn] = colsmallest(D, 3);
  votes = reshape(yref(nn), size(nn));
  predicted = votes(1, :);
  pair = votes(2, :) == votes(3, :);
  predicted(pair) = votes(2, pair);
  err = mean(predicted ~= yq);
end

% D(i, j) = (a_i - b_j)' * M * (a_i - b_j) for the columns a_i of A and b_j of B.
function D = squared_distances(A, B, M)
  D = bsxfun(@plus, sum(A .* (M * A), 1)', sum(B .* (M * B), 1)) - 2 * (A' * M * B);
end

function M = project_psd(M)
  [V, E] = eig((M + M') / 2);
  M = V * diag(max(diag(E), 0)) * V';
  M = (M + M') / 2;
end

% Every third sample of each class, taken in a shuffled order, is a test sample. The shuffle
% has its own generator, so that MATLAB and Octave draw the same split.
function [train, test] = split_two_to_one(y, seed)
  key = lcg_stream(seed, numel(y));
  is_test = false(size(y));
  for c = unique(y)
    members = find(y == c);
    [~, order] = sort(key(members));
    is_test(members(order(3:3:end))) = true;
  end
  train = find(~is_test);
  test = find(is_test);
end

% n numbers in (0, 1) from the minimal standard generator (exact in double arithmetic).
function r = lcg_stream(seed, n)
  r = zeros(1, n);
  state = seed;
  for i = 1:n
    state = mod(16807 * state, 2147483647);
    r(i) = state / 2147483647;
  end
end

function find_plugins(toolbox_dir)
  if exist('blockderivloss', 'file') == 3
    return;
  end
  addpath(toolbox_dir);
  if exist('blockderivloss', 'file') ~= 3
    error('learn_metric: the plug-ins are not built; run build_plugins in %s first', toolbox_dir);
  end
end

% The loss and error curves, and the test samples in the learned plane, as a PNG.
function save_curves(history, figure_dir, Y, labels)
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
    subplot(1, 3, 1);
    semilogy(history(:, 1), history(:, 2), 'b-');
    xlabel('iteration');  ylabel('block triplet loss');  title('loss');
    subplot(1, 3, 2);
    plot(history(:, 1), 100 * history(:, 3), 'r-');
    xlabel('iteration');  ylabel('training 3-NN error (%)');  title('training error');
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
