function results = fashion_mnist(data_dir, cache_dir)
%FASHION_MNIST  Fashion-MNIST benchmark of LEARNMETRIC: 3-NN test errors and the cost of a fit.
%
%   FASHION_MNIST(data_dir, cache_dir) loads Fashion-MNIST reduced to 64 principal components
%   (FASHION_MNIST_DATA: pixels scaled to [0, 1], PCA fitted on the 60 000 training images,
%   cached in cache_dir) and, for the first 10 000 training images and then for all 60 000,
%   and then reduced to 164 components for all 60 000, prints the 3-NN error on the 10 000
%   test images,
%     knnerror(Xtrain, ytrain, Xtest, ytest, M, 3),
%   under the Euclidean metric eye(64), the standardised features diag(1 ./ var(Xtrain, 0, 2)),
%   M = learnmetric(Xtrain, ytrain) with its default options, M fitted to the block table's
%   triplets, learnmetric(Xtrain, ytrain, 'Objective', 'triplets'), and the model of a metric
%   per cluster, learnmetric(Xtrain, ytrain, 'Clusters', 8), one table row each. The rows of the
%   learned metrics give the fit's time (info.time, and the wall time around the call), its
%   iterations and why it stopped, the start it chose, and the peak memory of the process
%   beyond what it held before the fit (MEASURED_FIT in bench/private: VmHWM, reset first,
%   less VmRSS before the call). The rows are printed as they are measured. Last, the wall
%   time of blocktable(Xtrain, ytrain, eye(64)) on all 60 000 images, the best of 3 calls.
%   results = FASHION_MNIST(...) also returns, per training size, a struct with the size, the
%   five errors (fractions: Euclidean, standardised, learned, clusters, triplets) and the
%   single metric's fit.
%
%   The plug-ins and the toolbox must be on the path (addpath('out/octave') after make).
%   scripts/fashion-mnist (make bench-fit) runs this with a header naming the machine.
%   Designs are compared on validation folds of the training images (FIT_VALIDATION), never
%   on these test errors.
%
%   See also FIT_VALIDATION, FASHION_MNIST_DATA, LEARNMETRIC, KNNERROR.

  [Xtrain, ytrain, Xtest, ytest] = fashion_mnist_data(data_dir, cache_dir);
  [Xtrain164, ~, Xtest164] = fashion_mnist_data(data_dir, cache_dir, 164);
  result_header('training images, PCA', '3-NN test error');
  sizes = [10000, size(Xtrain, 2), size(Xtrain, 2)];
  results = struct('size', {}, 'dims', {}, 'errors', {}, 'fit', {});
  for s = 1:numel(sizes)
    n = sizes(s);
    if s == 3
      [Xtrain, Xtest] = deal(Xtrain164, Xtest164);
    end
    X = Xtrain(:, 1:n);
    y = ytrain(1:n);
    first = sprintf('%s, %d', grouped_count(n), size(X, 1));
    errors = zeros(1, 5);
    errors(1) = knnerror(X, y, Xtest, ytest, eye(size(X, 1)), 3);
    result_row(first, sprintf('Euclidean, eye(%d)', size(X, 1)), errors(1), numel(ytest), []);
    errors(2) = knnerror(X, y, Xtest, ytest, standardised_metric(X), 3);
    result_row(first, 'standardised, diag(1./var(Xtrain,0,2))', errors(2), numel(ytest), []);
    fit = measured_fit(X, y, {});
    errors(3) = knnerror(X, y, Xtest, ytest, fit.M, 3);
    result_row(first, 'learned, learnmetric(Xtrain, ytrain)', errors(3), numel(ytest), fit);
    triplets = measured_fit(X, y, {'Objective', 'triplets'});
    errors(5) = knnerror(X, y, Xtest, ytest, triplets.M, 3);
    result_row(first, 'the triplets, learnmetric(..., ''Objective'', ''triplets'')', errors(5), numel(ytest), ...
               triplets);
    clustered = measured_fit(X, y, {'Clusters', 8});
    errors(4) = knnerror(X, y, Xtest, ytest, clustered.M, 3);
    result_row(first, 'a metric per cluster, learnmetric(..., ''Clusters'', 8)', errors(4), numel(ytest), clustered);
    results(s) = struct('size', n, 'dims', size(X, 1), 'errors', errors, 'fit', fit);
  end
  [Xtrain, ~] = fashion_mnist_data(data_dir, cache_dir);
  wall = inf;
  for r = 1:3
    started = tic;
    blocktable(Xtrain, ytrain, eye(size(Xtrain, 1)));
    wall = min(wall, toc(started));
  end
  fprintf('\nblocktable(Xtrain, ytrain, eye(%d)) on all %s training images: %.2f s (best of 3)\n', ...
          size(Xtrain, 1), grouped_count(size(Xtrain, 2)), wall);
end
