function failures = check_metric_errors()
  % The bad inputs of blocktable, knnerror and learnmetric: each call raises the identifier
  % of its row, and the function's help text names that identifier.
  X = [0 1 0 1 5 6 5 6; 0 0 1 1 5 5 6 6];
  y = [1 1 1 1 2 2 2 2];
  targets = [2 1 1 1 6 5 5 5; 3 3 2 2 7 7 6 6; 4 4 4 3 8 8 8 7];
  self_target = targets;  self_target(1, 2) = 2;
  other_label = targets;  other_label(3, 1) = 5;
  fractional = targets;  fractional(2, 1) = 2.5;
  with = @(A, i, v) subsasgn(A, substruct('()', {i}), v);
  % Finite points whose distances overflow for some pairs only: from the point at b to those
  % at -b, which the point at b needs as its 9th and 10th impostors.
  b = 1.2e154;
  Xo = [0 1 2 b, 10:17, -b -b -b -b];
  yo = [1 1 1 1, 2 * ones(1, 12)];
  %  function, inputs, identifier
  cases = {
    'blocktable',  {X},                                  'tripletmex:inputCount'
    'blocktable',  {single(X), y},                       'tripletmex:badPoints'
    'blocktable',  {complex(X, 1), y},                   'tripletmex:badPoints'
    'blocktable',  {zeros(2, 0), []},                    'tripletmex:badPoints'
    'blocktable',  {with(X, 3, NaN), y},                 'tripletmex:nonFinite'
    'blocktable',  {with(X, 16, -Inf), y},               'tripletmex:nonFinite'
    'blocktable',  {X, {1, 2}},                          'tripletmex:badLabels'
    'blocktable',  {X, with(y, 8, NaN)},                 'tripletmex:badLabels'
    'blocktable',  {X, y(1:7)},                          'tripletmex:labelCount'
    'blocktable',  {X, [y, 2]'},                         'tripletmex:labelCount'
    'blocktable',  {X, ones(1, 8)},                      'tripletmex:fewLabels'
    'blocktable',  {X, [1 1 1 2 2 2 2 2]},               'tripletmex:smallLabel'
    'blocktable',  {Xo, yo},                             'tripletmex:nonFinite'
    'blocktable',  {X, y, 1e307 * eye(2)},               'tripletmex:nonFinite'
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
    'knnerror',    {Xo, yo, 1, 1},                       'tripletmex:nonFinite'
    'knnerror',    {X, 'abcdefgh', eye(2), 1},           'tripletmex:badLabels'
    'knnerror',    {X, y(1:7), eye(2), 1},               'tripletmex:labelCount'
    'knnerror',    {X, y, X, y(1:3), eye(2), 1},         'tripletmex:labelCount'
    'knnerror',    {X, y, ones(2, 3), 1},                'tripletmex:badMetric'
    'knnerror',    {X, y, eye(2), 0},                    'tripletmex:badCount'
    'knnerror',    {X, y, eye(2), 1.5},                  'tripletmex:badCount'
    'knnerror',    {X, y, eye(2), 8},                    'tripletmex:badCount'
    'knnerror',    {X, y, X, y, eye(2), 9},              'tripletmex:badCount'
    'knnerror',    {X, y, X, y, eye(2), [1 2]},          'tripletmex:badCount'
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
end
