# Windows builds, cross-compiled with MinGW-w64 (cmake/mingw-w64-*.cmake) and tested under Wine:
# NAME.mexw64 or NAME.mexw32 with mexFunction as the only export (a module definition made per
# plug-in from cmake/mex.def.in), the stand-in host as libmx.dll and libmex.dll, and the golden
# test as a Windows program. The top-level CMakeLists.txt includes this for a Windows target.

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(MEX_PLATFORM mexw64)
  set(WINE_ARCH win64)
  set(wine_loader_name wine64)
else()
  set(MEX_PLATFORM mexw32)
  set(WINE_ARCH win32)
  set(wine_loader_name wine)
endif()
set(MEX_EXTENSION .${MEX_PLATFORM})
set(MEX_OUTPUT_DIR ${CMAKE_BINARY_DIR}/${MEX_PLATFORM} CACHE PATH "Directory of the Windows plug-ins")
set(MEX_PLUGIN_DIR ${MEX_OUTPUT_DIR})

# Programs and the host's DLLs side by side, where Windows looks for a program's DLLs.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# A plug-in carries its runtime inside (add_mex_plugin links it -static: libgcc, libstdc++ and
# the winpthread of the POSIX thread model): no host provides MinGW's. The stand-in host and
# the test programs do too on x64, where SEH unwinding crosses modules. On x86 (DWARF
# unwinding) a module's unwinder sees only the frames registered with it, so a host error
# thrown in libmex.dll would not unwind through the plug-in to the loader unless all of them
# share libgcc's DLL; there the host and the tests use the shared runtime, copied beside them.
if(MEX_PLATFORM STREQUAL mexw64)
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -static")
  string(APPEND CMAKE_SHARED_LINKER_FLAGS " -static")
else()
  foreach(dll libgcc_s_dw2-1.dll libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
      OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    file(COPY ${dll_path} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  endforeach()
endif()
# The host's DLLs export their own functions (MinGW's default: all of them), not the runtime's.
string(APPEND CMAKE_SHARED_LINKER_FLAGS " -Wl,--exclude-libs,libgcc.a:libgcc_eh.a:libstdc++.a:libwinpthread.a")

add_subdirectory(host)
# The gateways call the host: the import libraries follow them on the link line, also where a
# plug-in reaches the plug-in gateway only through the fit gateway.
target_link_libraries(mex_gateway INTERFACE mx mex)

foreach(name IN LISTS MEX_PLUGINS)
  add_mex_plugin(${name} OUTPUT_DIR ${MEX_PLUGIN_DIR} SUFFIX ${MEX_EXTENSION}
    GATEWAY mex_gateway CORE_LIBS triplet_core HOST_LIBS mx mex)
endforeach()
foreach(name IN LISTS TOOLBOX_PLUGINS)
  add_mex_plugin(${name} OUTPUT_DIR ${MEX_PLUGIN_DIR}/private SUFFIX ${MEX_EXTENSION}
    GATEWAY fit_gateway CORE_LIBS triplet_fit HOST_LIBS mx mex)
endforeach()

enable_testing()

include(${PROJECT_SOURCE_DIR}/cmake/cross_googletest.cmake)

# Test programs run under Wine, each build in its own prefix made by the wine_prefix test.
find_program(WINE_LOADER ${wine_loader_name} HINTS /usr/lib/wine REQUIRED)
set(WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(CMAKE_CROSSCOMPILING_EMULATOR
  ${PROJECT_SOURCE_DIR}/tests/windows/wine_run.sh ${WINE_LOADER} ${WINE_PREFIX} ${WINE_ARCH})
add_test(NAME wine_prefix
  COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/make_wine_prefix.sh ${WINE_LOADER} ${WINE_PREFIX} ${WINE_ARCH})
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine)

# The same golden file as on Linux; Wine maps the build's paths under drive Z:.
set(GOLDEN_PATH_PREFIX Z:)
set(GOLDEN_TEST_FIXTURES wine)
# Threads are slow to start under Wine: the golden file on several threads once, on three.
set(GOLDEN_THREAD_COUNTS 3)
add_subdirectory(${PROJECT_SOURCE_DIR}/tests/golden ${CMAKE_BINARY_DIR}/tests/golden)

find_program(WINDOWS_OBJDUMP x86_64-w64-mingw32-objdump REQUIRED)
add_test(NAME packaging
  COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/check_packaging.sh
    ${WINDOWS_OBJDUMP} ${MEX_PLUGIN_DIR} ${MEX_EXTENSION} ${MEX_PLUGINS})

# No fused multiply-add in the plug-ins, the stand-in host's DLLs or the golden test program,
# and the compile lines' flags, as in the Linux builds (this objdump reads both PE formats).
add_float_checks(OBJDUMP ${WINDOWS_OBJDUMP} TARGETS ${MEX_PLUGINS} ${TOOLBOX_PLUGINS} mx mex golden_tests)
