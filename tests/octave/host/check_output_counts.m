function failures = check_output_counts()
  % The output-count rules as a script sees them: [a, b] = f(...), a = f(...), and f(...) as a
  % statement (nargout 0, result in ans) give the same slot 0; plug-ins of one family agree.
  X = [0 1 2 0.5; 1 0 2 -1; 0.25 3 -1 2];
  d = rows(X);
  T = [1 2 3; 2 3 4; 3 1 2; 4 4 1]';
  M = [2 0.5 0; 0 1 0.25; 0.5 0 3];
  B = repmat([1; 2; 3], 1, 120);  % block table for four points: target 2, impostor 3
  B(2, 31:60) = 1;  B(3, 61:90) = 4;
  failures = {};
  function expect(ok, what)
    if ~ok, failures{end+1} = what; end
  end
  same = @(a, b) isequal(size(a), size(b)) && isequal(typecast(a(:), 'uint64'), typecast(b(:), 'uint64'));

  [G, L] = tripletderivloss(X, T, M);
  expect(isequal(size(G), [d*d 1]) && isscalar(L), 'tripletderivloss: [G, L] shapes');
  G1 = tripletderivloss(X, T, M);
  expect(same(G1, G), 'tripletderivloss: one output is G');
  tripletderivloss(X, T, M);
  expect(same(ans, G), 'tripletderivloss: a statement leaves G in ans');
  expect(same(tripletderiv(X, T, M), G), 'tripletderiv equals G of tripletderivloss');
  expect(same(tripletloss(X, T, M), L), 'tripletloss equals L of tripletderivloss');
  tripletloss(X, T, M);
  expect(same(ans, L), 'tripletloss: a statement leaves L in ans');

  [G, L] = blockderivloss(X, B, M);
  expect(isequal(size(G), [d*d 1]) && isscalar(L), 'blockderivloss: [G, L] shapes');
  G1 = blockderivloss(X, B, M);
  expect(same(G1, G), 'blockderivloss: one output is G');
  blockderivloss(X, B, M);
  expect(same(ans, G), 'blockderivloss: a statement leaves G in ans');
  expect(same(blockloss(X, B, M), L), 'blockloss equals L of blockderivloss');

  [W, L] = euclidweightsloss(X, B);
  expect(isequal(size(W), [120 1]) && isscalar(L), 'euclidweightsloss: [W, L] shapes');
  W1 = euclidweightsloss(X, B);
  expect(same(W1, W), 'euclidweightsloss: one output is the weights');
  euclidweightsloss(X, B);
  expect(same(ans, W), 'euclidweightsloss: a statement leaves the weights in ans');
  [L2, S] = euclidlossslopes(X, B);
  expect(isequal(size(S), [120 1]) && same(L2, L), 'euclidlossslopes: [L, S] shapes and loss');
  expect(same(euclidlossslopes(X, B), L), 'euclidlossslopes: one output is the loss');
  expect(same(euclidloss(X, B), L), 'euclidloss equals the loss of euclidweightsloss');
  euclidloss(X, B);
  expect(same(ans, L), 'euclidloss: a statement leaves the loss in ans');

  [V, I] = colsmallest(X, 2);
  expect(isequal(size(V), [2 4]) && isequal(size(I), [2 4]), 'colsmallest: [B, I] shapes');
  expect(same(colsmallest(X, 2), V), 'colsmallest: one output is B');
  colsmallest(X, 2);
  expect(same(ans, V), 'colsmallest: a statement leaves B in ans');

  single_output = {'tripletderiv', {X, T, M}; 'tripletloss', {X, T, M}; 'blockloss', {X, B, M}; 'euclidloss', {X, B}};
  for s = 1:rows(single_output)
    [name, args] = single_output{s, :};
    expect(strcmp(error_of(name, 2, args), [name ': Too many output arguments.']), [name ': [a, b] = ... is refused']);
  end
end
