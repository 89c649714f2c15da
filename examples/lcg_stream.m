function r = lcg_stream(seed, n)
%LCG_STREAM  Numbers in (0, 1) that MATLAB and Octave draw alike.
%   n numbers in (0, 1) from the minimal standard generator (exact in double arithmetic); the
%   recurrence is sequential, hence the loop.
  r = zeros(1, n);
  state = seed;
  for i = 1:n
    state = mod(16807 * state, 2147483647);
    r(i) = state / 2147483647;
  end
end
