function failures = check_quick_start(root)
  % The README's quick start, pasted into octave-cli in the repository ROOT after make: run as
  % written (numeric labels), and with its text-labels line in, from the same seeds. Each run
  % ends without an error, predicts labels of the kind given, learns a metric better than the
  % Euclidean distance on the new points, and draws the 2-D map: 300 points in 3 colours.
  % Text labels give the same M and errors as the numbers they name.
  readme = strsplit(fileread(fullfile(root, 'README.md')), "\n");
  start = find(strcmp(readme, '## Quick start'), 1);
  fences = start + find(strcmp(readme(start + 1:end), '```'), 2);
  failures = {};
  if isempty(start) || numel(fences) < 2
    failures{end+1} = 'README.md has no ``` block under "## Quick start"';
    return;
  end
  code = readme(fences(1) + 1:fences(2) - 1);
  text_line = find(strncmp(code, '% names = ', 10));
  if numel(text_line) ~= 1
    failures{end+1} = 'the quick start has no commented line "% names = ..." for text labels';
    return;
  end
  set(0, 'defaultfigurevisible', 'off');
  here = pwd;
  back = onCleanup(@() cd(here));
  cd(root);
  with_text = code;
  with_text{text_line} = with_text{text_line}(3:end);
  %  labels,    the code,                  the class of the predicted labels
  runs = {
    'numeric',  strjoin(code, "\n"),       'double'
    'text',     strjoin(with_text, "\n"),  'cell'
  };
  fits = cell(1, 2);
  for r = 1:size(runs, 1)
    close all;
    [fits{r}, problem] = run_quick_start(runs{r, 2});
    if ~isempty(problem)
      failures{end+1} = sprintf('the quick start with %s labels stopped: %s', runs{r, 1}, problem);
      continue;
    end
    if ~isa(fits{r}.labels, runs{r, 3}) || numel(fits{r}.labels) ~= 3000
      failures{end+1} = sprintf('with %s labels knnclassify returned a %s, not 3000 of %s', runs{r, 1}, ...
                                class(fits{r}.labels), runs{r, 3});
    end
    if ~(fits{r}.errors(2) < fits{r}.errors(1))
      failures{end+1} = sprintf('with %s labels the 3-NN errors (Euclidean, M) are %s', runs{r, 1}, mat2str(fits{r}.errors));
    end
    plotted = findobj(get(0, 'children'), '-property', 'cdata', '-and', '-property', 'xdata');
    drawn = false;
    for p = 1:numel(plotted)
      drawn = drawn || (numel(get(plotted(p), 'xdata')) == 300 && numel(unique(get(plotted(p), 'cdata'))) == 3);
    end
    if ~drawn
      failures{end+1} = sprintf('with %s labels the quick start drew no map of 300 points in 3 colours', runs{r, 1});
    end
  end
  close all;
  if isempty(failures) && ~(isequal(fits{1}.M, fits{2}.M) && isequal(fits{1}.errors, fits{2}.errors))
    failures{end+1} = 'text labels gave another fit than the numbers they name';
  end
end

% Runs the quick start's lines from fixed seeds in a workspace of their own.
function [fit, problem] = run_quick_start(code)
  fit = struct();
  problem = '';
  rand('seed', 1);  randn('seed', 1);
  try
    evalc(code);
    fit = struct('labels', {labels}, 'errors', [knnerror(X, y, Q, yq, eye(4), 3), knnerror(X, y, Q, yq, M, 3)], ...
                 'M', learnmetric(X, y));
  catch err
    problem = err.message;
  end
end
