# The plug-ins built a second time for GNU Octave: the same sources compiled against
# Octave's own mex.h (TRIPLETMEX_OCTAVE), into ${OCTAVE_PLUGIN_DIR}/NAME.mex beside the help files.
set(OCTAVE_PLUGIN_DIR ${CMAKE_BINARY_DIR}/octave)

find_program(MKOCTFILE_EXECUTABLE mkoctfile)
find_program(OCTAVE_CLI_EXECUTABLE octave-cli)
if(NOT MKOCTFILE_EXECUTABLE OR NOT OCTAVE_CLI_EXECUTABLE)
  message(STATUS "GNU Octave not found (mkoctfile, octave-cli): the Octave plug-ins are not "
                 "built and the Octave tests will fail; scripts/install-deps installs it")
  return()
endif()

function(octave_config var key)
  execute_process(COMMAND ${MKOCTFILE_EXECUTABLE} -p ${key}
    OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(${var} "${value}" PARENT_SCOPE)
endfunction()
octave_config(OCTAVE_INCLUDE_DIR OCTINCLUDEDIR)
octave_config(OCTAVE_LIB_DIR OCTLIBDIR)
octave_config(OCTAVE_LIBS OCTAVE_LIBS)
separate_arguments(OCTAVE_LIBS UNIX_COMMAND "${OCTAVE_LIBS}")
message(STATUS "GNU Octave: plug-ins against ${OCTAVE_INCLUDE_DIR}/mex.h into ${OCTAVE_PLUGIN_DIR}")

# The gateway again, from whatever sources and libraries its own target lists, now on Octave's API.
get_target_property(gateway_sources mex_gateway SOURCES)
get_target_property(gateway_dir mex_gateway SOURCE_DIR)
get_target_property(gateway_libraries mex_gateway LINK_LIBRARIES)
list(TRANSFORM gateway_sources PREPEND ${gateway_dir}/)
add_library(mex_gateway_octave STATIC ${gateway_sources})
target_include_directories(mex_gateway_octave PUBLIC ${gateway_dir} ${OCTAVE_INCLUDE_DIR}/.. ${OCTAVE_INCLUDE_DIR})
target_compile_definitions(mex_gateway_octave PUBLIC TRIPLETMEX_OCTAVE)
plugin_code(mex_gateway_octave)
target_link_libraries(mex_gateway_octave PUBLIC ${gateway_libraries})
set_target_properties(mex_gateway_octave PROPERTIES CXX_VISIBILITY_PRESET hidden)

# Octave resolves the host calls from its own liboctinterp; linking it lets --no-undefined
# catch a call that Octave does not provide. -Bsymbolic as mkoctfile links (its DL_LDFLAGS).
add_library(fit_gateway_octave STATIC ${gateway_dir}/fit_gateway.cpp)
target_compile_definitions(fit_gateway_octave PUBLIC TRIPLETMEX_OCTAVE)
plugin_code(fit_gateway_octave)
target_link_libraries(fit_gateway_octave PUBLIC mex_gateway_octave triplet_fit triplet_core)
set_target_properties(fit_gateway_octave PROPERTIES CXX_VISIBILITY_PRESET hidden)

add_library(octave_host INTERFACE)
target_link_directories(octave_host INTERFACE ${OCTAVE_LIB_DIR})
target_link_libraries(octave_host INTERFACE ${OCTAVE_LIBS})
target_link_options(octave_host INTERFACE -Wl,-Bsymbolic)

add_custom_target(octave_plugins ALL)
foreach(name IN LISTS MEX_PLUGINS)
  add_mex_plugin(${name} TARGET ${name}_octave OUTPUT_DIR ${OCTAVE_PLUGIN_DIR} SUFFIX .mex
    GATEWAY mex_gateway_octave CORE_LIBS triplet_core LINK_LIBRARIES octave_host DEFAULT_VISIBILITY)
  add_dependencies(octave_plugins ${name}_octave)
endforeach()
foreach(name IN LISTS TOOLBOX_PLUGINS)
  add_mex_plugin(${name} TARGET ${name}_octave OUTPUT_DIR ${OCTAVE_PLUGIN_DIR}/private SUFFIX .mex
    GATEWAY fit_gateway_octave CORE_LIBS triplet_fit LINK_LIBRARIES octave_host DEFAULT_VISIBILITY)
  add_dependencies(octave_plugins ${name}_octave)
endforeach()

# The help files beside the plug-ins make the output folder a complete toolbox.
file(GLOB toolbox_help CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/toolbox/*.m)
list(REMOVE_ITEM toolbox_help ${PROJECT_SOURCE_DIR}/toolbox/build_plugins.m)
foreach(help_file IN LISTS toolbox_help)
  get_filename_component(help_name ${help_file} NAME)
  configure_file(${help_file} ${OCTAVE_PLUGIN_DIR}/${help_name} COPYONLY)
endforeach()
# Contents.m with the release's Version line, for help and MATLAB's ver.
set(VERSION ${TRIPLETMEX_VERSION})
set(VERSION_DATE ${TRIPLETMEX_VERSION_DATE_DMY})
configure_file(${PROJECT_SOURCE_DIR}/toolbox/Contents.m.in ${OCTAVE_PLUGIN_DIR}/Contents.m @ONLY)
# The toolbox's private functions, which only its own M-files call.
file(GLOB toolbox_private CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/toolbox/private/*.m)
foreach(private_file IN LISTS toolbox_private)
  get_filename_component(private_name ${private_file} NAME)
  configure_file(${private_file} ${OCTAVE_PLUGIN_DIR}/private/${private_name} COPYONLY)
endforeach()
