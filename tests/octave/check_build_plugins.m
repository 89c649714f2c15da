function failures = check_build_plugins(toolbox_dir, outdir, case_file)
  % build_plugins as a user runs it in Octave: it builds all nine from source into OUTDIR,
  % and the plug-ins it built (found first on the path) agree bit for bit with the
  % stand-in host's builds on the agreement cases.
  addpath(toolbox_dir);
  build_plugins(outdir);
  addpath(outdir);
  failures = {};
  names = {'tripletderivloss', 'tripletderiv', 'tripletloss', 'blockderivloss', 'blockloss', ...
           'euclidloss', 'euclidweightsloss', 'euclidlossslopes', 'colsmallest'};
  for i = 1:numel(names)
    expected = fullfile(outdir, [names{i} '.mex']);
    if ~strcmp(which(names{i}), expected)
      failures{end+1} = sprintf('%s resolves to "%s", not %s', names{i}, which(names{i}), expected);
    end
  end
  if isempty(failures)
    failures = check_agreement(case_file);
  end
end
