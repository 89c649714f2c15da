function [Xtrain, ytrain, Xtest, ytest] = fashion_mnist_data(data_dir, cache_dir, dims)
%FASHION_MNIST_DATA  Fashion-MNIST images reduced to their leading principal components.
%
%   [Xtrain, ytrain, Xtest, ytest] = FASHION_MNIST_DATA(data_dir, cache_dir) reads the four
%   IDX files of Fashion-MNIST from data_dir, each plain or gzipped (NAME.gz):
%     train-images-idx3-ubyte, train-labels-idx1-ubyte   60 000 training images and labels
%     t10k-images-idx3-ubyte,  t10k-labels-idx1-ubyte    10 000 test images and labels
%   (Debian's dataset-fashion-mnist installs them gzipped in /usr/share/datasets/fashion-mnist)
%   and returns the images as 64 x 60000 and 64 x 10000 doubles, one image per column, with
%   their labels 0 .. 9 as 1 x N doubles. FASHION_MNIST_DATA(data_dir, cache_dir, dims) keeps
%   dims components instead of 64.
%
%   Preprocessing: each pixel p = 0 .. 255 becomes p / 255, in [0, 1]; the images x (784 x 1)
%   become X = V' * (x - mu), with mu the mean of the 60 000 training images and V the dims
%   eigenvectors of largest eigenvalue of their 784 x 784 covariance (EIG; each eigenvector
%   signed so that its entry of largest magnitude is positive). The test images enter neither
%   mu nor V. The validation images that FIT_VALIDATION holds out of the training images do
%   enter them (without their labels), alike for every design it compares.
%
%   The result is kept in cache_dir/fashion_mnist_pcaDIMS.mat (created with cache_dir where
%   missing; about 36 MB for 64), which later calls load instead; delete it to compute it again.
%   One line says which happened and the share of the variance the 64 components keep.
%
%   Memory: the images are read as uint8 (47 MB) and converted to double 10 000 at a time.
%
%   See also FASHION_MNIST, FIT_VALIDATION.

  if nargin < 3
    dims = 64;
  end
  cache_file = fullfile(cache_dir, sprintf('fashion_mnist_pca%d.mat', dims));
  if exist(cache_file, 'file') == 2
    cached = load(cache_file);
    Xtrain = cached.Xtrain;  ytrain = cached.ytrain;
    Xtest = cached.Xtest;  ytest = cached.ytest;
    fprintf('data: %s (PCA-%d keeps %.1f %% of the training variance)\n', cache_file, dims, ...
            100 * cached.variance_kept);
    return;
  end

  started = tic;
  images = read_idx(data_dir, 'train-images-idx3-ubyte', 3);
  ytrain = double(read_idx(data_dir, 'train-labels-idx1-ubyte', 1));
  test_images = read_idx(data_dir, 't10k-images-idx3-ubyte', 3);
  ytest = double(read_idx(data_dir, 't10k-labels-idx1-ubyte', 1));
  if size(images, 2) ~= numel(ytrain) || size(test_images, 2) ~= numel(ytest) || ...
     size(images, 1) ~= size(test_images, 1)
    error('fashion_mnist_data: the image and label files in %s do not match', data_dir);
  end

  [mu, C] = mean_and_covariance(images);
  [V, E] = eig((C + C') / 2);
  [eigenvalues, order] = sort(diag(E), 'descend');
  V = V(:, order(1:dims));
  [~, largest] = max(abs(V), [], 1);
  V = bsxfun(@times, V, sign(V(largest + size(V, 1) * (0:dims - 1))));
  variance_kept = sum(eigenvalues(1:dims)) / sum(eigenvalues);

  Xtrain = projected(images, mu, V);
  Xtest = projected(test_images, mu, V);
  if exist(cache_dir, 'dir') ~= 7
    mkdir(cache_dir);
  end
  % Saved under another name first, so an interrupted run leaves no half-written cache.
  partial = [cache_file '.partial'];
  save(partial, 'Xtrain', 'ytrain', 'Xtest', 'ytest', 'variance_kept', '-v6');
  movefile(partial, cache_file);
  fprintf('data: read %s, PCA-%d in %.1f s (keeps %.1f %% of the training variance), cached in %s\n', ...
          data_dir, dims, toc(started), 100 * variance_kept, cache_file);
end

% The items of one IDX file of unsigned bytes, one item per column: n items of rows x columns
% pixels (dims 3) or n labels (dims 1). A gzipped file is unpacked into a temporary folder.
function A = read_idx(data_dir, name, dims)
  file = fullfile(data_dir, name);
  scratch = '';
  if exist(file, 'file') ~= 2
    if exist([file '.gz'], 'file') ~= 2
      error('fashion_mnist_data: neither %s nor %s.gz exists', file, file);
    end
    scratch = tempname();
    mkdir(scratch);
    unpacked = gunzip([file '.gz'], scratch);
    file = unpacked{1};
  end
  fid = fopen(file, 'r', 'ieee-be');
  if fid < 0
    error('fashion_mnist_data: cannot open %s', file);
  end
  % The magic number: two zero bytes, the type (8: unsigned byte), the count of dimensions.
  magic = fread(fid, 4, 'uint8')';
  if ~isequal(magic, [0 0 8 dims])
    fclose(fid);
    error('fashion_mnist_data: %s is not an IDX file of unsigned bytes in %d dimensions', file, dims);
  end
  sizes = fread(fid, dims, 'int32')';
  item = prod(sizes(2:end));
  [A, count] = fread(fid, [item, sizes(1)], 'uint8=>uint8');
  fclose(fid);
  if ~isempty(scratch)
    delete(file);
    rmdir(scratch);
  end
  if count ~= item * sizes(1)
    error('fashion_mnist_data: %s holds %d of its %d bytes', file, count, item * sizes(1));
  end
end

% Mean and covariance (normalised by n - 1) of the scaled images, 10 000 columns at a time.
function [mu, C] = mean_and_covariance(images)
  [p, n] = size(images);
  mu = zeros(p, 1);
  for first = 1:10000:n
    mu = mu + sum(scaled(images, first), 2);
  end
  mu = mu / n;
  C = zeros(p);
  for first = 1:10000:n
    B = bsxfun(@minus, scaled(images, first), mu);
    C = C + B * B';
  end
  C = C / (n - 1);
end

function X = projected(images, mu, V)
  n = size(images, 2);
  X = zeros(size(V, 2), n);
  for first = 1:10000:n
    last = min(first + 9999, n);
    X(:, first:last) = V' * bsxfun(@minus, scaled(images, first), mu);
  end
end

% Columns first .. first + 9999 (or to the end) as doubles in [0, 1].
function B = scaled(images, first)
  B = double(images(:, first:min(first + 9999, size(images, 2)))) / 255;
end
