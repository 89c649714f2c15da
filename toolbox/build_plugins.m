function build_plugins(outdir, varargin)
%BUILD_PLUGINS  Build the plug-ins from source for the host running it.
%
%   BUILD_PLUGINS builds the plug-ins that the registry gateway/registry.def
%   lists (the public ones, listed in Contents) into the folder that holds
%   this file, beside their help files, and the toolbox's own plug-ins (which
%   only its M-files call) into its private folder, for the MATLAB or GNU
%   Octave running it; add that folder to the path.
%   BUILD_PLUGINS(OUTDIR) builds them into OUTDIR instead (created when
%   missing).
%
%   MATLAB builds with mex (NAME.mexa64, .mexw64, .mexmaci64, ...), GNU Octave
%   with mkoctfile --mex (NAME.mex). Every build compiles with floating-point
%   contraction off (-ffp-contract=off; /fp:precise with MSVC): the hosts'
%   default flags would let the compiler fuse multiplies and adds, and then
%   results would differ from other builds in the last bits. The sources are
%   the project's plugins/, gateway/, core/, core/reference/, core/simd/,
%   core/runtime/ and fit/ folders next to this toolbox folder, with VERSION
%   for the Contents.m it writes beside the plug-ins. Away from the sources it
%   stops and says where it looked; use the binary archive
%   (tripletmex-VERSION-bin.zip) or the Octave package instead.
%
%   Errors (identifiers)
%     tripletmex:inputCount   more than 1 input
%     tripletmex:noSources    the sources not found beside this folder
%
%   Example
%     build_plugins;  addpath(fileparts(which('build_plugins')));
%
%   See also CONTENTS.

  % varargin only lets a call with too many inputs reach the count check.
  if nargin > 1
    error('tripletmex:inputCount', 'build_plugins takes at most 1 input: the folder to build into.');
  end
  here = fileparts(mfilename('fullpath'));
  root = fileparts(here);
  if ~exist(fullfile(root, 'gateway', 'registry.def'), 'file')
    error('tripletmex:noSources', ['build_plugins builds from the source tree and looks for the sources in\n' ...
          '  %s\n(plugins, gateway, core and core/simd there), but they are not there. Either add the\n' ...
          'prebuilt folder of the binary archive tripletmex-VERSION-bin.zip to the path, or in GNU\n' ...
          'Octave install the package (pkg install tripletmex-VERSION.tar.gz), or keep this folder\n' ...
          'in the source tree, beside plugins, gateway and core, and run build_plugins there.'], root);
  end
  if nargin < 1
    outdir = here;
  end
  if ~exist(outdir, 'dir')
    mkdir(outdir);
  end
  registry = read_registry(root);
  names = registry.public;
  private_names = registry.private;
  private_dir = fullfile(outdir, 'private');
  if ~exist(private_dir, 'dir')
    mkdir(private_dir);
  end
  in_octave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
  flags = compiler_flags(in_octave);
  flags = [flags, {['-I' fullfile(root, 'gateway')], ['-I' fullfile(root, 'core')], ['-I' fullfile(root, 'fit')]}];

  % The gateway, the core and the fit are compiled once and linked into every plug-in.
  objdir = tempname();
  mkdir(objdir);
  cleanup = onCleanup(@() rmdir(objdir, 's'));
  objects = {};
  for folder = {'gateway', 'core', fullfile('core', 'reference'), fullfile('core', 'simd'), fullfile('core', 'runtime'), 'fit'}
    objects = [objects, compile_folder(in_octave, flags, fullfile(root, folder{1}), fullfile(objdir, folder{1}))];
  end
  all_names = [names, private_names];
  for i = 1:numel(all_names)
    source = fullfile(root, 'plugins', [all_names{i} '.cpp']);
    to = outdir;
    if i > numel(names)
      source = fullfile(root, 'plugins', 'private', [all_names{i} '.cpp']);
      to = private_dir;
    end
    if in_octave
      run_mkoctfile([{'--mex'}, flags, {source}, objects, {'-o', fullfile(to, [all_names{i} '.mex'])}]);
    else
      mex('-silent', flags{:}, '-outdir', to, '-output', all_names{i}, source, objects{:});
    end
  end
  write_contents(root, here, outdir, registry);
  fprintf('build_plugins: %d plug-ins built into %s, %d into its private folder\n', numel(names), outdir, ...
          numel(private_names));
end

