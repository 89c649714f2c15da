function out = call_outputs(name, nout, args)
  % Calls NAME(args{:}) asking for NOUT outputs (0: as a statement, whose result is ans).
  if nout == 0
    feval(name, args{:});
    out = {ans};
  else
    out = cell(1, nout);
    [out{:}] = feval(name, args{:});
  end
end
