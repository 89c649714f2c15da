// The optimised family loops for SSE2, the baseline of every x86 processor this builds for.
#include "loop_targets.h"

#if defined(__GNUC__) && defined(__SSE2__)
#include <emmintrin.h>

#include "triplet_core.h"

namespace {
#include "vec_sse2.h"
#include "family_loops.inc"
}  // namespace

extern const family_kernels SSE2_FAMILY_KERNELS = {
    "sse2", general_objective, block_objective, euclidean_objective, k_smallest_by_column};
#endif
