function failures = check_lazy_inputs()
  % Octave holds eye(n) as a diagonal matrix and a:b:c as a range, and makes a full copy of
  % such an input at a plug-in's first data request. Calls on them must return the bits of the
  % same calls on full copies and leave no memory behind: a column count read before the data
  % request is cached with the lazy value and was lost with it, some 80 bytes a call for each
  % lazy input. Memory is VmRSS over batches of calls: once a warm-up batch has run, a flat
  % process grows by nothing, that leak by some 310 kB a batch for each lazy input, in every
  % batch. The toolbox's own plug-ins are called in their private folder.
  failures = {};
  if ~exist('/proc/self/status', 'file')
    return;
  end
  private_folder = fullfile(fileparts(which('tripletloss')), 'private');
  X = [0 1 0 2 1 3; 0 0 2 1 3 1; 1 0 0 1 2 2; 0 2 1 0 1 3];
  T = [1 3 5 2 6; 2 1 4 6 3; 3 2 6 5 1];
  T_eye = [1 3 4 2; 2 1 2 4; 3 2 1 3];
  block_T2 = 1 + mod(reshape(0:179, 3, 60), 2);
  block_T4 = 1 + mod(reshape(0:359, 3, 120) * 7, 4);
  % plug-in, outputs, inputs (a diagonal matrix or a range in every input that can hold one, T
  % excepted: neither makes a valid table; or full inputs alone), folder to call it in. Inputs
  % without rows take another way to their column count.
  calls = {
    'tripletloss',        1, 'eye',   {eye(4), T_eye, eye(4)},             ''
    'tripletloss',        1, 'range', {0:0.5:2.5, T, 0.5:0.5:2},           ''
    'tripletloss',        1, 'full',  {X, T, reshape(1:16, 4, 4)},         ''
    'tripletloss',        1, 'eye',   {eye(0, 6), T, eye(0)},              ''
    'blockloss',          1, 'eye',   {eye(2), block_T2, eye(2)},          ''
    'blockloss',          1, 'range', {0:0.5:1.5, block_T4, 2:5},          ''
    'blockloss',          1, 'full',  {X(1:2, 1:4), block_T4, [2 1; 0 3]}, ''
    'colsmallest',        2, 'eye',   {eye(6), 2},                         ''
    'colsmallest',        2, 'range', {64:-1:1, 1},                        ''
    'colsmallest',        2, 'full',  {reshape(1:36, 6, 6), 2},            ''
    'nearest_neighbours', 3, 'eye',   {eye(3), eye(3), eye(3), 2},         private_folder
    'nearest_neighbours', 3, 'range', {0:0.5:3, 1:3, 1, 2},                private_folder
    'nearest_neighbours', 3, 'full',  {X, X(:, 1:2), 2 * ones(4), 2},      private_folder
  };
  calls_per_batch = 4000;
  % Some 40% of one lazy input's leak a batch. A flat process may still grow once in a while,
  % when the heap takes a step (128 kB or more), so a leak is growth above it in every batch.
  limit_kB = 128;
  here = pwd();
  restore = onCleanup(@() cd(here));
  for c = 1:rows(calls)
    [name, nout, kind, args, folder] = calls{c, :};
    cd(folder_or(folder, here));
    what = sprintf('%s(%s)', name, strjoin(cellfun(@described, args, 'UniformOutput', false), ', '));
    if any(cellfun(@is_lazy, args)) ~= ~strcmp(kind, 'full')
      failures{end+1} = sprintf('%s: not the %s case it stands for in this Octave', what, kind);
    end
    lazy_out = cell(1, nout);
    full_out = cell(1, nout);
    [lazy_out{:}] = feval(name, args{:});
    full_args = cellfun(@full, args, 'UniformOutput', false);
    [full_out{:}] = feval(name, full_args{:});
    if ~isequal(cellfun(@bits, lazy_out, 'UniformOutput', false), cellfun(@bits, full_out, 'UniformOutput', false))
      failures{end+1} = sprintf('%s: not the bits of the call on full copies', what);
    end
    growth = zeros(1, 3);
    for b = 1:numel(growth)
      before = resident_kB();
      for i = 1:calls_per_batch
        [lazy_out{:}] = feval(name, args{:});
      end
      growth(b) = resident_kB() - before;
    end
    if min(growth(2:end)) > limit_kB
      failures{end+1} = sprintf('%s: memory grew by %s kB over batches of %d calls', ...
                                what, mat2str(growth), calls_per_batch);
    end
  end
end

function f = folder_or(folder, default)
  f = folder;
  if isempty(f)
    f = default;
  end
end

function text = described(a)
  text = sprintf('%d x %d %s', rows(a), columns(a), typeinfo(a));
end

function yes = is_lazy(a)
  yes = any(strcmp(typeinfo(a), {'diagonal matrix', 'double_range', 'range'}));
end

function b = bits(a)
  b = {size(a), typecast(a(:), 'uint64')};
end

function kB = resident_kB()
  field = regexp(fileread('/proc/self/status'), 'VmRSS:\s*(\d+)', 'tokens', 'once');
  kB = str2double(field{1});
end
