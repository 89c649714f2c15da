function failures = check_build_plugins(toolbox_dir, outdir, case_file)
  % build_plugins as a user runs it in Octave: it builds all nine from source into OUTDIR,
  % and the plug-ins it built (found first on the path) agree bit for bit with the
  % stand-in host's builds on the agreement cases. It writes Contents.m with the version
  % line of VERSION, and a copy away from the sources says where it looked. A second input
  % is refused with tripletmex:inputCount.
  addpath(toolbox_dir);
  failures = {};
  try
    build_plugins(outdir, outdir);
    raised = '<no error>';
  catch err
    raised = err.identifier;
  end
  if ~strcmp(raised, 'tripletmex:inputCount')
    failures{end+1} = sprintf('build_plugins with 2 inputs: %s, not tripletmex:inputCount', raised);
  end
  build_plugins(outdir);
  addpath(outdir);
  names = {'tripletderivloss', 'tripletderiv', 'tripletloss', 'blockderivloss', 'blockloss', ...
           'euclidloss', 'euclidweightsloss', 'euclidlossslopes', 'colsmallest'};
  for i = 1:numel(names)
    expected = fullfile(outdir, [names{i} '.mex']);
    if ~strcmp(which(names{i}), expected)
      failures{end+1} = sprintf('%s resolves to "%s", not %s', names{i}, which(names{i}), expected);
    end
  end
  release = strsplit(strtrim(fileread(fullfile(fileparts(toolbox_dir), 'VERSION'))), "\n");
  version_line = sprintf('%% Version %s %s', release{1}, datestr(datenum(release{2}, 'yyyy-mm-dd'), 'dd-mmm-yyyy'));
  contents = strsplit(fileread(fullfile(outdir, 'Contents.m')), "\n");
  if numel(contents) < 2 || ~strcmp(contents{2}, version_line) || ~isempty(strfind([contents{:}], '@'))
    failures{end+1} = sprintf('Contents.m does not carry "%s" in its second line', version_line);
  end

  away = tempname();
  mkdir(away);
  cleanup = onCleanup(@() rmdir(away, 's'));
  copyfile(fullfile(toolbox_dir, 'build_plugins.m'), away);
  rmpath(toolbox_dir);
  addpath(away);
  message = error_of('build_plugins', 0, {});
  rmpath(away);
  if isempty(strfind(message, fileparts(away))) || isempty(strfind(message, 'pkg install'))
    failures{end+1} = sprintf('build_plugins away from the sources says: %s', message);
  end
  if isempty(failures)
    failures = check_agreement(case_file);
  end
end
