function failures = check_build_plugins(toolbox_dir, outdir, case_file)
  % build_plugins as a user runs it in Octave: it builds every plug-in of the registry from
  % source into OUTDIR, and the plug-ins it built (found first on the path) agree bit for bit
  % with the stand-in host's builds on the agreement cases. It writes Contents.m with the
  % version line of VERSION, the same text as the build's (both made from the registry), and
  % a copy away from the sources says where it looked. A second input is refused with
  % tripletmex:inputCount.
  addpath(toolbox_dir);
  build_contents = which('Contents');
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
  names = {registered_plugins().name};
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
  if ~strcmp(fileread(fullfile(outdir, 'Contents.m')), fileread(build_contents))
    failures{end+1} = sprintf('Contents.m differs from the build''s %s', build_contents);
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
