// The optimised family loops in portable vector extensions: the fast path on processors other
// than x86, built (and tested) on x86 too.
#include "loop_targets.h"

#if defined(__GNUC__)
#include "round_sizes.h"
#include "triplet_core.h"
#include "worker_team.h"

namespace {
#include "vec_portable.h"
#include "vector_layer.h"
#include "triplet_steps.h"
#include "gradient_tiles.h"
#include "general_loops.h"
#include "block_quad_form_loops.h"
#include "block_euclidean_loops.h"
#include "column_selection_loops.h"
#undef UNROLL_FULLY
}  // namespace

extern const family_loops PORTABLE_FAMILY_LOOPS = {
    general_objective, block_objective, euclidean_objective, k_smallest_by_column};
#endif
