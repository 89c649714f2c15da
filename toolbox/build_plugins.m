function build_plugins(outdir)
%BUILD_PLUGINS  Build the nine plug-ins from source for the MATLAB or GNU Octave running it.
%   BUILD_PLUGINS builds tripletderivloss, tripletderiv, tripletloss, blockderivloss,
%   blockloss, euclidloss, euclidweightsloss, euclidlossslopes and colsmallest into the
%   folder that holds this file, beside their help files; add that folder to the path.
%   BUILD_PLUGINS(OUTDIR) builds them into OUTDIR instead (created when missing).
%
%   MATLAB builds with mex (NAME.mexa64, .mexw64, .mexmaci64, ...), GNU Octave with
%   mkoctfile --mex (NAME.mex). Every build compiles with floating-point contraction off
%   (-ffp-contract=off; /fp:precise with MSVC): the hosts' default flags would let the
%   compiler fuse multiplies and adds, and then results would differ from other builds in
%   the last bits. The sources are the project's plugins/, gateway/ and core/ folders next
%   to this toolbox folder.
%
%   Example
%     build_plugins;  addpath(fileparts(which('build_plugins')));
%
%   See also CONTENTS.

  here = fileparts(mfilename('fullpath'));
  root = fileparts(here);
  if nargin < 1
    outdir = here;
  end
  if ~exist(outdir, 'dir')
    mkdir(outdir);
  end
  names = {'tripletderivloss', 'tripletderiv', 'tripletloss', 'blockderivloss', 'blockloss', ...
           'euclidloss', 'euclidweightsloss', 'euclidlossslopes', 'colsmallest'};
  shared = [sources_in(fullfile(root, 'gateway')), sources_in(fullfile(root, 'core'))];
  includes = {['-I' fullfile(root, 'gateway')], ['-I' fullfile(root, 'core')]};
  in_octave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
  for i = 1:numel(names)
    sources = [{fullfile(root, 'plugins', [names{i} '.cpp'])}, shared];
    if in_octave
      build_in_octave(names{i}, sources, includes, outdir);
    else
      build_in_matlab(names{i}, sources, includes, outdir);
    end
  end
  fprintf('build_plugins: %d plug-ins built into %s\n', numel(names), outdir);
end

function build_in_octave(name, sources, includes, outdir)
  args = [{'--mex', '-std=c++17', '-ffp-contract=off', '-fno-fast-math', '-DTRIPLETMEX_OCTAVE'}, ...
          includes, sources, {'-o', fullfile(outdir, [name '.mex'])}];
  [output, status] = mkoctfile(args{:});
  if status ~= 0
    error('build_plugins: mkoctfile failed for %s:\n%s', name, output);
  end
end

function build_in_matlab(name, sources, includes, outdir)
  compiler = mex.getCompilerConfigurations('C++', 'Selected');
  if isempty(compiler)
    error('build_plugins: no C++ compiler is set up for mex; run mex -setup C++');
  end
  if ~isempty(strfind(compiler.ShortName, 'MSVC'))
    flags = {'COMPFLAGS=$COMPFLAGS /std:c++17 /fp:precise'};
  else
    cxxflags = 'CXXFLAGS=$CXXFLAGS -std=c++17 -ffp-contract=off -fno-fast-math';
    if any(strcmp(computer('arch'), {'win32', 'glnx86'}))
      cxxflags = [cxxflags ' -msse2 -mfpmath=sse'];
    end
    flags = {cxxflags};
  end
  args = [{'-silent', '-outdir', outdir, '-output', name}, flags, includes, sources];
  mex(args{:});
end

function files = sources_in(folder)
  listing = dir(fullfile(folder, '*.cpp'));
  files = cellfun(@(f) fullfile(folder, f), {listing.name}, 'UniformOutput', false);
end
