// The optimised family loops in portable vector extensions: the fast path on processors other
// than x86, built (and tested) on x86 too.
#include "kernel_targets.h"

#if defined(__GNUC__)
#include "triplet_core.h"

namespace {
#include "simd/vec_portable.h"
#include "simd/family_loops.inc"
}  // namespace

extern const family_kernels PORTABLE_FAMILY_KERNELS = {
    "portable", general_objective, block_objective, euclidean_objective, k_smallest_by_column};
#endif
