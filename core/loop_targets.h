// The family loops in every implementation built in: the reference loops (the order of each
// sum written literally, also the fallback) and the optimised ones, one table per instruction
// set. The functions of families.h run the table of this process's target.
#pragma once

#include <cstddef>
#include <cstdint>

#include "families.h"

// The implementations a process can run: the reference loops everywhere; SSE2 and AVX2 on x86;
// the portable vector loops wherever the compiler has vector extensions (the fast path on
// processors other than x86, built and tested on x86 too).
enum class loop_target { reference, portable, sse2, avx2 };

// One instruction set's optimised family loops. `scratch` holds at least
// optimised_scratch_doubles(d) doubles; the loops need nothing else besides the outputs.
struct family_loops {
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

// The optimised loops of `target`; null for the reference loops, and for a target not built
// for this platform or that this CPU cannot run.
const family_loops* optimised_loops(loop_target target);

// The fastest target this CPU runs.
loop_target best_loop_target();

// The target a setting names ("reference", "portable", "sse2", "avx2"); the best one for a
// null, empty or unknown setting, or one this CPU cannot run.
loop_target loop_target_named(const char* setting);

// This process's target: TRIPLETMEX_TARGET, read once, the first time a family function runs.
loop_target process_loop_target();

// The reference loops, with the contracts of the functions of families.h; w and u are scratch
// vectors of d doubles (unused by the block loop without a gradient).
void general_triplet_objective_reference(const triplet_inputs& in, double* G, double* L, double* w, double* u);
void block_quad_form_objective_reference(const triplet_inputs& in, double* G, double* L, double* w, double* u);
void block_euclidean_objective_reference(const triplet_inputs& in, double* L, double* weights, double* slopes);
void column_k_smallest_reference(const double* A, int32_t m, int32_t n, int32_t k, double fill, double* B,
                                 double* I);

// The two reference loops that need scratch, as family functions: their vectors from the heap,
// the defined floating-point mode, the failure returned when the vectors cannot be had.
family_status general_triplet_objective_reference(const triplet_inputs& in, double* G, double* L);
family_status block_quad_form_objective_reference(const triplet_inputs& in, double* G, double* L);
