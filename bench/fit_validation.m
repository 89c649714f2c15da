function results = fit_validation(X, labels, options, validation_count)
%FIT_VALIDATION  Validation 3-NN errors of LEARNMETRIC designs on a hold-out of training data.
%
%   FIT_VALIDATION(X, labels) splits the points X (d x N, one per column; training data only,
%   never a test set) into the points to fit on, the first N - V columns, and the points to
%   validate on, the last V = min(10000, round(N / 5)); it fits M = learnmetric(Xfit, yfit)
%   with the default options and prints a table of the 3-NN validation errors,
%     knnerror(Xfit, yfit, Xval, yval, M, 3),
%   under the Euclidean metric eye(d), the standardised features diag(1 ./ var(Xfit, 0, 2))
%   and the learned M, with the fit's time (info.time and the wall time), iterations, start
%   and peak memory beyond the data (as FASHION_MNIST measures them).
%   With the first 10 000 Fashion-MNIST training images that fits on the first 8 000 and
%   validates on the next 2 000; with all 60 000 it fits on 50 000 and validates on the last
%   10 000.
%   FIT_VALIDATION(X, labels, options) fits learnmetric(Xfit, yfit, options{:}): options is
%   a cell array of learnmetric's name-value options, e.g. {'MaxIter', 20, 'Refresh', 10},
%   or a cell array of such cell arrays, e.g. {{}, {'MaxIter', 20, 'Refresh', 10}}, to fit
%   each design on the same split, one row each ({} is the defaults).
%   FIT_VALIDATION(X, labels, options, V) validates on the last V points instead.
%   results = FIT_VALIDATION(...) also returns a struct: the counts fitted and validated, the
%   baseline errors (Euclidean, standardised; fractions) and per design its options, its
%   error and its fit (MEASURED_FIT: M, info, wall, memory_mib).
%
%   Example (after make, with out/octave and bench on the path)
%     [Xtrain, ytrain] = fashion_mnist_data('/usr/share/datasets/fashion-mnist', 'out/bench-fit');
%     fit_validation(Xtrain(:, 1:10000), ytrain(1:10000), {{}, {'MaxIter', 20, 'Refresh', 10}});
%
%   See also FASHION_MNIST, FASHION_MNIST_DATA, LEARNMETRIC, KNNERROR.

  if nargin < 2 || nargin > 4
    error('fit_validation takes X, labels, options and the validation count.');
  end
  N = size(X, 2);
  if nargin < 3
    options = {};
  end
  if nargin < 4
    validation_count = min(10000, round(N / 5));
  end
  if ~iscell(options)
    error('fit_validation: options must be a cell array of learnmetric options, or of such cell arrays.');
  end
  designs = {options};
  if ~isempty(options) && iscell(options{1})
    designs = options;
  end
  if validation_count < 1 || validation_count >= N || validation_count ~= round(validation_count)
    error('fit_validation: the validation count must be a whole number from 1 to %d.', N - 1);
  end

  n_fit = N - validation_count;
  fitting = 1:n_fit;
  validation = n_fit + 1:N;
  Xfit = X(:, fitting);
  yfit = labels(fitting);
  Xval = X(:, validation);
  yval = labels(validation);
  first = sprintf('%s / %s', grouped_count(n_fit), grouped_count(validation_count));
  d = size(X, 1);

  result_header('fit / validate', '3-NN validation error');
  baselines = [knnerror(Xfit, yfit, Xval, yval, eye(d), 3), ...
               knnerror(Xfit, yfit, Xval, yval, standardised_metric(Xfit), 3)];
  result_row(first, sprintf('Euclidean, eye(%d)', d), baselines(1), validation_count, []);
  result_row(first, 'standardised, diag(1./var(Xfit,0,2))', baselines(2), validation_count, []);
  results = struct('fitted', n_fit, 'validated', validation_count, 'baselines', baselines, ...
                   'designs', struct('options', {}, 'error', {}, 'fit', {}));
  for k = 1:numel(designs)
    fit = measured_fit(Xfit, yfit, designs{k});
    err = knnerror(Xfit, yfit, Xval, yval, fit.M, 3);
    result_row(first, ['learned, ' options_text(designs{k})], err, validation_count, fit);
    results.designs(k) = struct('options', designs(k), 'error', err, 'fit', fit);
  end
end

% The options as they would be written: {'MaxIter', 20, 'Refresh', 10}; {} for the defaults.
function text = options_text(options)
  parts = cell(1, numel(options));
  for i = 1:numel(options)
    value = options{i};
    if ischar(value)
      parts{i} = ['''' value ''''];
    elseif isa(value, 'function_handle')
      parts{i} = func2str(value);
    elseif (isnumeric(value) || islogical(value)) && numel(value) <= 4
      parts{i} = mat2str(value);
    else
      shape = strjoin(arrayfun(@num2str, size(value), 'UniformOutput', false), 'x');
      parts{i} = sprintf('<%s %s>', shape, class(value));
    end
  end
  text = ['{' strjoin(parts, ', ') '}'];
end
