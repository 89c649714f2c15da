// The optimised family loops compiled for AVX2 through a target attribute on every function
// (no FMA: the attribute names avx2 alone, and -ffp-contract=off holds here too).
#include "loop_targets.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>

#include "round_sizes.h"
#include "triplet_core.h"
#include "worker_team.h"

// Only this file's own functions follow, each with internal linkage, so no inline copy
// compiled for AVX2 can be chosen by the linker for code that runs on any x86.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace {
#include "vec_avx2_tpl.h"
#include "family_loops_tpl.h"
}  // namespace

FAMILY_LOOPS_TABLE(AVX2_FAMILY_LOOPS);

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
