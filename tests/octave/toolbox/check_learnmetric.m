function failures = check_learnmetric(examples_dir)
  % learnmetric with its defaults on the raw wine features of the example's 2:1 split
  % misclassifies at most 2 of the 58 test wines (3.4 %, the standardised features'
  % figure); its objective is the one its help states; the step control, the record in
  % info, the display and the options do what the help says.
  addpath(examples_dir);  % the example's data and split
  [X, y] = read_data(examples_dir, 'wine');
  [train, test] = split_two_to_one(y, 20240917);
  Xtr = X(:, train);
  ytr = y(train);
  failures = {};

  [M, info] = learnmetric(Xtr, ytr);
  wrong = round(numel(test) * knnerror(Xtr, ytr, X(:, test), y(test), M, 3));
  if wrong > 2
    failures{end+1} = sprintf('%d of %d test wines misclassified under the learned M, more than 2', wrong, numel(test));
  end
  if ~isequal(M, M') || min(eig(M)) < -1e-12 * norm(M)
    failures{end+1} = 'the learned M is not symmetric positive semidefinite';
  end
  if ~strcmp(info.start, 'standardised')
    failures{end+1} = sprintf('the default start on the raw wines is %s, not the standardised features', info.start);
  end
  failures = [failures, check_record('defaults', info, 5)];
  if any(info.holdout) || ~isempty(info.holdout_error) || info.best ~= info.iterations
    failures{end+1} = 'defaults on 120 wines: points held out, where fewer than 2000 fit on every point';
  end
  % In one call as in many: the held-out error at the start is that of M0.
  [~, info] = learnmetric(Xtr, ytr, 'Holdout', 0.2);
  fitted = find(~info.holdout);
  wrong_start = round(sum(info.holdout) * knnerror(Xtr(:, fitted), ytr(fitted), Xtr(:, info.holdout), ...
                                                   ytr(info.holdout), info.M0, 3));
  if info.holdout_error(1) * sum(info.holdout) ~= wrong_start
    failures{end+1} = sprintf('defaults: %d held-out errors at the start, not %d', ...
                              info.holdout_error(1) * sum(info.holdout), wrong_start);
  end

  % The held-out points: every 5th of each label; M is the iterate with the fewest held-out
  % errors, the earliest of equals, and its error is knnerror's; the targets are those of
  % the fitted points alone, in the numbering of Xtr.
  W = reshape(lcg_stream(3, 169), 13, 13);
  probe = @(M) sum(M(:) .* W(:));
  [M, info] = learnmetric(Xtr, ytr, 'MaxIter', 12, 'Monitor', probe, 'Holdout', 0.2);
  held = info.holdout;
  expected_held = false(size(ytr));
  for label = unique(ytr)
    members = find(ytr == label);
    expected_held(members(5:5:end)) = true;
  end
  fitted = find(~held);
  [~, fit_targets] = blocktable(Xtr(:, fitted), ytr(fitted), info.M0);
  wrong_held = round(sum(held) * knnerror(Xtr(:, fitted), ytr(fitted), Xtr(:, held), ytr(held), M, 3));
  if ~isequal(held, expected_held) || ~isequal(info.targets(:, fitted), fitted(fit_targets)) ...
      || any(any(info.targets(:, held))) || numel(info.holdout_error) ~= info.iterations + 1
    failures{end+1} = 'Holdout: not every 5th point of each label, or targets not those of the fitted points';
  elseif info.best ~= find(info.holdout_error == min(info.holdout_error), 1) - 1 ...
      || info.monitor(info.best + 1) ~= probe(M) || info.holdout_error(info.best + 1) * sum(held) ~= wrong_held
    failures{end+1} = sprintf('Holdout: M from iteration %d, held-out errors %s, %d under M', info.best, ...
                              mat2str(info.holdout_error * sum(held)), wrong_held);
  end

  % The objective at M0 as the help states it, on the table of M0 (all points fitted from here).
  [~, info] = learnmetric(Xtr, ytr, 'MaxIter', 0, 'Holdout', 0);
  [T, targets] = blocktable(Xtr, ytr, info.M0);
  failures = [failures, check_objective('at M0', info.objective(1), Xtr, T, targets, info.M0)];
  if ~isequal(info.targets, targets) || info.iterations ~= 0 || ~strcmp(info.stop, 'MaxIter') ...
      || any(info.holdout) || ~isempty(info.holdout_error) || info.best ~= 0
    failures{end+1} = 'MaxIter 0: not the targets of M0, or iterations run';
  end

  % Without a refresh the last objective is f of the returned M on the table of M0.
  [M, info] = learnmetric(Xtr, ytr, 'MaxIter', 7, 'Refresh', 100, 'M0', 2 * info.M0, 'Holdout', 0);
  failures = [failures, check_objective('after 7 steps', info.objective(end), Xtr, T, targets, M)];
  failures = [failures, check_record('no refresh', info, 100)];
  if ~strcmp(info.start, 'given') || any(info.refreshed)
    failures{end+1} = 'M0 given: start not ''given'', or impostors refreshed';
  end

  % The monitor sees M0 first, then M after every iteration, the last one as returned.
  [M, info] = learnmetric(Xtr, ytr, 'MaxIter', 6, 'Monitor', probe, 'Holdout', 0);
  if numel(info.monitor) ~= info.iterations + 1 || info.monitor(1) ~= probe(info.M0) || info.monitor(end) ~= probe(M)
    failures{end+1} = sprintf('Monitor: %d values for %d iterations, or not those of M0 and the returned M', ...
                              numel(info.monitor), info.iterations);
  end
  [~, info] = learnmetric(Xtr, ytr, 'MaxIter', 1);
  if ~isempty(info.monitor)
    failures{end+1} = 'info.monitor not empty without a Monitor';
  end

  % A Monitor that raises on its third call stops the fit with its own error, which the fit
  % hands back rather than lets unwind through it; the next fit is the same as before it.
  [before, ~] = learnmetric(Xtr, ytr, 'MaxIter', 4);
  identifier = '<no error>';
  try
    learnmetric(Xtr, ytr, 'MaxIter', 6, 'Monitor', @(M) failing_monitor(M, 3));
  catch err
    identifier = err.identifier;
  end
  [after, ~] = learnmetric(Xtr, ytr, 'MaxIter', 4);
  if ~strcmp(identifier, 'check:thirdCall') || ~isequal(before, after)
    failures{end+1} = sprintf('a failing Monitor: %s, or the next fit differs', identifier);
  end

  % A refresh after the fifth step: the objective is then f on the impostors of that M.
  [M, info] = learnmetric(Xtr, ytr, 'MaxIter', 5, 'Holdout', 0);
  if ~info.refreshed(5)
    failures{end+1} = 'no refresh after the fifth step';
  end
  failures = [failures, check_objective('refreshed', info.objective(end), Xtr, ...
                                        blocktable(Xtr, ytr, M, targets), targets, M)];

  % The first step moves M by a tenth of its norm: a tolerance of 0.5 stops there.
  [~, info] = learnmetric(Xtr, ytr, 'Tolerance', 0.5);
  if info.iterations ~= 1 || ~strcmp(info.stop, 'Tolerance')
    failures{end+1} = sprintf('Tolerance 0.5: %d iterations, stop %s', info.iterations, info.stop);
  end

  % Display: one line per iteration and iteration 0 (rejected steps marked) and a last line.
  [shown, info] = displayed(Xtr, ytr, 'Display', 'iter', 'MaxIter', 20);
  iteration_lines = regexp(shown, '^ *\d+ ', 'lineanchors', 'match');
  if numel(iteration_lines) ~= info.iterations + 1 || numel(strfind(shown, 'REJECTED')) ~= sum(~info.accepted) ...
      || numel(strfind(shown, 'refreshed')) ~= sum(info.refreshed) || isempty(strfind(shown, 'iterations (MaxIter)'))
    failures{end+1} = sprintf('Display iter shows:\n%s', shown);
  end
  if ~isempty(displayed(Xtr, ytr, 'MaxIter', 3)) || numel(strsplit(strtrim(displayed(Xtr, ytr, 'display', 'FINAL', 'MaxIter', 3)), "\n")) ~= 1
    failures{end+1} = 'Display off shows something, or final more than one line';
  end
end

% f(M) = blockloss(X, T, M) + sum(sum(Q .* M)), Q the pull of the targets divided by 30N.
function failures = check_objective(what, objective, X, T, targets, M)
  failures = {};
  Q = zeros(size(X, 1));
  for a = 1:3
    W = X - X(:, targets(a, :));
    Q = Q + W * W';
  end
  expected = blockloss(X, T, M) + sum(sum(Q .* M)) / size(T, 2);
  if abs(objective - expected) > 1e-10 * expected
    failures{end+1} = sprintf('%s: objective %.15g, the help''s formula %.15g', what, objective, expected);
  end
end

% The step control and the record in info: a step grows by 1.2 when accepted and halves when
% rejected; an accepted step lowers the objective on its table, a rejected one leaves it.
function failures = check_record(what, info, refresh)
  failures = {};
  n = info.iterations;
  if numel(info.objective) ~= n + 1 || numel(info.loss) ~= n + 1 || numel(info.step) ~= n ...
      || numel(info.accepted) ~= n || numel(info.refreshed) ~= n || ~islogical(info.accepted)
    failures{end+1} = sprintf('%s: info has the wrong lengths for %d iterations', what, n);
    return;
  end
  growth = info.step(2:end) ./ info.step(1:end-1);
  expected_growth = 0.5 + 0.7 * info.accepted(1:end-1);
  if any(abs(growth - expected_growth) > 1e-12)
    failures{end+1} = sprintf('%s: steps %s do not follow acceptance %s', what, mat2str(info.step, 3), mat2str(info.accepted));
  end
  change = diff(info.objective);
  same_table = ~info.refreshed;
  if any(change(info.accepted & same_table) >= 0) || any(change(~info.accepted & same_table) ~= 0)
    failures{end+1} = sprintf('%s: objective %s does not follow acceptance %s', what, mat2str(info.objective, 5), mat2str(info.accepted));
  end
  % Refreshed every refresh iterations when a step was accepted since the last refresh, and
  % not after the step that stopped the solver on the tolerance.
  expected_refresh = false(1, n);
  changed = false;
  for i = 1:n
    changed = changed || info.accepted(i);
    expected_refresh(i) = changed && mod(i, refresh) == 0;
    changed = changed && ~expected_refresh(i);
  end
  if n > 0 && strcmp(info.stop, 'Tolerance')
    expected_refresh(n) = false;
  end
  if ~isequal(info.refreshed, expected_refresh) || info.objective(end) >= info.objective(1)
    failures{end+1} = sprintf('%s: refreshed %s for period %d, or no progress', what, mat2str(info.refreshed), refresh);
  end
end

% What learnmetric(varargin{:}) prints, and its info.
function [shown, info] = displayed(varargin)
  info = [];
  shown = evalc('[~, info] = learnmetric(varargin{:});');
end

% Raises on its n-th call.
function value = failing_monitor(M, n)
  persistent calls
  if isempty(calls)
    calls = 0;
  end
  calls = calls + 1;
  if calls == n
    calls = 0;
    error('check:thirdCall', 'the monitor stops here');
  end
  value = M(1, 1);
end
