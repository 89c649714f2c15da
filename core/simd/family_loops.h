// The optimised family loops over a vector layer, and the table of them: included by each
// loops_*.cpp inside its unnamed namespace, after its vec_*.h, and followed there by
// FAMILY_LOOPS_TABLE(NAME) outside the namespace.
#include "vector_layer.h"
#include "triplet_steps.h"
#include "gradient_tiles.h"
#include "general_loops.h"
#include "block_quad_form_loops.h"
#include "block_euclidean_loops.h"
#include "column_selection_loops.h"
#include "distance_loops.h"
#undef UNROLL_FULLY

#define FAMILY_LOOPS_TABLE(NAME) \
    extern const family_loops NAME = {general_objective, block_objective, euclidean_objective, k_smallest_by_column, distance_rows}
