function result_header(first_column, error_column)
%RESULT_HEADER  The header of the table of RESULT_ROW, its first and error columns named.
  fprintf('| %s | metric | %s | fit: info.time | fit: wall | iterations (stop) | start | peak memory beyond the data |\n', ...
          first_column, error_column);
  fprintf('|---|---|---|---|---|---|---|---|\n');
end
