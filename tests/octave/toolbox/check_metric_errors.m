function failures = check_metric_errors()
  % The bad inputs of blocktable, knnerror, knnclassify, nearestcolumns and learnmetric: each
  % call raises the identifier of its row, and the function's help text names that
  % identifier; then messages that must say what to do (or must not say it).
  X = [0 1 0 1 5 6 5 6; 0 0 1 1 5 5 6 6];
  y = [1 1 1 1 2 2 2 2];
  targets = [2 1 1 1 6 5 5 5; 3 3 2 2 7 7 6 6; 4 4 4 3 8 8 8 7];
  self_target = targets;  self_target(1, 2) = 2;
  other_label = targets;  other_label(3, 1) = 5;
  fractional = targets;  fractional(2, 1) = 2.5;
  with = @(A, i, v) subsasgn(A, substruct('()', {i}), v);
  % Finite points whose distances overflow for some pairs only: from the point at b to those
  % at -b. Their order is still known (blocktable, knnerror and knnclassify take them), but
  % not the distances nearestcolumns returns, nor the fit's objective.
  b = 1.2e154;
  Xo = [0 1 2 b, 10:17, -b -b -b -b];
  yo = [1 1 1 1, 2 * ones(1, 12)];
  names = {'a', 'a', 'a', 'a', 'b', 'b', 'b', 'b'};
  %  function, inputs, identifier
  cases = {
    'blocktable',  {X},                                  'tripletmex:inputCount'
    'blocktable',  {single(X), y},                       'tripletmex:badPoints'
    'blocktable',  {complex(X, 1), y},                   'tripletmex:badPoints'
    'blocktable',  {zeros(2, 0), []},                    'tripletmex:badPoints'
    'blocktable',  {with(X, 3, NaN), y},                 'tripletmex:nonFinite'
    'blocktable',  {with(X, 16, -Inf), y},               'tripletmex:nonFinite'
    'blocktable',  {X, y, eye(2), targets, 5},           'tripletmex:inputCount'
    'blocktable',  {X, {1, 2}},                          'tripletmex:badLabels'
    'blocktable',  {X, with(y, 8, NaN)},                 'tripletmex:badLabels'
    'blocktable',  {X, complex(y, 1)},                   'tripletmex:badLabels'
    'blocktable',  {X, with(names, 8, {''})},            'tripletmex:badLabels'
    'blocktable',  {X, with(names, 8, {['b'; 'b']})},    'tripletmex:badLabels'
    'blocktable',  {X, char(with(names, 8, {' '}))},     'tripletmex:badLabels'
    'blocktable',  {X, repmat('a', [8 1 2])},            'tripletmex:badLabels'
    'blocktable',  {X, struct('y', num2cell(y))},        'tripletmex:badLabels'
    'blocktable',  {X, @(p) p},                          'tripletmex:badLabels'
    'blocktable',  {X, 'aaaabbbb'},                      'tripletmex:labelCount'
    'blocktable',  {X, names(1:7)},                      'tripletmex:labelCount'
    'blocktable',  {X, y(1:7)},                          'tripletmex:labelCount'
    'blocktable',  {X, [y, 2]'},                         'tripletmex:labelCount'
    'blocktable',  {X, ones(1, 8)},                      'tripletmex:fewLabels'
    'blocktable',  {X, [1 1 1 2 2 2 2 2]},               'tripletmex:smallLabel'
    'blocktable',  {X, with(names, 4, {'b'})},           'tripletmex:smallLabel'
    'blocktable',  {X, y, eye(3)},                       'tripletmex:badMetric'
    'blocktable',  {X, y, [1 0 0 1]},                    'tripletmex:badMetric'
    'blocktable',  {X, y, [1 Inf; 0 1]},                 'tripletmex:badMetric'
    'blocktable',  {X, y, eye(2), targets(1:2, :)},      'tripletmex:badTargets'
    'blocktable',  {X, y, eye(2), self_target},          'tripletmex:badTargets'
    'blocktable',  {X, y, eye(2), other_label},          'tripletmex:badTargets'
    'blocktable',  {X, y, eye(2), fractional},           'tripletmex:badTargets'
    'blocktable',  {X, y, eye(2), with(targets, 1, 9)},  'tripletmex:badTargets'
    'knnerror',    {X, y, eye(2)},                       'tripletmex:inputCount'
    'knnerror',    {X, y, X, y, eye(2)},                 'tripletmex:inputCount'
    'knnerror',    {int8(X), y, eye(2), 1},              'tripletmex:badPoints'
    'knnerror',    {X, y, X(1, :), y, eye(2), 1},        'tripletmex:badPoints'
    'knnerror',    {with(X, 1, NaN), y, eye(2), 1},      'tripletmex:nonFinite'
    'knnerror',    {X, y, with(X, 2, Inf), y, eye(2), 1}, 'tripletmex:nonFinite'
    'knnerror',    {X, {1, 2, 3, 4, 5, 6, 7, 8}, eye(2), 1}, 'tripletmex:badLabels'
    'knnerror',    {X, y, X, names, eye(2), 1},          'tripletmex:badLabels'
    'knnerror',    {X, names, X, y, eye(2), 1},          'tripletmex:badLabels'
    'knnerror',    {X, y, X, with(y, 1, NaN), eye(2), 1}, 'tripletmex:badLabels'
    'knnerror',    {X, 'abcdefgh', eye(2), 1},           'tripletmex:labelCount'
    'knnerror',    {X, y(1:7), eye(2), 1},               'tripletmex:labelCount'
    'knnerror',    {X, y, X, y(1:3), eye(2), 1},         'tripletmex:labelCount'
    'knnerror',    {X, y, ones(2, 3), 1},                'tripletmex:badMetric'
    'knnerror',    {X, y, eye(2), 0},                    'tripletmex:badCount'
    'knnerror',    {X, y, eye(2), 1.5},                  'tripletmex:badCount'
    'knnerror',    {X, y, eye(2), 8},                    'tripletmex:badCount'
    'knnerror',    {X, y, X, y, eye(2), 9},              'tripletmex:badCount'
    'knnerror',    {X, y, X, y, eye(2), [1 2]},          'tripletmex:badCount'
    'knnerror',    {X(:, 1), 1, eye(2), 1},              'tripletmex:badCount'
    'knnclassify', {X, y, X, eye(2)},                    'tripletmex:inputCount'
    'knnclassify', {X, y, X, eye(2), 1, 1},              'tripletmex:inputCount'
    'knnclassify', {int8(X), y, X, eye(2), 1},           'tripletmex:badPoints'
    'knnclassify', {X, y, X(1, :), eye(2), 1},           'tripletmex:badPoints'
    'knnclassify', {X, y, with(X, 2, Inf), eye(2), 1},   'tripletmex:nonFinite'
    'knnclassify', {X, with(names, 3, {''}), X, eye(2), 1}, 'tripletmex:badLabels'
    'knnclassify', {X, with(y, 2, NaN), X, eye(2), 1},   'tripletmex:badLabels'
    'knnclassify', {X, y(1:7), X, eye(2), 1},            'tripletmex:labelCount'
    'knnclassify', {X, y, X, eye(3), 1},                 'tripletmex:badMetric'
    'knnclassify', {X, y, X, eye(2), 0},                 'tripletmex:badCount'
    'knnclassify', {X, y, X, eye(2), 9},                 'tripletmex:badCount'
    'knnclassify', {X, y, X, eye(2), true},              'tripletmex:badCount'
    'nearestcolumns', {X, X, eye(2), 1, 5},              'tripletmex:inputCount'
    'nearestcolumns', {Xo, Xo, 1, 16},                   'tripletmex:nonFinite'
    'nearestcolumns', {X, X, 1e308 * eye(2), 8},         'tripletmex:nonFinite'
    'learnmetric', {Xo, yo, 'M0', 1},                    'tripletmex:nonFinite'
    'learnmetric', {X, [1 2 3; 2 3 4; 3 4 1; 4 1 2]},    'tripletmex:tripletsInRows'
    'learnmetric', {X},                                  'tripletmex:inputCount'
    'learnmetric', {with(X, 2, NaN), y},                 'tripletmex:nonFinite'
    'learnmetric', {X, y(1:7)},                          'tripletmex:labelCount'
    'learnmetric', {X, ones(1, 8)},                      'tripletmex:fewLabels'
    'learnmetric', {X, [1 1 1 2 2 2 2 2]},               'tripletmex:smallLabel'
    'learnmetric', {X, y, 'MaxIters', 5},                'tripletmex:unknownOption'
    'learnmetric', {X, y, 5, 5},                         'tripletmex:unknownOption'
    'learnmetric', {X, y, 'MaxIter'},                    'tripletmex:badOptionValue'
    'learnmetric', {X, y, 'MaxIter', -1},                'tripletmex:badOptionValue'
    'learnmetric', {X, y, 'MaxIter', 2.5},               'tripletmex:badOptionValue'
    'learnmetric', {X, y, 'MaxIter', '10'},              'tripletmex:badOptionValue'
    'learnmetric', {X, y, 'Refresh', 0},                 'tripletmex:badOptionValue'
    'learnmetric', {X, y, 'Tolerance', -1e-3},           'tripletmex:badOptionValue'
    'learnmetric', {X, y, 'Tolerance', NaN},             'tripletmex:badOptionValue'
    'learnmetric', {X, y, 'Display', 'verbose'},         'tripletmex:badOptionValue'
    'learnmetric', {X, y, 'Display', 1},                 'tripletmex:badOptionValue'
    'learnmetric', {X, y, 'M0', eye(3)},                 'tripletmex:badOptionValue'
    'learnmetric', {X, y, 'M0', [1 NaN; 0 1]},           'tripletmex:badOptionValue'
    'learnmetric', {X, y, 'M0', -eye(2)},                'tripletmex:badOptionValue'
    'learnmetric', {X, y, 'Monitor', 'knnerror'},        'tripletmex:badOptionValue'
    'learnmetric', {X, y, 'Monitor', @(M) diag(M)},      'tripletmex:badOptionValue'
    % The options are checked before the points.
    'learnmetric', {with(X, 2, NaN), y, 'Display', 'on'}, 'tripletmex:badOptionValue'
  };
  failures = {};
  helps = struct();
  for name = unique(cases(:, 1))'
    helps.(name{1}) = evalc(['help ' name{1}]);
  end
  for c = 1:size(cases, 1)
    [name, args, identifier] = cases{c, :};
    try
      feval(name, args{:});
      raised = '<no error>';
    catch err
      raised = err.identifier;
    end
    if ~strcmp(raised, identifier)
      failures{end+1} = sprintf('%s case %d: %s, not %s', name, c, raised, identifier);
    end
    if isempty(strfind(helps.(name), identifier(numel('tripletmex:') + 1:end)))
      failures{end+1} = sprintf('help %s does not name %s', name, identifier);
    end
  end

  % Labels as many as the rows of the points: points given one per row, so the message says
  % to pass the transpose, and only then; one char row is one label; leave-one-out needs two
  % points; a label too small is named as text or as a number.
  Xq = [0 6 3 2 5; 0 6 2 1 4];
  transpose = @(points) sprintf('%s has %d rows: for one point per row, pass %s.'' (the transpose).', ...
                                points, 8, points);
  %  function, inputs, a part of the message, whether the message holds it
  messages = {
    'blocktable',  {X.', y},                             transpose('X'),    true
    'learnmetric', {X.', y},                             transpose('X'),    true
    'knnerror',    {X.', y, eye(8), 1},                  transpose('Xref'), true
    'knnerror',    {X.', names, X.', names, eye(8), 1},  transpose('Xref'), true
    'knnclassify', {X.', y, X.', eye(8), 1},             transpose('Xref'), true
    'knnerror',    {X, y, Xq.', [1 2 1 1 2], eye(2), 1},  'Xquery has 5 rows: for one point per row, pass Xquery.''', true
    'knnclassify', {X, y, Xq.', eye(2), 1},              'Xquery has 2 columns: for one point per row, pass Xquery.''', true
    'blocktable',  {X, y(1:7)},                          'transpose',       false
    'blocktable',  {X(:, 1:2), [1 2]},                   'transpose',       false
    'knnclassify', {X, y, X(1, :), eye(2), 1},           'transpose',       false
    'blocktable',  {X, 'aaaabbbb'},                      'must hold one label per column of X: 8, not 1. A char matrix holds one label per row: for 8 one-character labels pass labels(:).', true
    'knnerror',    {X(:, 1), 1, eye(2), 1},              'Leave-one-out needs at least 2 points (columns of X), not 1', true
    'knnerror',    {X(:, 1), 1, eye(2), 1},              'from 1 to',       false
    'knnerror',    {X(:, 1:2), [1 2], eye(2), 2},        'k must be a whole number from 1 to 1.', true
    'blocktable',  {X, with(names, 4, {'b'})},           'Label ''a'' is carried by 3 points', true
    'learnmetric', {X, char(with(names, 4, {'b'}))},     'Label ''a'' is carried by 3 points', true
    'blocktable',  {X, [1 1 1 2 2 2 2 2] / 4},           'Label 0.25 is carried by 3 points', true
  };
  for c = 1:size(messages, 1)
    [name, args, part, present] = messages{c, :};
    message = error_of(name, 1, args);
    if isempty(strfind(message, part)) == present
      failures{end+1} = sprintf('%s message %d: "%s" %s "%s"', name, c, message, ...
                                ternary(present, 'lacks', 'says'), part);
    end
  end
end

function value = ternary(condition, yes, no)
  if condition
    value = yes;
  else
    value = no;
  end
end
