// The functions of families.h bound to the reference loops: what the benchmark's reference
// plug-ins are built with, so that both builds run through the same gateway and host.
#include "runtime/float_mode.h"
#include "loop_targets.h"
#include "triplet_core.h"

family_status general_triplet_objective(const triplet_inputs& in, double* G, double* L)
{
    return general_triplet_objective_reference(in, G, L);
}

family_status block_quad_form_objective(const triplet_inputs& in, double* G, double* L)
{
    return block_quad_form_objective_reference(in, G, L);
}

void block_euclidean_objective(const triplet_inputs& in, double* L, double* weights, double* slopes)
{
    const defined_float_mode mode;
    block_euclidean_objective_reference(in, L, weights, slopes);
}

void column_k_smallest(const double* A, int32_t m, int32_t n, int32_t k, double fill, double* B, double* I)
{
    const defined_float_mode mode;
    column_k_smallest_reference(A, m, n, k, fill, B, I);
}

bool general_point_numbers_valid(const double* T, int32_t K, int32_t N)
{
    return general_numbers_in_range(T, 0, 3 * K, N);
}

bool block_point_numbers_valid(const double* T, int32_t N)
{
    return block_numbers_in_range(T, 0, N, N);
}

void stop_family_threads() {}  // the reference loops keep no threads
