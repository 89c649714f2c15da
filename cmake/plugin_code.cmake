# plugin_code(TARGET): code that goes into a plug-in throws no C++ exception of its own and
# catches none, so it is built without them (the host's errors still unwind through it, hence
# the unwind tables): a plug-in then needs no C++ runtime library beside the host's.
function(plugin_code target)
  if(NOT MSVC)
    target_compile_options(${target} PRIVATE -fno-exceptions -funwind-tables)
  endif()
endfunction()
