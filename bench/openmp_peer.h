// The three triplet families and the column selection as a user would write them with
// OpenMP: one parallel loop with a reduction, vector hints on the inner loops, FMA allowed.
// A yardstick for the benchmark, not a second implementation of the plug-ins: its sums run in
// another order, so its bits differ from theirs.
#pragma once

#include <cstdint>

struct peer_inputs {
    const double* X;  // d x N, one point per column
    int32_t d;
    int32_t N;
    const double* T;  // 3 x K, 1-based point numbers
    int32_t K;
    const double* M;  // d x d (unused by the Euclidean family)
};

// Every output is zero on entry and may be null when not wanted (except the block family's L).
// `threads` is the OpenMP team size.

// General table: G (d x d) and L, each divided by K.
void peer_general_triplets(const peer_inputs& in, double* G, double* L, int threads);

// Block table under M (3 targets x 10 impostors per point): G and L divided by K = 30 N.
void peer_block_quad_form(const peer_inputs& in, double* G, double* L, int threads);

// Block table under the squared Euclidean distance: L, and per triplet twice the slope
// (weights) or the slope divided by K (slopes).
void peer_block_euclidean(const peer_inputs& in, double* L, double* weights, double* slopes, int threads);

// The k smallest of every column of the m x n matrix A, ascending, into B, their 1-based rows
// into I (k x n each); rows past m hold +inf and 0.
void peer_column_k_smallest(const double* A, int32_t m, int32_t n, int32_t k, double* B, double* I, int threads);
