// The optimised family loops for SSE2, the baseline of every x86 processor this builds for.
#include "loop_targets.h"

#if defined(__GNUC__) && defined(__SSE2__)
#include <emmintrin.h>

#include "round_sizes.h"
#include "triplet_core.h"
#include "worker_team.h"

namespace {
#include "vec_sse2.h"
#include "vector_layer.h"
#include "triplet_steps.h"
#include "gradient_tiles.h"
#include "general_loops.h"
#include "block_quad_form_loops.h"
#include "block_euclidean_loops.h"
#include "column_selection_loops.h"
#undef UNROLL_FULLY
}  // namespace

extern const family_loops SSE2_FAMILY_LOOPS = {
    general_objective, block_objective, euclidean_objective, k_smallest_by_column};
#endif
