function fit_pause()
  % Where a long fit hands control to the host between pieces of its work: the host takes a
  % pending interrupt (Ctrl-C) as it runs this, and the fit ends there.
end
