# add_mex_plugin(NAME): plugins/NAME.cpp becomes ${MEX_PLUGIN_DIR}/NAME.mexa64, a shared
# library without soname that exports mexFunction alone, bound to version node MEX, and
# linked against the host's libmx, libmex and libmat (kept even though nothing calls libmat).
set(MEX_VERSION_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/mex.map)

function(add_mex_plugin name)
  add_library(${name} MODULE ${PROJECT_SOURCE_DIR}/plugins/${name}.cpp)
  target_link_libraries(${name} PRIVATE mex_gateway triplet_core)
  target_link_options(${name} PRIVATE -Wl,--version-script=${MEX_VERSION_SCRIPT})
  # A sanitized plug-in takes the sanitizer runtime from the program that loads it.
  if(NOT TRIPLETMEX_SANITIZE)
    target_link_options(${name} PRIVATE -Wl,--no-undefined -Wl,-z,defs)
  endif()
  target_link_libraries(${name} PRIVATE -Wl,--no-as-needed ${MEX_HOST_LIBRARIES} -Wl,--as-needed)
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".mexa64" NO_SONAME ON SKIP_BUILD_RPATH ON
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${MEX_PLUGIN_DIR}
    LINK_DEPENDS ${MEX_VERSION_SCRIPT})
endfunction()
