// The family loops: each runs over the host's input data and writes into the host's output
// data, in the defined floating-point mode (float_mode.h), whatever the caller's mode is. A
// null output pointer means that output is not accumulated.
//
// Each runs the optimised loops of this process's target (loop_targets.h), which give the
// reference loops' bits, on as many threads as the call is worth (worker_team.h) and with the
// same bits on any number. Their scratch, a small multiple of d doubles per share of the call,
// comes from the heap once per call, before any thread starts; should it fail, the call runs on
// one thread, and failing that the reference loop runs with its two vectors of d doubles. Only
// when those fail too is nothing computed and the failure returned.
#pragma once

#include <cstdint>

struct triplet_inputs {
    const double* X;  // d x N data matrix, one point per column
    int32_t d;
    int32_t N;
    const double* T;  // triplet table, 3 x K
    int32_t K;
    const double* M;  // d x d, used as stored (null for the Euclidean family)
};

enum class family_status { done, no_scratch };

// General table: one triplet per column. G (d*d) and L may each be null. Ends with the
// division of G, then L, by K.
[[nodiscard]] family_status general_triplet_objective(const triplet_inputs& in, double* G, double* L);

// Block table under M: 3 targets x 10 impostors per point. G may be null; L may not.
[[nodiscard]] family_status block_quad_form_objective(const triplet_inputs& in, double* G, double* L);

// Block table under squared Euclidean distance. weights and slopes may each be null; a
// non-null one has at least 30N entries. Needs no scratch.
void block_euclidean_objective(const triplet_inputs& in, double* L, double* weights, double* slopes);

// Column-wise k smallest of the m x n matrix A into B and I (k x n each; I all zero on entry).
// Needs no scratch.
void column_k_smallest(const double* A, int32_t m, int32_t n, int32_t k, double fill, double* B, double* I);

// Whether every point number the loops would read names a point 1 ... N: the 3K numbers of a
// general table, or the target and impostor numbers of a block table's first 30N columns.
// Large tables are read on the call's threads.
bool general_point_numbers_valid(const double* T, int32_t K, int32_t N);
bool block_point_numbers_valid(const double* T, int32_t N);

// Joins the threads the family functions keep between calls (worker_team.h); the next call
// that wants them starts them again. The host calls it before it unloads a plug-in.
void stop_family_threads();
