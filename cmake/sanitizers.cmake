# The sanitized builds, both by clang. TRIPLETMEX_SANITIZE (make test-sanitize, make fuzz):
# every target with AddressSanitizer and UndefinedBehaviorSanitizer, each report fatal, and with
# the coverage hooks libFuzzer needs; the fuzz targets of tests/fuzz are built only here.
# TRIPLETMEX_TSAN (make test-tsan): every target with ThreadSanitizer.
option(TRIPLETMEX_SANITIZE "Build with ASan, UBSan and fuzzer coverage (clang only)" OFF)
option(TRIPLETMEX_TSAN "Build with ThreadSanitizer (clang only)" OFF)
set(TRIPLETMEX_SANITIZED OFF)
if(NOT TRIPLETMEX_SANITIZE AND NOT TRIPLETMEX_TSAN)
  return()
endif()
if(TRIPLETMEX_SANITIZE AND TRIPLETMEX_TSAN)
  message(FATAL_ERROR "TRIPLETMEX_SANITIZE and TRIPLETMEX_TSAN need separate build trees")
endif()
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "The sanitized builds need clang: configure with -DCMAKE_CXX_COMPILER=clang++")
endif()
set(TRIPLETMEX_SANITIZED ON)

if(TRIPLETMEX_TSAN)
  set(SANITIZER_FLAGS -fsanitize=thread)
  add_compile_options(${SANITIZER_FLAGS} -fno-omit-frame-pointer)
else()
  set(SANITIZER_FLAGS -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all)
  add_compile_options(${SANITIZER_FLAGS} -fsanitize=fuzzer-no-link -fno-omit-frame-pointer)
endif()
# The plug-ins are loaded by the test programs, which carry the sanitizer runtime: a plug-in
# leaves its runtime symbols undefined (add_mex_plugin drops -z defs here).
add_link_options(${SANITIZER_FLAGS})
