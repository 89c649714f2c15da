// The objective of the fit and its gradient, for the solver: on points Z (d x N) with block
// table T (3 x 30N) under a symmetric M,
//   f = (1/K) * ( sum_t h(v_t) + sum_p sum_a D(p, j_a(p)) ),   K = 30N,
// with v_t = D(p, l) - D(p, j), D(p, q) = (z_p - z_q)' M (z_p - z_q) and h the smoothed hinge,
// and G = df/dM = (1/K) sum over the pairs (p, q) the table names of c_pq (z_p - z_q)(z_p - z_q)'.
// c is 1 - (the sum of the slopes h'(v) of its ten triplets) for a target pair and the sum of
// the slopes of its three triplets for an impostor pair.
//
// Each distance is e'(y_p - y_q) with e = z_p - z_q and y = M z, and G is the symmetric part of
// sum_p z_p t_p' with t_p = (a_p + b_p) z_p - 2 s_p, where a_p sums the coefficients of p's own
// pairs, b_p those of the pairs that name p as target or impostor, and s_p = sum c_pq z_q over
// p's own pairs: the same sum as the pairs' outer products, in about 3 N d^2 multiply-adds
// instead of 60 N d^2. The points are taken less the first one, which keeps a common offset out
// of the expansion. Every sum has one order, whatever the threads.
#pragma once

#include <cstdint>

#include "fit_status.h"

// f, its hinge part L = (1/K) sum_t h(v_t), and G (d x d, exactly symmetric); G may be null.
[[nodiscard]] fit_status fit_objective(const double* Z, int32_t d, int32_t N, const double* T, const double* M,
                                       double* f, double* L, double* G);

// The same objective on a general table T (3 x K: anchor, target, impostor, point numbers
// from 1), whose target distances weigh 1/IMPOSTORS_PER_TARGET each, as the block table's do:
//   f = (1/K) * ( sum_t h(v_t) + (sum_t D(a_t, j_t)) / IMPOSTORS_PER_TARGET ),   L = (1/K) sum_t h(v_t),
// each sum over t in table order, and G = df/dM by the same expansion over the pairs (a_t, j_t)
// with coefficient 1/IMPOSTORS_PER_TARGET - h'(v_t) and (a_t, l_t) with h'(v_t); s_p sums
// p's triplets in table order. misordered (may be null) counts the t with v_t <= 0 (or NaN).
[[nodiscard]] fit_status triplet_objective(const double* Z, int32_t d, int32_t N, const double* T, int32_t K,
                                           const double* M, double* f, double* L, double* G, int32_t* misordered);

// The neighbourhood objective on labelled points Z (d x N, classes class_of) whose candidate
// neighbours are listed in `neighbours` (k x N point numbers from 0, no point its own):
// with D_pq = (z_p - z_q)' M (z_p - z_q) over p's candidates q in list order, the share of
// p's neighbourhood in its class is P_p = sum_same e^-D_pq / sum_all e^-D_pq, and
//   f = (1/N) sum_p -log P_p,   L = (1/N) sum_p (1 - P_p),
// L being the share of the points a vote drawn at random from those weights gets wrong. Each
// sum is taken relative to its least distance, m_p over all candidates and m_p' over those of
// p's class, as (m_p' - m_p) + log sum_all e^(m_p - D_pq) - log sum_same e^(m_p' - D_pq), with
// e^ and log of fixed_math.h; a point without a candidate of its class adds 1 to L and nothing
// else. G = df/dM by the pair expansion with coefficient q_pq - p_pq for the pair (p, q):
// p_pq = e^(m_p - D_pq) / sum_all, q_pq = e^(m_p' - D_pq) / sum_same for q of p's class, else 0.
[[nodiscard]] fit_status neighbourhood_objective(const double* Z, int32_t d, int32_t N, const int32_t* class_of,
                                                 const int32_t* neighbours, int32_t k, const double* M, double* f,
                                                 double* L, double* G);
