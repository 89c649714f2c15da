function failures = check_demos(figure_dir)
  % demo learnmetric and demo knnclassify as octave-cli runs them without a display (figures
  % invisible, drawn by gnuplot when printed), from fixed seeds: each demo runs to its end,
  % prints the test error it measured (the learned metric's below the Euclidean one, or few
  % misses), and leaves one figure whose axes hold the 300 test points, coloured by label,
  % which prints to a PNG image in FIGURE_DIR.
  if ~exist(figure_dir, 'dir')
    mkdir(figure_dir);
  end
  set(0, 'defaultfigurevisible', 'off');
  %  demo,          what it prints, and whether those figures are right
  cases = {
    'learnmetric',  '3-NN test error: ([\d.]+) % Euclidean, ([\d.]+) % under the learned M', ...
                    @(e) str2double(e{2}) < str2double(e{1})
    'knnclassify',  '(\d+) of 300 test points missed', @(e) str2double(e{1}) < 30
  };
  failures = {};
  for c = 1:size(cases, 1)
    name = cases{c, 1};
    close all;
    rand('seed', 1);  randn('seed', 1);  rand('state', 1);  randn('state', 1);
    shown = evalc(['demo ' name]);
    if ~isempty(strfind(shown, [name ' example 1: failed']))
      failures{end+1} = sprintf('demo %s failed: %s', name, shown);
      continue;
    end
    figures = get(0, 'children');
    if numel(figures) ~= 1
      failures{end+1} = sprintf('demo %s left %d figures, not one', name, numel(figures));
      continue;
    end
    printed = regexp(shown, cases{c, 2}, 'tokens', 'once');
    if isempty(printed) || ~cases{c, 3}(printed)
      failures{end+1} = sprintf('demo %s printed no good test error: %s', name, shown);
    end
    % The test points: one object of 300 finite points whose colours take the 3 labels.
    plotted = findobj(figures, '-property', 'cdata', '-and', '-property', 'xdata');
    points = false;
    for p = 1:numel(plotted)
      x = get(plotted(p), 'xdata');  y = get(plotted(p), 'ydata');  colour = get(plotted(p), 'cdata');
      points = points || (numel(x) == 300 && all(isfinite([x(:); y(:)])) && numel(unique(colour)) == 3);
    end
    if ~points
      failures{end+1} = sprintf('demo %s drew no axes with its 300 test points in 3 colours', name);
    end
    file = fullfile(figure_dir, [name '_demo.png']);
    if exist(file, 'file')
      delete(file);
    end
    print(figures, '-dpng', '-r50', file);
    listed = dir(file);
    if isempty(listed) || listed.bytes < 1000
      failures{end+1} = sprintf('demo %s: its figure printed no image %s', name, file);
    end
  end
  close all;
end
