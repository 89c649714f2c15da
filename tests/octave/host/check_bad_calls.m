function failures = check_bad_calls()
  % Calls that would read or write outside an array, convert a NaN or an out-of-range double
  % to an integer, or overflow a 32-bit offset, as Octave reports them ("NAME: message"), and
  % the edge cases that must still be accepted with the same bits as their plain forms.
  full_real_1 = 'Input 1 must be a full real matrix.';
  too_large_1 = 'Input 1 must be small enough for 32-bit element offsets.';
  not_double_2 = 'Input 2 must be a full real matrix of type double.';
  too_large_2 = 'Input 2 must be small enough for 32-bit element offsets.';
  rows_2 = 'Input 2 must have at least three rows.';
  columns_2 = 'Input 2 must have at least 30 columns per column of input 1.';
  points_2 = 'Input 2 must hold point numbers from 1 to the column count of input 1.';
  not_double_3 = 'Input 3 must be a full real matrix of type double.';
  size_3 = 'Input 3 must have at least d*d elements, where d is the row count of input 1.';
  count_class = 'Input 2 must be a nonempty, full, real numeric array.';
  count_range = 'Input 2 must truncate to a count from 0 to 2^31 - 1.';

  X = [0 1 0; 0 0 2];
  T = [1 3; 2 1; 3 2];
  M = [1 0; 0.5 2];
  general = {
    'sparse X',           {sparse(X), T, M},              full_real_1
    'complex X',          {complex(X, 0), T, M},          full_real_1
    'd*d above 2^31 - 1', {zeros(46341, 0), T, M},        too_large_1
    'int32 T',            {X, int32(T), M},               not_double_2
    'sparse T',           {X, sparse(T), M},              not_double_2
    'T with two rows',    {X, T(1:2, :), M},              rows_2
    'single M',           {X, T, single(M)},              not_double_3
    'M with 3 elements',  {X, T, [1; 2; 3]},              size_3
    'anchor 0.5',         {X, with(T, 1, 0.5), M},        points_2
    'target N + 1',       {X, with(T, 5, 4), M},          points_2
    'impostor NaN',       {X, with(T, 6, NaN), M},        points_2
    'impostor -Inf',      {X, with(T, 3, -Inf), M},       points_2
  };
  BX = [0 1];
  BT = ones(3, 60);
  block = {
    'sparse X',            {sparse(BX), BT, 0.5},          full_real_1
    'char T',              {BX, char(BT + 48), 0.5},       not_double_2
    'T with two rows',     {BX, ones(2, 60), 0.5},         rows_2
    'T with 30N - 1 columns', {BX, ones(3, 59), 0.5},      columns_2
    'target NaN',          {BX, with(BT, 2, NaN), 0.5},    points_2
    'last impostor 3',     {BX, with(BT, 180, 3), 0.5},    points_2
  };
  with_matrix = {
    'd*d above 2^31 - 1',  {zeros(46341, 0), zeros(3, 0), 0.5}, too_large_1
    'int8 M',              {BX, BT, int8(1)},              not_double_3
    'empty M',             {BX, BT, zeros(1, 0)},          size_3
  };
  A = [4 2; 3 1];
  select = {
    'complex A',           {complex(A, 0), 1},             full_real_1
    'empty count',         {A, []},                        count_class
    'logical count',       {A, true},                      count_class
    'char count',          {A, '2'},                       count_class
    'cell count',          {A, {2}},                       count_class
    'sparse count',        {A, sparse(2)},                 count_class
    'count -1',            {A, -1},                        count_range
    'count NaN',           {A, NaN},                       count_range
    'count Inf',           {A, Inf},                       count_range
    'count 2^31',          {A, 2^31},                      count_range
    'int32 count -5',      {A, int32(-5)},                 count_range
    'k*n at 2^31',         {zeros(0, 65536), 32768},       too_large_2
  };

  failures = {};
  failures = [failures, expect_errors(registered_plugins('general'), general)];
  failures = [failures, expect_errors(registered_plugins('block', 'euclidean'), block)];
  failures = [failures, expect_errors(registered_plugins('block'), with_matrix)];
  failures = [failures, expect_errors(registered_plugins('selection'), select)];

  % Accepted edges give the bits of their plain forms.
  same = {
    'tripletderivloss', 2, {X, T, M}, {X, [1 3.2; 2.5 1; 3.999 2], M}, 'fractional point numbers'
    'tripletderivloss', 2, {X, T, M}, {X, reshape([T(:); 1; 1], 4, 2), M}, 'four rows: the first 3K doubles'
    'tripletderivloss', 2, {X, T, M}, {X, T, M(:)'},                   'M as 1 x 4'
    'blockderivloss',   2, {BX, BT, 0.5}, {BX, with(BT, 1, NaN), 0.5}, 'unread row 0'
    'euclidweightsloss', 2, {BX, BT}, {BX, with(BT, 4, Inf)},          'unread row 1'
    'colsmallest',      2, {A, 2}, {A, int8(2)},                       'int8 count'
    'colsmallest',      2, {A, 2}, {A, single(2.7)},                   'single count'
  };
  for s = 1:rows(same)
    [name, nout, plain, variant, what] = same{s, :};
    a = cell(1, nout);
    b = cell(1, nout);
    try
      [a{:}] = feval(name, plain{:});
      [b{:}] = feval(name, variant{:});
    catch err
      failures{end+1} = sprintf('%s, %s: %s', name, what, err.message);
      continue;
    end
    for k = 1:nout
      if ~isequal(size(a{k}), size(b{k})) || ~isequal(typecast(a{k}(:), 'uint64'), typecast(b{k}(:), 'uint64'))
        failures{end+1} = sprintf('%s, %s: output %d differs', name, what, k);
      end
    end
  end
  [B, I] = colsmallest(A, 0.5);
  if ~isequal(size(B), [0 2]) || ~isequal(size(I), [0 2])
    failures{end+1} = 'colsmallest with k = 0.5: outputs are not 0 x 2';
  end
end

function failures = expect_errors(plugins, calls)
  failures = {};
  for n = 1:numel(plugins)
    name = plugins(n).name;
    count = plugins(n).inputs;
    for c = 1:rows(calls)
      [what, args, expected] = calls{c, :};
      got = error_of(name, 1, args(1:count));
      if ~strcmp(got, [name ': ' expected])
        failures{end+1} = sprintf('%s, %s: got "%s"', name, what, got);
      end
    end
  end
end

function t = with(t, position, value)
  t(position) = value;
end
