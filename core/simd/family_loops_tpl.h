// The optimised family loops over a vector layer, and the table of them: included by each
// loops_*.cpp inside its unnamed namespace, after its vector layer, and followed there by
// FAMILY_LOOPS_TABLE(NAME) outside the namespace.
#include "vector_layer_tpl.h"
#include "triplet_steps_tpl.h"
#include "round_pipeline_tpl.h"
#include "general_loops_tpl.h"
#include "block_quad_form_loops_tpl.h"
#include "block_euclidean_loops_tpl.h"
#include "column_selection_loops_tpl.h"
#include "distance_loops_tpl.h"
#undef UNROLL_FULLY

#define FAMILY_LOOPS_TABLE(LOOPS)                                                                       \
    static const family_loops LOOPS##_table = {general_objective, block_objective, euclidean_objective, \
                                               k_smallest_by_column, distance_rows};                    \
    extern const family_loops* const LOOPS = &LOOPS##_table
