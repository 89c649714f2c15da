function failures = check_scales(examples_dir)
  % Right answers at any offset and scale. The search does not depend on the order of the
  % columns or on a far first column; learnmetric(c * X) is M / c^2 and knnclassify(c * X) the
  % same labels over the range of doubles, or a tripletmex:nonFinite error where M itself leaves
  % it; a fit that never moved never says it converged.
  addpath(examples_dir);
  [X, y] = read_data(examples_dir, 'wine');
  [train, test] = split_two_to_one(y, 20240917);
  failures = {};

  % The search: a far first column, and the true distances (0.4^2 and 0.6^2 to rounding).
  if knnclassify([0 3e9 3e9+1], [1 2 3], 3e9 + 0.4, 1, 1) ~= 2 || knnclassify([3e9 3e9+1 0], [2 3 1], 3e9 + 0.4, 1, 1) ~= 2
    failures{end+1} = 'knnclassify: the nearest point to 3e9 + 0.4 is not 3e9 in both orders';
  end
  [idx, dist] = nearestcolumns([0 3e9 3e9+1], [3e9+0.4 3e9+0.6], 1, 2);
  if ~isequal(idx, [2 3; 3 2]) || abs(dist(1, 1) - 0.16) > 1e-6 || abs(dist(1, 2) - 0.16) > 1e-6 ...
      || abs(dist(2, 1) - 0.36) > 1e-6 || abs(dist(2, 2) - 0.36) > 1e-6
    failures{end+1} = sprintf('nearestcolumns far from the first column: idx %s, dist %s', mat2str(idx), mat2str(dist));
  end
  [~, dist] = nearestcolumns([1e154 0], 0, 1, 2);
  if ~isequal(dist, [0; 1e154^2])
    failures{end+1} = sprintf('nearestcolumns: the distance 1e308 is %s', mat2str(dist));
  end

  % learnmetric and knnclassify on c * X.
  M = learnmetric(X(:, train), y(train));
  labels = knnclassify(X(:, train), y(train), X(:, test), M, 3);
  for c = [1e-150 1e-100 1e-10 1e10 1e100 1e150]
    Mc = learnmetric(c * X(:, train), y(train));
    if max(abs(Mc(:) * c^2 - M(:))) > 1e-12 * max(abs(M(:)))
      failures{end+1} = sprintf('learnmetric(%g * X) is not M / c^2', c);
    end
    if ~isequal(knnclassify(c * X(:, train), y(train), c * X(:, test), Mc, 3), labels)
      failures{end+1} = sprintf('knnclassify(%g * X) gives other labels', c);
    end
  end
  for c = [1e-200 1e200]
    if ~isequal(knnclassify(c * X(:, train), y(train), c * X(:, test), eye(13), 3), ...
                knnclassify(X(:, train), y(train), X(:, test), eye(13), 3))
      failures{end+1} = sprintf('knnclassify(%g * X) under the identity gives other labels', c);
    end
  end
  % Where M would leave the range of doubles, an error that says so.
  for c = [1e-160 1e200]
    message = '<no error>';
    try
      learnmetric(c * X(:, train), y(train));
    catch err
      message = [err.identifier ' ' err.message];
    end
    if isempty(strfind(message, 'tripletmex:nonFinite')) || isempty(strfind(message, 'scale'))
      failures{end+1} = sprintf('learnmetric(%g * X): %s', c, message);
    end
  end

  % No false convergence: a huge start descends, a start too small for a step to show is an
  % error, and a fit that never moved is not stopped on the tolerance.
  P = [0 1 2 3 10 11 12 13; 0 0 1 1 0 0 1 1];
  labels2 = [1 1 1 1 2 2 2 2];
  [~, info] = learnmetric(P, labels2, 'M0', 1e156 * eye(2), 'Holdout', 0);
  if ~any(info.accepted) || (strcmp(info.stop, 'Tolerance') && ~any(info.accepted))
    failures{end+1} = sprintf('M0 = 1e156 I: %d steps accepted, stop %s', sum(info.accepted), info.stop);
  end
  % Each objective says what was too small: the triplets' distances next to their margin, the
  % neighbourhood's distances between neighbours.
  objectives = {'triplets', 'margin of 1'; 'neighbourhood', 'between neighbouring points'};
  for o = 1:size(objectives, 1)
    message = '<no error>';
    try
      learnmetric(P * 1e-10, labels2, 'M0', eye(2), 'Holdout', 0, 'MaxIter', 50, 'Objective', objectives{o, 1});
    catch err
      message = [err.identifier ' ' err.message];
    end
    if isempty(strfind(message, 'tripletmex:nonFinite')) || isempty(strfind(message, 'No step changed')) ...
        || isempty(strfind(message, objectives{o, 2}))
      failures{end+1} = sprintf('a start too small for a step to show (%s): %s', objectives{o, 1}, message);
    end
  end
end
