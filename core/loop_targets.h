// The family loops in every implementation built in: the reference loops (the order of each
// sum written literally, also the fallback) and the optimised ones, one table per
// instruction set. The functions of families.h pick one of these per call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "families.h"

// AVX2 and SSE2 are chosen on x86; the portable loops elsewhere (they are built, and tested,
// on x86 too).
enum class kernel_target { portable, sse2, avx2 };

// One instruction set's optimised family loops. `scratch` holds at least
// optimised_scratch_doubles(d) doubles; the loops need nothing else besides the outputs.
struct family_kernels {
    const char* name;
    void (*general)(const triplet_inputs& in, double* G, double* L, double* scratch);
    void (*block_quad_form)(const triplet_inputs& in, double* G, double* L, double* scratch);
    void (*block_euclidean)(const triplet_inputs& in, double* L, double* weights, double* slopes);
    void (*column_k_smallest)(const double* A, int32_t m, int32_t n, int32_t k, double fill, double* B,
                              double* I);
};

// Scratch of the optimised general and block Mahalanobis loops, the same for every target:
// a few rows of d doubles per lane of a batch (16 triplets and 48 active ones held for the
// gradient, or the 33 forms of a point), 128 d at most.
size_t optimised_scratch_doubles(int32_t d);

// The optimised loops for `target`, or null when they are not built for this platform or the
// CPU cannot run them. A pure function of the CPU: nothing is cached.
const family_kernels* optimised_kernels(kernel_target target);

// The fastest target this CPU runs; null from optimised_kernels(best_kernel_target()) means
// the reference loops (a compiler without vector extensions).
kernel_target best_kernel_target();

// The reference loops, with the same contracts as the functions of families.h.
void general_triplet_objective_reference(const triplet_inputs& in, double* G, double* L, double* w, double* u);
void block_quad_form_objective_reference(const triplet_inputs& in, double* G, double* L, double* w, double* u);
void block_euclidean_objective_reference(const triplet_inputs& in, double* L, double* weights, double* slopes);
void column_k_smallest_reference(const double* A, int32_t m, int32_t n, int32_t k, double fill, double* B,
                                 double* I);
