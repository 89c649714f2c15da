# The floating-point checks of a build, read from what it made:
#   fma_scan                 no fused multiply-add in the files of TARGETS, disassembled by
#                            OBJDUMP (this build's processor's: the cross one in a cross build);
#   fma_scan_sees_the_probe  the scan finds the FMA forms in a probe compiled with contraction
#                            on (and, on x86, the FMA instructions allowed): a blind scan fails;
#   float_flags              every compile line keeps -ffp-contract=off and no fast-math.
# usage: add_float_checks(OBJDUMP objdump TARGETS target...)
function(add_float_checks)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "OBJDUMP" "TARGETS")
  set(tests_dir ${PROJECT_SOURCE_DIR}/tests)
  list(TRANSFORM arg_TARGETS REPLACE "(.+)" "$<TARGET_FILE:\\1>" OUTPUT_VARIABLE binaries)
  add_test(NAME fma_scan
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/scan-fma --objdump ${arg_OBJDUMP} ${binaries})
  add_test(NAME float_flags
    COMMAND ${tests_dir}/check_float_flags.sh ${CMAKE_BINARY_DIR}/compile_commands.json)

  add_library(fma_probe OBJECT ${tests_dir}/fma_probe.cpp)
  target_compile_options(fma_probe PRIVATE -O2 -ffp-contract=fast)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(probe_forms "fmadd x[0-9]+ fmla x[0-9]+")
  else()
    target_compile_options(fma_probe PRIVATE -mfma)
    set(probe_forms "vfmadd[0-9]+pd x[0-9]+ vfmadd[0-9]+sd x[0-9]+")
  endif()
  add_test(NAME fma_scan_sees_the_probe
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/scan-fma --objdump ${arg_OBJDUMP} $<TARGET_OBJECTS:fma_probe>)
  set_tests_properties(fma_scan_sees_the_probe PROPERTIES
    PASS_REGULAR_EXPRESSION "fma_probe[.]cpp[.]o(bj)?: [0-9]+ FMA instructions: ${probe_forms}\n")
endfunction()
