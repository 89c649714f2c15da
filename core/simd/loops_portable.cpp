// The optimised family loops in portable vector extensions: the fast path on processors other
// than x86, built (and tested) on x86 too.
#include "loop_targets.h"

#if defined(__GNUC__)
#include "triplet_core.h"

namespace {
#include "vec_portable.h"
#include "family_loops.inc"
}  // namespace

extern const family_kernels PORTABLE_FAMILY_KERNELS = {
    "portable", general_objective, block_objective, euclidean_objective, k_smallest_by_column};
#endif
