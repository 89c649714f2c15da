function msg = error_of(name, nout, args)
  % The message of the error that NAME(args{:}) raises when asked for NOUT outputs.
  try
    call_outputs(name, nout, args);
    msg = '<no error>';
  catch err
    msg = err.message;
  end
end
