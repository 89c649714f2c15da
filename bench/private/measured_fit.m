function fit = measured_fit(X, labels, options)
%MEASURED_FIT  LEARNMETRIC with its wall time and the memory it needs beyond the data.
%   FIT = MEASURED_FIT(X, LABELS, OPTIONS) runs [M, info] = learnmetric(X, labels, options{:})
%   and returns fit.M, fit.info, fit.wall (seconds around the call, tic/toc) and
%   fit.memory_mib, the memory the call needed beyond what the process held before it: the
%   peak resident set (VmHWM of /proc/self/status, reset to the current resident set through
%   /proc/self/clear_refs just before) less the resident set (VmRSS) before the call, in MiB.
%   The data, Octave itself and whatever else was resident before the call are thus left
%   out; NaN where the peak cannot be reset (no /proc, as outside Linux). Memory freed before
%   the call that the C library kept resident, and the call reused, is not counted: the
%   figure can fall short by that much. (A small MALLOC_MMAP_THRESHOLD_ would give such
%   memory back, but slows the fit down.)

  reset = reset_peak_memory();
  before = memory_status();
  started = tic;
  [fit.M, fit.info] = learnmetric(X, labels, options{:});
  fit.wall = toc(started);
  after = memory_status();
  fit.memory_mib = NaN;
  if reset && before.peak <= before.resident
    fit.memory_mib = (after.peak - before.resident) / 1024;
  end
end

% Writing 5 to clear_refs sets the peak resident set to the current one (Linux 4.0 and later).
function done = reset_peak_memory()
  done = false;
  fid = fopen('/proc/self/clear_refs', 'w');
  if fid >= 0
    done = fprintf(fid, '5') == 1;
    fclose(fid);
  end
end

% VmRSS and VmHWM in kB, from one reading of the status file; Inf where it cannot be read.
function status = memory_status()
  status = struct('resident', Inf, 'peak', Inf);
  fid = fopen('/proc/self/status', 'r');
  if fid < 0
    return;
  end
  text = fread(fid, Inf, 'char=>char')';
  fclose(fid);
  resident = regexp(text, 'VmRSS:\s*(\d+)', 'tokens', 'once');
  peak = regexp(text, 'VmHWM:\s*(\d+)', 'tokens', 'once');
  if ~isempty(resident) && ~isempty(peak)
    status = struct('resident', str2double(resident{1}), 'peak', str2double(peak{1}));
  end
end
