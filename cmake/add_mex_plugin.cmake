# The one recipe that turns plugins/NAME.cpp into a plug-in, for every build of them: the
# stand-in host or MATLAB, GNU Octave, Windows, and the benchmark's reference build.
#
#   add_mex_plugin(NAME OUTPUT_DIR dir SUFFIX ext GATEWAY lib CORE_LIBS lib...
#                  [TARGET target] [HOST_LIBS lib...] [LINK_LIBRARIES lib...]
#                  [DEFAULT_VISIBILITY] [EXCLUDE_FROM_ALL])
#
# makes OUTPUT_DIR/NAME<ext> (target TARGET, NAME by default), exporting mexFunction alone.
#   GATEWAY         the gateway on the host's API.
#   CORE_LIBS       what defines the family functions the gateway calls (the optimised loops, or
#                   the reference bindings); linked after the gateway, which leaves them open.
#   HOST_LIBS       the host's libmx, libmex and, on Linux, libmat: there each is listed as
#                   needed even where nothing calls it (libmat), as a MATLAB plug-in does.
#   LINK_LIBRARIES  other libraries, listed only where used (Octave's).
#   DEFAULT_VISIBILITY  for a host's own mex.h, which declares mexFunction without a
#                   visibility: compiled hidden, it could not be exported.
# On Linux the version script binds mexFunction to version node MEX and hides the rest; the
# plug-in has no soname and no search path. On Windows (MinGW) a module definition made from
# mex.def.in names the module by its file name and exports mexFunction alone.
set(MEX_VERSION_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/mex.map)
set(MEX_DEF_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/mex.def.in)

function(add_mex_plugin name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "DEFAULT_VISIBILITY;EXCLUDE_FROM_ALL"
    "TARGET;OUTPUT_DIR;SUFFIX;GATEWAY" "CORE_LIBS;HOST_LIBS;LINK_LIBRARIES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "add_mex_plugin(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  foreach(required OUTPUT_DIR SUFFIX GATEWAY CORE_LIBS)
    if(NOT arg_${required})
      message(FATAL_ERROR "add_mex_plugin(${name}): ${required} is required")
    endif()
  endforeach()
  set(target ${name})
  if(arg_TARGET)
    set(target ${arg_TARGET})
  endif()
  set(exclude)
  if(arg_EXCLUDE_FROM_ALL)
    set(exclude EXCLUDE_FROM_ALL)
  endif()

  add_library(${target} MODULE ${exclude} ${PROJECT_SOURCE_DIR}/${PLUGIN_SOURCE_${name}})
  plugin_code(${target})
  target_link_libraries(${target} PRIVATE ${arg_GATEWAY} ${arg_CORE_LIBS})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${name} PREFIX "" SUFFIX ${arg_SUFFIX} LIBRARY_OUTPUT_DIRECTORY ${arg_OUTPUT_DIR})
  if(NOT arg_DEFAULT_VISIBILITY)
    set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  endif()

  if(WIN32)
    set(MEX_FILE_NAME ${name}${arg_SUFFIX})
    set(def ${CMAKE_BINARY_DIR}/def/${target}.def)
    configure_file(${MEX_DEF_TEMPLATE} ${def} @ONLY)
    # -static: the plug-in carries its C++ runtime inside, since no host provides MinGW's.
    target_link_options(${target} PRIVATE ${def} -Wl,--no-undefined -static)
    target_link_libraries(${target} PRIVATE ${arg_HOST_LIBS})
    set_target_properties(${target} PROPERTIES LINK_DEPENDS ${def})
  else()
    target_link_options(${target} PRIVATE -Wl,--version-script=${MEX_VERSION_SCRIPT})
    # A sanitized plug-in takes the sanitizer runtime from the program that loads it.
    if(NOT TRIPLETMEX_SANITIZED)
      target_link_options(${target} PRIVATE -Wl,--no-undefined -Wl,-z,defs)
    endif()
    if(arg_HOST_LIBS)
      target_link_libraries(${target} PRIVATE -Wl,--no-as-needed ${arg_HOST_LIBS} -Wl,--as-needed)
    endif()
    set_target_properties(${target} PROPERTIES
      NO_SONAME ON SKIP_BUILD_RPATH ON LINK_DEPENDS ${MEX_VERSION_SCRIPT})
  endif()
  target_link_libraries(${target} PRIVATE ${arg_LINK_LIBRARIES})
endfunction()
