# The Linux AArch64 cross build by clang (the compiler of Apple's toolchain) instead of g++,
# with the same sysroot, C++ runtime and binutils as cmake/aarch64-linux-gnu.cmake: CMake would
# otherwise take LLVM's tools where they are installed, and find none where they are not.
include(${CMAKE_CURRENT_LIST_DIR}/aarch64-linux-gnu.cmake)
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)
foreach(tool ar ranlib nm objdump readelf strip)
  string(TOUPPER ${tool} tool_variable)
  set(CMAKE_${tool_variable} /usr/bin/aarch64-linux-gnu-${tool} CACHE FILEPATH "")
endforeach()
