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

// The default start of a fit from a general table T (3 x K) on the points X (d x N): the
// identity, or the inverse variances of the features (as default_start weighs them) when
// fewer triplets of T are misordered under them (triplet_objective), scaled so that the mean
// over the triplets of the distance from anchor to target is 1.
[[nodiscard]] search_status triplet_default_start(const double* X, int32_t d, int32_t N, const double* T, int32_t K,
                                                  double* M0, start_kind* kind);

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

// What the solver minimises: the objective and its gradient on the current table, a figure
// of the iterate on held-out data (lower is better), and the refresh of the table.
class fit_problem {
public:
    virtual ~fit_problem() = default;
    int32_t d = 0;
    // f, its hinge part L and (G not null) its gradient G at M.
    [[nodiscard]] virtual search_status objective(const double* M, double* G, double* L, double* f) = 0;
    [[nodiscard]] virtual bool holds_out() const = 0;
    [[nodiscard]] virtual search_status held_out_figure(const double* M, double* figure) = 0;
    [[nodiscard]] virtual bool refreshes() const = 0;
    [[nodiscard]] virtual search_status refresh(const double* M) = 0;
};

// Labelled points Z with their targets and block table T, whose impostors the refresh finds
// under the current M; held out (may be null): points whose figure is the count the 3-NN vote
// of Z misclassifies.
class labelled_fit final : public fit_problem {
public:
    labelled_fit(const labelled_points& Z, const double* targets, double* T, const held_out_points* held)
        : Z_(Z), targets_(targets), T_(T), held_(held) { d = Z.d; }
    search_status objective(const double* M, double* G, double* L, double* f) override;
    bool holds_out() const override { return held_ != nullptr; }
    search_status held_out_figure(const double* M, double* figure) override;
    bool refreshes() const override { return true; }
    search_status refresh(const double* M) override;

private:
    labelled_points Z_;
    const double* targets_;
    double* T_;
    const held_out_points* held_;
};

// Points Z (d x N) and a general table T (3 x K) that stays as given (triplet_objective);
// T_held (3 x K_held, K_held may be 0): held-out triplets, whose figure is their mean hinge
// loss L (a count of misordered triplets reaches 0 early and then cannot choose).
class triplet_fit final : public fit_problem {
public:
    triplet_fit(const double* Z, int32_t d_, int32_t N, const double* T, int32_t K, const double* T_held,
                int32_t K_held)
        : Z_(Z), N_(N), T_(T), K_(K), T_held_(T_held), K_held_(K_held) { d = d_; }
    search_status objective(const double* M, double* G, double* L, double* f) override;
    bool holds_out() const override { return K_held_ > 0; }
    search_status held_out_figure(const double* M, double* figure) override;
    bool refreshes() const override { return false; }
    search_status refresh(const double*) override { return search_status::done; }

private:
    const double* Z_;
    int32_t N_;
    const double* T_;
    int32_t K_;
    const double* T_held_;
    int32_t K_held_;
};

// What the solver keeps between its calls.
struct fit_state {
    double* Mz;       // d x d, the iterate in the solver's coordinates
    double* G;        // d x d, the objective's gradient at Mz
    double objective;
    double loss;
    double step;
    bool changed;     // whether Mz moved since the last refresh
    int32_t iterations;
    bool converged;
    // With held-out data: the iterate of the lowest held-out figure so far (the earliest of
    // equals), that figure (-1 before the start is counted) and its iteration; and the figure
    // at the start.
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

struct fit_record {
    double objective, loss, step;
    bool accepted, refreshed;
    double held_out;  // the held-out figure after the iteration; -1 when not counted (none held out, or a rejected step)
};

// Starts the state from Mz (d x d, held in state.Mz): G, the objective and the first step.
[[nodiscard]] search_status start_fit(fit_problem& problem, fit_state& state);

// The start of rank r < d along the r leading principal axes of the points Z (d x N, in the
// solver's coordinates): the sum over the r largest eigenvalues' eigenvectors v (ascending) of
// v v' of their covariance (about the mean, each sum in point order), scaled so that the mean
// distance to a target under it is 1 (that of the problem's pull; left as it is when that is
// not a positive finite number).
[[nodiscard]] search_status principal_start(fit_problem& problem, const double* Z, int32_t N, int32_t r,
                                            double* Mz);

// The solver's coordinates: s_i = sqrt(M0_ii), 1 where that is 0; Z = diag(s) X (d x N) and
// Mz = M0 ./ (s s'). M = Mz .* (s s') returns to those of X, exactly symmetric when Mz is.
void solver_scaling(const double* M0, int32_t d, double* s);
void scale_points(const double* X, int32_t d, int32_t N, const double* s, double* Z);
void scale_metric(const double* M, int32_t d, const double* s, bool into_solver, double* out);

// The solver's start from M0 (d x d, in the coordinates of the points X, d x N): the scaling s,
// Z = diag(s) X (the points problem reads), Mz from M0, or with principal_rank > 0 the
// principal start of that rank (M0 then rewritten to it), then start_fit.
[[nodiscard]] search_status begin_fit(fit_problem& problem, const double* X, int32_t N, double* Z,
                                      int32_t principal_rank, double* M0, double* s, fit_state& state);

// Runs up to `count` iterations (fewer when the solver stops), recording each in records;
// a problem that refreshes its table does so every settings.refresh iterations. *ran is the
// count run. With held-out data the best iterate is kept in the state, the start counted first.
[[nodiscard]] search_status run_fit(fit_problem& problem, fit_state& state, const fit_settings& settings,
                                    int32_t count, fit_record* records, int32_t* ran);
