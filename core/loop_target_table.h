// The table of dispatch targets, one row each: LOOP_TARGET(NAME, PROCESSORS, LOOPS, CPU_RUNS).
// An X-macro list, without an include guard: each includer defines LOOP_TARGET for what it
// needs (loop_targets.h, loop_dispatch.cpp).
//   NAME        the word TRIPLETMEX_TARGET takes, the enumerator loop_target::NAME and the
//               loops file simd/loops_NAME.cpp, which holds the target's vector layer
//   PROCESSORS  any: built wherever GCC or Clang vector extensions are; x86: on x86 alone
//   LOOPS       the target's family_loops table (null where this build leaves the set out)
//   CPU_RUNS    bool(): whether this CPU runs the set (asked only where the set is built)
// Rows go from the least preferred to the most: the last one this CPU runs is its best. The
// reference loops are no row: they are always there, and first. CMake reads NAME and
// PROCESSORS from this file (core/CMakeLists.txt) for the loops files and the tests' lists, so
// a new target is a loops file and a row here. An AVX-512 target, say, would be the row
//   LOOP_TARGET(avx512, x86, avx512_family_loops, avx512_cpu_runs)
// last, and simd/loops_avx512.cpp: loops_avx2.cpp with target("avx512f") (never "fma") and an
// eight-lane layer over __m512d, the lane count portable8 holds to the reference here. No CPU
// here has AVX-512 to test it on, so there is none.
LOOP_TARGET(portable8, any, portable8_family_loops, portable8_cpu_runs)
LOOP_TARGET(portable, any, portable_family_loops, portable_cpu_runs)
LOOP_TARGET(sse2, x86, sse2_family_loops, sse2_cpu_runs)
LOOP_TARGET(avx2, x86, avx2_family_loops, avx2_cpu_runs)
