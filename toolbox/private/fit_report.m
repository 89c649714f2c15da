function [value, failure] = fit_report(M, progress, context)
  % What learnmetric's fit reports after its start (iteration 0) and after each iteration:
  % the 'Monitor' value of M and, for 'Display' 'iter', a line. The fit calls it from compiled
  % code, so an error here is returned in FAILURE (a cell holding it) for learnmetric to
  % raise once the fit has returned, never raised through the fit.
  % PROGRESS: [iteration, objective, loss, step, accepted, refreshed, held-out error,
  % start kind, held-out count, fitted triplets, objective (0 triplets, 1 neighbourhood)].
  value = [];
  failure = [];
  try
    if ~isempty(context.monitor)
      value = monitored(context.monitor, M);
    end
    if context.show
      show_progress(progress, context);
    end
  catch err
    failure = {err};
  end
end

function value = monitored(monitor, M)
  value = monitor(M);
  if ~isnumeric(value) || ~isreal(value) || ~isscalar(value)
    error('tripletmex:badOptionValue', 'The ''Monitor'' function must return a real scalar.');
  end
  value = double(value);
end

function show_progress(progress, context)
  iteration = progress(1);
  if iteration == 0
    starts = {'identity', 'standardised', 'given'};
    held = progress(9);
    if context.triplets
      what = sprintf('%d triplets (%d held out)', context.K, held);
    elseif progress(11) == 1
      what = sprintf('%d points (%d held out), by their neighbourhoods', context.N, held);
    else
      what = sprintf('%d points (%d held out), %d triplets', context.N, held, progress(10));
    end
    fprintf('learnmetric: %s, d = %d, rank %d, start: %s\n', what, context.d, context.rank, starts{progress(8) + 1});
    fprintf(' iter   objective        loss      step  result                 time\n');
    fprintf('%5d  %10.6f  %10.6f                    %7.3f s\n', 0, progress(2), progress(3), toc(context.started));
    return;
  end
  fprintf('%5d  %10.6f  %10.6f  %8.2e  %s %7.3f s\n', iteration, progress(2), progress(3), progress(4), ...
          outcome(progress(5), progress(6)), toc(context.started));
end

function text = outcome(accepted, refresh)
  if accepted
    text = 'accepted';
  else
    text = 'REJECTED';
  end
  if refresh
    text = [text ', refreshed'];
  else
    text = [text '           '];
  end
end