% The registry's rows (gateway/registry.def, one row a line): the public and the private
% plug-ins' names in row order, and the public plug-ins' lines of Contents.m, family by family.
function registry = read_registry(root)
  text = fileread(fullfile(root, 'gateway', 'registry.def'));
  options = {'tokens', 'lineanchors'};
  families = regexp(text, '^PLUGIN_FAMILY\((\w+), "([^"]*)", "[^"]*"\)\r?$', options{:});
  public = regexp(text, '^PUBLIC_PLUGIN\((\w+), (\w+), \d+, \d+, \w+, "([^"]*)"\)\r?$', options{:});
  private = regexp(text, '^PRIVATE_PLUGIN\((\w+), \w+, \d+, \d+, "[^"]*"\)\r?$', options{:});
  registry.public = cellfun(@(row) row{1}, public, 'UniformOutput', false);
  registry.private = cellfun(@(row) row{1}, private, 'UniformOutput', false);
  % "% heading", then "%   name - summary" with the name padded to 17, families apart by "%".
  sections = {};
  for f = 1:numel(families)
    lines = {['% ' families{f}{2}]};
    for p = 1:numel(public)
      if strcmp(public{p}{2}, families{f}{1})
        lines{end+1} = sprintf('%%   %-17s - %s', public{p}{1}, public{p}{3});
      end
    end
    if numel(lines) > 1
      sections{end+1} = strjoin(lines, sprintf('\n'));
    end
  end
  registry.contents = strjoin(sections, sprintf('\n%%\n'));
end

% Contents.m for help and ver: the template with the version and release date of VERSION and
% the registry's plug-ins.
function write_contents(root, here, outdir, registry)
  release = strtrim(strsplit(fileread(fullfile(root, 'VERSION')), sprintf('\n')));
  date = datestr(datenum(release{2}, 'yyyy-mm-dd'), 'dd-mmm-yyyy');
  text = strrep(strrep(fileread(fullfile(here, 'Contents.m.in')), '@VERSION@', release{1}), '@VERSION_DATE@', date);
  text = strrep(text, '@PLUGIN_CONTENTS@', registry.contents);
  fid = fopen(fullfile(outdir, 'Contents.m'), 'w');
  if fid < 0
    error('build_plugins: cannot write %s', fullfile(outdir, 'Contents.m'));
  end
  fwrite(fid, text);
  fclose(fid);
end

% Our floating-point flags, C++17, and in Octave the define that selects Octave's mex.h.
function flags = compiler_flags(in_octave)
  if in_octave
    flags = {'-std=c++17', '-ffp-contract=off', '-fno-fast-math', '-Wno-psabi', '-DTRIPLETMEX_OCTAVE'};
    return;
  end
  compiler = mex.getCompilerConfigurations('C++', 'Selected');
  if isempty(compiler)
    error('build_plugins: no C++ compiler is set up for mex; run mex -setup C++');
  end
  if ~isempty(strfind(compiler.ShortName, 'MSVC'))
    flags = {'COMPFLAGS=$COMPFLAGS /std:c++17 /fp:precise'};
    return;
  end
  cxxflags = 'CXXFLAGS=$CXXFLAGS -std=c++17 -ffp-contract=off -fno-fast-math';
  if any(strcmp(computer('arch'), {'win32', 'glnx86'}))
    cxxflags = [cxxflags ' -msse2 -mfpmath=sse'];
  end
  flags = {cxxflags};
end

% Compiles every .cpp file of FOLDER into OBJDIR and returns the object files.
function objects = compile_folder(in_octave, flags, folder, objdir)
  mkdir(objdir);
  listing = dir(fullfile(folder, '*.cpp'));
  sources = cellfun(@(f) fullfile(folder, f), {listing.name}, 'UniformOutput', false);
  if in_octave
    objects = strrep(strrep(sources, folder, objdir), '.cpp', '.o');
    for i = 1:numel(sources)
      run_mkoctfile([{'-c'}, flags, {sources{i}, '-o', objects{i}}]);
    end
    return;
  end
  mex('-silent', '-c', flags{:}, '-outdir', objdir, sources{:});
  built = dir(fullfile(objdir, '*.o*'));
  objects = cellfun(@(f) fullfile(objdir, f), {built.name}, 'UniformOutput', false);
end

function run_mkoctfile(args)
  [output, status] = mkoctfile(args{:});
  if status ~= 0
    error('build_plugins: mkoctfile %s failed:\n%s', strjoin(args, ' '), output);
  end
end
