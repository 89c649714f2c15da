// The eigen-decomposition of a symmetric matrix and the projection onto the positive
// semidefinite matrices, for the metric-learning solver: cyclic Jacobi in a fixed order, with
// the same bits on any number of threads and without BLAS or LAPACK.
//
// Both take a d x d column-major matrix A of finite entries (callers check) and work on its
// symmetric part S = (A + A') / 2. They run in the defined floating-point mode (float_mode.h);
// their scratch, about 2 d^2 doubles, comes from malloc, and when it cannot be had nothing is
// written and no_memory is returned. Between sweeps each passes a pause point (fit_memory.h):
// when the fit is abandoned there, or was before the call, it frees its scratch and returns
// interrupted, and what it wrote means nothing. d <= 0 writes nothing.
//
// The method, which defines the bits of the results:
// - When the largest |a_ij|, or then the largest entry of S, lies outside [2^-400, 2^400], the
//   matrix is scaled by a power of two to bring it into [1/2, 1) (exact but for entries far
//   below the largest), and the eigenvalues are scaled back at the end.
// - A sweep is the m - 1 steps of the round-robin ordering of the indices 0 .. m - 1 (m is d,
//   or d + 1 with a zero row and column when d is odd). Step k pairs k with m - 1, and
//   (k + i) mod (m - 1) with (k - i) mod (m - 1) for i = 1 .. m/2 - 1 (pair i); the pairs of a
//   step are disjoint, and all their rotations are taken from the matrix before the step.
// - The rotation of pair (p, q), p < q, is the symmetric Schur rotation that zeroes s_pq:
//   theta = (s_qq - s_pp) / (2 s_pq), t = sign(theta) / (|theta| + sqrt(theta^2 + 1)) (sign(0)
//   = 1), c = 1 / sqrt(t^2 + 1), s = t c. The pair does not turn, and s_pq becomes zero, when
//   s_pq is zero or when adding 100 |s_pq| to |s_pp| and to |s_qq| changes neither.
// - The block of the rows of pair i and the columns of pair j, i != j, is rotated first by
//   the lower-numbered pair's rotation, then by the other's (as rows: x_p' = c x_p - s x_q,
//   x_q' = s x_p + c x_q; as columns alike); a pair's own block becomes s_pp - t s_pq,
//   s_qq + t s_pq and 0; the eigenvectors' columns p and q turn as the matrix's columns do.
// - Before every sweep: stop when the off-diagonal part's Frobenius norm is at most
//   JACOBI_TOLERANCE times the Frobenius norm of the scaled S (both as sums of squares over
//   the lower triangle in storage order), or after JACOBI_MAX_SWEEPS sweeps. A diagonal S
//   takes no sweep. Random matrices take about 10 sweeps for d = 64 to 1024.
#pragma once

#include <cstdint>

#include "fit_status.h"

const double JACOBI_TOLERANCE = 0x1p-52;
const int32_t JACOBI_MAX_SWEEPS = 50;

// The eigenvalues of S in ascending order (ties in index order of the diagonal they end on)
// into `eigenvalues` (d entries) and orthonormal eigenvectors into the columns of V (d x d,
// column-major), column k for eigenvalue k: S = V diag(eigenvalues) V' up to rounding. V may
// alias A.
[[nodiscard]] fit_status symmetric_eigen(const double* A, int32_t d, double* eigenvalues, double* V);

// The nearest positive semidefinite matrix to S in the Frobenius norm, P = V diag(max(e, 0)) V'
// for the e and V that symmetric_eigen gives: for i >= j, P_ij is the sum over the k with
// e_k > 0, in ascending k from 0, of (V_jk e_k) V_ik, and P_ji is the same double, so P is
// exactly symmetric. P (d x d, column-major) may alias A.
[[nodiscard]] fit_status project_psd(const double* A, int32_t d, double* P);

// The nearest positive semidefinite matrix of rank at most r to S: the same sum as project_psd
// over the e_k > 0 among the r last (largest) eigenvalues, k >= d - r; r >= d is project_psd.
[[nodiscard]] fit_status project_psd_rank(const double* A, int32_t d, int32_t r, double* P);

// A factor L (r x d, column-major) of the rank-r projection of S: row i is
// sqrt(max(e_k, 0)) times eigenvector k, k = d - 1 - i (the largest eigenvalue first), so that
// L' L is project_psd_rank's P up to rounding; 0 < r <= d.
[[nodiscard]] fit_status psd_factor(const double* A, int32_t d, int32_t r, double* L);
