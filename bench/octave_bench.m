function octave_bench(mexdir, label)
%OCTAVE_BENCH  Times the .mex plug-ins in MEXDIR against the vectorised Octave code a user
%   without them would write (gathered columns, matrix products, elementwise hinge), on the
%   same inputs, and prints each side's time and peak extra memory. LABEL names the BLAS
%   thread setting of this run (set by OPENBLAS_NUM_THREADS before Octave starts).

  addpath(mexdir);
  rand('seed', 1);  randn('seed', 1);
  printf('\n%s, BLAS: %s\n', label, version('-blas'));
  printf('%-18s %-22s %10s %10s %8s %10s %12s %9s\n', 'plug-in', 'size', 'mex', 'octave', ...
         'speedup', 'mex extra', 'octave extra', 'rel diff');
  for d = [64, 1, 4, 8]
    big = d == 64;
    [X, T, M] = general_inputs(d, pick(big, 10000, 400), pick(big, 100000, 3000));
    run_case('tripletloss', X, T, M, @vec_general, 1);
    run_case('tripletderiv', X, T, M, @vec_general, 1);
    run_case('tripletderivloss', X, T, M, @vec_general, 2);
    [X, T, M] = block_inputs(d, pick(big, 3000, 100));
    run_case('blockloss', X, T, M, @vec_block, 1);
    run_case('blockderivloss', X, T, M, @vec_block, 2);
    [X, T] = block_inputs(d, pick(big, 20000, 100));
    run_case('euclidloss', X, T, [], @vec_euclid, 1);
    run_case('euclidweightsloss', X, T, [], @vec_euclid, 2);
    run_case('euclidlossslopes', X, T, [], @vec_euclid, 2);
  end
  A = rand(2000);
  run_case('colsmallest', A, 5, [], @vec_select, 2);
end

function x = pick(c, a, b)
  if c, x = a; else, x = b; end
end

% Times plug-in NAME and the vectorised code on the same inputs, best of a few runs each.
function run_case(name, X, T, M, vectorised, nout)
  inputs = {X, T};
  if ~isempty(M), inputs{3} = M; end
  out_mex = cell(1, nout);  out_oct = cell(1, nout);
  [t_mex, mem_mex] = timed(@() call_n(str2func(name), inputs, nout), 3);
  [out_mex{:}] = feval(name, inputs{:});
  [t_oct, mem_oct] = timed(@() call_n(@(varargin) vectorised(name, varargin{:}), inputs, nout), 3);
  [out_oct{:}] = vectorised(name, inputs{:});
  if strcmp(name, 'colsmallest')
    diff = max(abs(out_mex{1}(:) - out_oct{1}(:)));  % ties may stand in another order
  else
    diff = max(cellfun(@(a, b) max(abs(a(:) - b(:))) / max(max(abs(b(:))), realmin), out_mex, out_oct));
  end
  if strcmp(name, 'colsmallest')
    size_text = sprintf('%dx%d k=%d', rows(X), columns(X), T);
  elseif isempty(M)
    size_text = sprintf('d=%d N=%d K=%d', rows(X), columns(X), columns(T));
  elseif strncmp(name, 'triplet', 7)
    size_text = sprintf('d=%d K=%d', rows(X), columns(T));
  else
    size_text = sprintf('d=%d N=%d K=%d', rows(X), columns(X), columns(T));
  end
  printf('%-18s %-22s %7.2f ms %7.2f ms %7.1fx %7.1f MB %9.1f MB %9.1e\n', name, size_text, ...
         1e3 * t_mex, 1e3 * t_oct, t_oct / t_mex, mem_mex / 1024, mem_oct / 1024, diff);
end

function call_n(f, inputs, nout)
  out = cell(1, nout);
  [out{:}] = f(inputs{:});
end

% Best time of RUNS calls of F, and the largest rise of the peak resident set over the
% resident set before a call (kB): the memory the call needs beyond its inputs.
function [best, extra] = timed(f, runs)
  best = inf;  extra = 0;
  for r = 1:runs
    reset_peak_memory();
    before = status_kb('VmRSS');
    tic;  f();  best = min(best, toc);
    extra = max(extra, status_kb('VmHWM') - before);
  end
end

function reset_peak_memory()
  fid = fopen('/proc/self/clear_refs', 'w');
  if fid >= 0, fprintf(fid, '5');  fclose(fid); end
