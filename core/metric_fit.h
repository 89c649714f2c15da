// The metric-learning fit of the toolbox: block tables of targets and impostors, the default
// start, and the projected-gradient solver, all in fixed orders of operations on any number of
// threads and any target, with no BLAS or LAPACK.
#pragma once

#include <cstdint>

#include "neighbour_search.h"

// d x N points, one per column, and the class of each (0 .. classes - 1; every class holds at
// least TARGETS_PER_POINT + 1 points, and there are at least two).
struct labelled_points {
    const double* X;
    int32_t d;
    int32_t N;
    const int32_t* class_of;
};

// The block table under M (d x d): for every point its 3 nearest points of its class (its
// targets; given_targets when not null, 3 x N point numbers from 1) and its 10 nearest of
// other classes, nearest first (where only m < 10 exist, the m repeated in order to fill ten).
// targets (3 x N; may be null with given targets) and T (3 x 30N) take point numbers from 1,
// as the block loops read them.
[[nodiscard]] search_status block_table(const labelled_points& p, const double* M, const double* given_targets,
                                        double* targets, double* T);

// The leave-one-out k-NN errors of the points under M: how many points the vote of their k
// nearest other points (most votes; on a tie of labels the one whose nearest voter is nearest)
// gives another class.
[[nodiscard]] search_status leave_one_out_errors(const labelled_points& p, const double* M, int32_t k,
                                                 int32_t* errors);

// The class the votes of k neighbours (class numbers, nearest first) give.
int32_t vote_of_neighbours(const int32_t* classes_nearest_first, int32_t k);

enum class start_kind { identity = 0, standardised = 1 };

// The default start M0 (d x d, diagonal): the identity, or the inverse variances of the
// features (0 where a variance is 0 or its inverse overflows) when their leave-one-out 3-NN
// errors are fewer, scaled so that the mean distance from a point to its targets is 1. Also
// the block table under it.
[[nodiscard]] search_status default_start(const labelled_points& p, double* M0, start_kind* kind, double* targets,
                                          double* T);

// Points held out of the fit, in the solver's coordinates, with their classes: the solver
// keeps the iterate under which the fewest of them are misclassified by the 3-NN vote of the
// fitted points.
struct held_out_points {
    const double* X;
    int32_t N;
    const int32_t* class_of;
};

// How many held-out points the k nearest fitted points (by vote_of_neighbours) give another
// class under M.
[[nodiscard]] search_status held_out_errors(const labelled_points& fitted, const held_out_points& held,
                                            const double* M, int32_t k, int32_t* errors);

// What the solver keeps between its calls.
struct fit_state {
    double* Mz;       // d x d, the iterate in the solver's coordinates
    double* G;        // d x d, the objective's gradient at Mz (fit_objective.h)
    double objective;
    double loss;
    double step;
    bool changed;     // whether Mz moved since the last refresh
    int32_t iterations;
    bool converged;
    // With held-out points: the iterate with the fewest held-out errors so far (the earliest
    // of equals), their count (-1 before the start is counted) and its iteration; and the
    // count at the start.
    double* best_Mz;
    int32_t best_errors;
    int32_t best_iteration;
    int32_t start_errors;
};

struct fit_settings {
    int32_t max_iterations;
    int32_t refresh;
    double tolerance;
};

// One iteration's record.
struct fit_record {
    double objective, loss, step;
    bool accepted, refreshed;
    int32_t held_out_errors;  // after the iteration; -1 when not counted (no held-out points, or a rejected step)
};

// Starts the state from Mz (d x d, held in state.Mz) on the table T: G, the objective and the
// first step. Z are the points in the solver's coordinates.
[[nodiscard]] search_status start_fit(const labelled_points& Z, const double* T, fit_state& state);

// The solver's coordinates: s_i = sqrt(M0_ii), 1 where that is 0; Z = diag(s) X (d x N) and
// Mz = M0 ./ (s s'). M = Mz .* (s s') returns to those of X, exactly symmetric when Mz is.
void solver_scaling(const double* M0, int32_t d, double* s);
void scale_points(const double* X, int32_t d, int32_t N, const double* s, double* Z);
void scale_metric(const double* M, int32_t d, const double* s, bool into_solver, double* out);

// Runs up to `count` iterations (fewer when the solver stops), recording each in records;
// the impostors of T are refreshed in place. *ran is the count run. With held-out points
// (held not null) the best iterate is kept in the state, the start counted first.
[[nodiscard]] search_status run_fit(const labelled_points& Z, const double* targets, double* T, fit_state& state,
                                    const fit_settings& settings, int32_t count, fit_record* records, int32_t* ran,
                                    const held_out_points* held);
