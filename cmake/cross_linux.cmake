# Linux builds for another processor (cmake/aarch64-linux-gnu.cmake), tested under qemu-user:
# the same plug-ins, stand-in host and test programs as the native build, run by the emulator
# with the cross toolchain's libraries. The top-level CMakeLists.txt includes this when
# cross-compiling for Linux; the Octave builds and the benchmarks are left out (no Octave or
# Google Benchmark of this processor here).

# qemu-aarch64 for AArch64; -cpu max: every feature the emulator has, FEAT_AFP's control bits
# among them where it has them.
find_program(QEMU_USER_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR} REQUIRED)
list(GET CMAKE_FIND_ROOT_PATH 0 cross_sysroot)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_USER_EMULATOR} -cpu max -L ${cross_sysroot})

include(${PROJECT_SOURCE_DIR}/cmake/cross_googletest.cmake)

# Emulated threads are slow to start: the golden file on several threads once, on three, and
# with the loops this processor has, the targets of every processor (an x86 target named falls
# back to the best one, which the dispatch test shows).
set(GOLDEN_THREAD_COUNTS 3)
set(GOLDEN_LOOP_TARGETS reference ${LOOP_TARGETS_ANY})