end

function kb = status_kb(key)
  tok = regexp(fileread('/proc/self/status'), [key ':\s*(\d+)'], 'tokens', 'once');
  kb = str2double(tok{1});
end

% ---- Inputs like real use: clusters, targets from the anchor's cluster, half the impostors too.

function [X, C] = clustered_points(d, N)
  C = max(floor(N / 200), 2);
  centres = sqrt(2 / d) * randn(d, C);
  X = centres(:, mod(0:N-1, C) + 1) + sqrt(0.5 / d) * randn(d, N);
end

% 1-based partners of the 1-based points P: members of their cluster, or of another one where FAR.
function q = partner(p, far, C, N)
  members = floor(N / C);
  shift = far .* (1 + floor(rand(size(p)) * (C - 1)));
  q = mod(mod(p - 1, C) + shift, C) + C * floor(rand(size(p)) * members) + 1;
end

function M = metric(d)
  M = 0.1 / d * randn(d);
  M = triu(M) + triu(M, 1)' + eye(d);
end

function [X, T, M] = general_inputs(d, N, K)
  [X, C] = clustered_points(d, N);
  i = randi(N, 1, K);
  T = [i; partner(i, false(1, K), C, N); partner(i, rand(1, K) < 0.5, C, N)];
  M = metric(d);
end

function [X, T, M] = block_inputs(d, N)
  [X, C] = clustered_points(d, N);
  p = repelem(1:N, 30);
  target = partner(ceil((1:3*N) / 3), false(1, 3*N), C, N);
  T = [p; repelem(target, 10); partner(p, rand(1, 30*N) < 0.5, C, N)];
  M = metric(d);
end

% ---- The vectorised Octave versions of the plug-ins.

function [loss, slope] = hinge(v)
  first = v <= 0;  second = v > 0 & v < 1;
  loss = first .* (0.5 - v) + second .* (0.5 * (1 - v) .^ 2);
  slope = -first + second .* (v - 1);
end

function varargout = vec_general(name, X, T, M)
  K = columns(T);
  U = X(:, fix(T(1, :))) - X(:, fix(T(3, :)));
  W = X(:, fix(T(1, :))) - X(:, fix(T(2, :)));
  v = sum(U .* (M * U), 1) - sum(W .* (M * W), 1);
  [loss, slope] = hinge(v);
  L = sum(loss) / K;
  if strcmp(name, 'tripletloss')
    varargout = {L};
    return;
  end
  G = (U .* slope) * U' - (W .* slope) * W';
  varargout = {G(:) / K, L};
end

% Target distances once per group of ten; the group's slopes summed for its target's term.
function varargout = vec_block(name, X, T, M)
  [N, K] = deal(columns(X), columns(T));
  group = 1:10:30*N;
  W = X(:, repelem(1:N, 3)) - X(:, fix(T(2, group)));
  U = X(:, repelem(1:N, 30)) - X(:, fix(T(3, 1:30*N)));
  v = sum(U .* (M * U), 1) - repelem(sum(W .* (M * W), 1), 10);
  [loss, slope] = hinge(v);
  L = sum(loss) / K;
  if strcmp(name, 'blockloss')
    varargout = {L};
    return;
  end
  G = (U .* slope) * U' - (W .* sum(reshape(slope, 10, []), 1)) * W';
  varargout = {G(:) / K, L};
end

function varargout = vec_euclid(name, X, T)
  [N, K] = deal(columns(X), columns(T));
  group = 1:10:30*N;
  Dt = sum((X(:, repelem(1:N, 3)) - X(:, fix(T(2, group)))) .^ 2, 1);
  Di = sum((X(:, repelem(1:N, 30)) - X(:, fix(T(3, 1:30*N)))) .^ 2, 1);
  [loss, slope] = hinge(Di - repelem(Dt, 10));
  L = sum(loss) / K;
  vector = zeros(K, 1);
  switch name
    case 'euclidloss'
      varargout = {L};
    case 'euclidweightsloss'
      vector(1:30*N) = 2 * slope;
      varargout = {vector, L};
    otherwise
      vector(1:30*N) = slope / K;
      varargout = {L, vector};
  end
end

function [B, I] = vec_select(name, A, k)
  [B, I] = sort(A, 1);
  B = B(1:k, :);
  I = I(1:k, :);
end
