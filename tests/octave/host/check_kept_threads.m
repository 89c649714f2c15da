function failures = check_kept_threads()
  % The plug-ins keep their threads between calls, asleep: a call on N threads leaves N - 1 of
  % them, a new TRIPLETMEX_NUM_THREADS replaces them, and every way of unloading the plug-in
  % (clear NAME, clear functions, clear all) joins them, through the exit function the
  % plug-in gives the host. (Octave 7's clear mex unloads no MEX file.) The threads are
  % counted in /proc/self/task.
  failures = {};
  if ~exist('/proc/self/task', 'dir')
    return;
  end
  X = reshape(mod((1:8 * 300) * 0.37, 1), 8, 300);
  T = 1 + mod(reshape(0:3 * 20000 - 1, 3, 20000) * 7, 300);
  M = eye(8);
  clear tripletloss
  base = thread_count();
  % setting, what precedes the call, threads kept after it
  steps = {
    '4', '',                3
    '4', '',                3
    '2', '',                1
    '3', 'clear tripletloss', 2
    '3', 'clear functions', 2
    '5', 'clear all',       4
  };
  for s = 1:rows(steps)
    [setting, before, kept] = steps{s, :};
    if ~isempty(before)
      evalin('base', before);  % clear all would clear this function's variables too
      if thread_count() ~= base
        failures{end+1} = sprintf('%s left %d threads', before, thread_count() - base);
      end
    end
    setenv('TRIPLETMEX_NUM_THREADS', setting);
    tripletloss(X, T, M);
    if thread_count() - base ~= kept
      failures{end+1} = sprintf('step %d (TRIPLETMEX_NUM_THREADS=%s): %d threads kept, not %d', ...
                                s, setting, thread_count() - base, kept);
    end
  end
  clear tripletloss
  if thread_count() ~= base
    failures{end+1} = sprintf('clear tripletloss left %d threads', thread_count() - base);
  end
  unsetenv('TRIPLETMEX_NUM_THREADS');
end

function n = thread_count()
  % A joined thread leaves /proc/self/task as it ends, an instant after its join returns.
  n = numel(dir('/proc/self/task'));
  for attempt = 1:20
    pause(0.01);
    m = numel(dir('/proc/self/task'));
    if m == n
      return;
    end
    n = m;
  end
end
