function result_row(first, metric, err, query_count, fit)
%RESULT_ROW  One row of the table of RESULT_HEADER.
%   RESULT_ROW(FIRST, METRIC, ERR, QUERY_COUNT, FIT) prints the 3-NN error ERR (a fraction)
%   of QUERY_COUNT points under the named metric, with the costs of its fit (a MEASURED_FIT
%   result), or dashes where nothing was fitted (FIT empty).
  errors = round(err * query_count);
  fprintf('| %s | %s | %.2f %% (%s of %s) |', first, metric, 100 * err, grouped_count(errors), ...
          grouped_count(query_count));
  if isempty(fit)
    fprintf(' - | - | - | - | - |\n');
    return;
  end
  memory = 'not measured';
  if ~isnan(fit.memory_mib)
    memory = sprintf('%.0f MiB', fit.memory_mib);
  end
  fprintf(' %.1f s | %.1f s | %d (%s) | %s | %s |\n', fit.info.time, fit.wall, ...
          fit.info.iterations, fit.info.stop, fit.info.start, memory);
end
