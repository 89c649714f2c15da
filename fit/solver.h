// The projected-gradient solver of the fit: steps on Mz in the solver's coordinates, each
// projected onto the positive semidefinite matrices (of a given rank at most), accepted when
// the objective falls (the step then grows by 1.2) and dropped otherwise (the step halves);
// the impostors refreshed every few iterations; with held-out data, the iterate of the lowest
// held-out figure kept.
#pragma once

#include <cstdint>

#include "fit_status.h"
#include "problems.h"

// What the solver keeps from one iteration to the next.
struct fit_state {
    double* Mz;  // d x d, the iterate in the solver's coordinates
    double* G;   // d x d, the objective's gradient at Mz
    double objective;
    double loss;
    double step;
    bool changed;  // whether Mz moved since the last refresh
    int32_t iterations;
    bool converged;
    // With held-out data: the iterate of the lowest held-out figure so far (the earliest of
    // equals), that figure and its iteration; and the figure at the start.
    double* best_Mz;
    double best_held_out;
    int32_t best_iteration;
    double start_held_out;
};

struct fit_settings {
    int32_t max_iterations;
    int32_t refresh;
    double tolerance;
    int32_t rank;  // the projection's rank (d or more: none)
};

// One iteration: the objective and its hinge part after it (on the table of the next
// iteration, so after a refresh on the new table), the step tried, whether it was accepted and
// whether the impostors were refreshed, and the held-out figure after it (-1 when not counted:
// nothing held out, or a rejected step).
struct fit_record {
    double objective, loss, step;
    bool accepted, refreshed;
    double held_out;
    bool unresolved;  // the step moved Mz but left the objective the same double
};

// The solver's coordinates: s_i = sqrt(M0_ii), 1 where that is 0; Z = diag(s) X (d x N) and
// Mz = M0 ./ (s s'). M = Mz .* (s s') returns to those of X, exactly symmetric when Mz is.
void solver_scaling(const double* M0, int32_t d, double* s);
void scale_points(const double* X, int32_t d, int32_t N, const double* s, double* Z);
void scale_metric(const double* M, int32_t d, const double* s, bool into_solver, double* out);

// Starts the state from Mz (d x d, held in state.Mz): G, the objective and the first step,
// 0.1 |Mz| / |G| (Frobenius norms); converged where G vanishes. non_finite where f or G is.
[[nodiscard]] fit_status start_fit(fit_problem& problem, fit_state& state);

// The solver's start from M0 (d x d, in the coordinates of the points X, d x N): the scaling s,
// Z = diag(s) X (the points problem reads), Mz from M0, or with principal_rank > 0 the
// principal start of that rank (M0 then rewritten to it), then start_fit.
[[nodiscard]] fit_status begin_fit(fit_problem& problem, const double* X, int32_t N, double* Z, int32_t principal_rank,
                                   double* M0, double* s, fit_state& state);

// With held-out data, before the first iteration: the start's figure (HUGE_VAL for NaN), the
// best iterate so far.
[[nodiscard]] fit_status count_held_out_start(fit_problem& problem, fit_state& state);

// One iteration from the state, recorded in *r: C = P(Mz - step G), accepted when f(C) < f(Mz);
// converged when C moves Mz by at most settings.tolerance |Mz|; a problem that refreshes its
// table does so every settings.refresh iterations while Mz has moved. scratch holds 2 d^2
// doubles.
[[nodiscard]] fit_status take_step(fit_problem& problem, fit_state& state, const fit_settings& settings,
                                   double* scratch, fit_record* r);
