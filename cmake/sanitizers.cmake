# The sanitized build (make test-sanitize, make fuzz): every target compiled by clang with
# AddressSanitizer and UndefinedBehaviorSanitizer, each report fatal, and with the coverage
# hooks libFuzzer needs; the fuzz targets of tests/fuzz are built only here.
option(TRIPLETMEX_SANITIZE "Build with ASan, UBSan and fuzzer coverage (clang only)" OFF)
if(NOT TRIPLETMEX_SANITIZE)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "TRIPLETMEX_SANITIZE needs clang (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++")
endif()

set(SANITIZER_FLAGS -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all)
add_compile_options(${SANITIZER_FLAGS} -fsanitize=fuzzer-no-link -fno-omit-frame-pointer)
# The plug-ins are loaded by the test programs, which carry the sanitizer runtime: a plug-in
# leaves its runtime symbols undefined (add_mex_plugin drops -z defs here).
add_link_options(${SANITIZER_FLAGS})
