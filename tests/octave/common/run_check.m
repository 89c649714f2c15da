function run_check(check, varargin)
  % Runs one check of the Octave suite and ends octave-cli with its status: 0 when the check
  % reports no failure. A check returns a cell array of failure descriptions.
  try
    failures = feval(check, varargin{:});
  catch err
    failures = {sprintf('%s stopped: %s', check, err.message)};
  end
  for i = 1:numel(failures)
    fprintf('FAIL %s\n', failures{i});
  end
  if isempty(failures)
    fprintf('%s: ok\n', check);
  end
  exit(double(~isempty(failures)));
end
