// A whole fit of a Mahalanobis matrix M, behind one call that every front (MEX, Python) makes:
// the held-out split, the start, the solver's iterations and the choice of the iterate, each
// reported to an observer that may stop the fit.
#pragma once

#include <cstdint>

#include "fit_status.h"
#include "solver.h"
#include "starts.h"

// The points and what they are fitted to: their classes, or a general table of triplets.
struct fit_data {
    const double* X;  // d x N, one point per column
    int32_t d;
    int32_t N;
    // Labels: the class of every point, from 0, each class of at least TARGETS_PER_POINT + 1
    // points and at least two classes; null for a table.
    const int32_t* class_of;
    // A table: 3 x K point numbers from 1 to N (anchor, target, impostor), K >= 1; null for labels.
    const double* T;
    int32_t K;
};

// The objective of a fit of labels: the block table's triplets (targets and impostors), or the
// neighbourhood of each point (its NEIGHBOURHOOD_SIZE nearest other points under the current M,
// weighed by e^-D, whose share in its class the fit raises: neighbourhood_objective), or
// automatic: the neighbourhood from NEIGHBOURHOOD_LEAST_POINTS points on, the triplets below.
// On validation folds the neighbourhood learned more on Fashion-MNIST (8 000 to 50 000 points)
// and less on wine and digits (160 and 1 617 points); the switch is the hold-out's.
enum class fit_objective_kind { triplets = 0, neighbourhood = 1, automatic = 2 };
const int32_t NEIGHBOURHOOD_SIZE = 50;
const int32_t NEIGHBOURHOOD_LEAST_POINTS = 2000;

// The objective a fit of N labelled points minimises for the option `kind`.
fit_objective_kind objective_for(fit_objective_kind kind, int32_t N);

struct fit_options {
    // The start, d x d symmetric positive semidefinite and not zero, of rank `rank` at most
    // (the front projects it, project_psd_rank); null for the default start.
    const double* M0;
    int32_t rank;  // the largest rank of M, >= 1; d or more: any
    int32_t max_iterations;
    int32_t refresh;  // iterations between refreshes of the impostors (the neighbours), >= 1
    // The share held out to choose the iterate, from 0 to 0.2: every round(1 / holdout)-th
    // point of each class in the order of X (triplet of the table, in its order); 0 for none;
    // AUTOMATIC_HOLDOUT for 0.2 where there are at least HOLDOUT_LEAST_ITEMS points (triplets)
    // and none below: few held-out points choose an iterate by chance, and the points they take
    // from the fit cost more than the choice gains.
    double holdout;
    double tolerance;  // the relative move below which the solver stops, >= 0
    // Labels: what the solver minimises; a table is always fitted to its triplets.
    fit_objective_kind objective = fit_objective_kind::automatic;
};

// One iteration as the fit reports it: fit_record's figures, with the held-out figure as the
// front shows it (the share of held-out points misclassified, or the held-out triplets' mean
// loss), carried over from the iteration before where a step was rejected; NaN with nothing
// held out.
struct fit_iteration {
    double objective, loss, step;
    bool accepted, refreshed;
    double held_out_error;
};

// What the observer sees after the start (iteration 0, record null) and after each iteration.
struct fit_progress {
    int32_t iteration;
    const double* M;  // the current iterate in the coordinates of X; at the start M0
    double objective, loss;
    const fit_iteration* record;
    start_kind start;
    int32_t held_count;
    int32_t fitted_triplets;
    fit_objective_kind minimised = fit_objective_kind::triplets;  // the objective of the solver
};

// Returns false to stop the fit after this report. Called on the caller's thread, with no
// thread of the fit running and the caller's floating-point mode. It should not raise: the
// fit is built without C++ exceptions, so an error unwinding through it would leave its
// memory unfreed (a front traps the errors of what it calls and stops the fit instead).
typedef bool (*fit_observer)(void* context, const fit_progress& progress);

// Why the iterations ended: the count, a step below the tolerance, the observer, or a start
// that no step of any size tried improved on (a stationary start: the fit never moved).
enum class fit_stop { max_iterations = 0, tolerance = 1, observer = 2, stationary = 3 };

// What a non_finite fit ran into: distances that overflow to Inf or NaN; an M (or start) that
// overflows or underflows in the coordinates of the caller's points; or an objective that no
// step changed, its figures being too small next to the margin at the start's scale.
enum class fit_trouble { none = 0, distances = 1, metric_overflow = 2, flat_objective = 3 };

// What a fit returns; fit_metric fills it, and its arrays are freed with it.
class fit_result {
public:
    fit_result() = default;
    ~fit_result();
    fit_result(const fit_result&) = delete;
    fit_result& operator=(const fit_result&) = delete;

    double* M = nullptr;   // d x d: the chosen iterate with held-out data, else the last
    double* L = nullptr;   // min(rank, d) x d, L' L = M up to rounding (psd_factor)
    double* M0 = nullptr;  // d x d, the start (rewritten to the principal start of a lower rank)
    start_kind start = start_kind::identity;
    double* targets = nullptr;  // labels: 3 x N column numbers from 1 of X, 0 for a held-out point
    bool* held = nullptr;       // N points (labels) or K triplets: whether held out
    int32_t held_count = 0;
    int32_t fitted_triplets = 0;  // the table's triplets: 30 per fitted point, or the fitted of T
    double start_objective = 0.0, start_loss = 0.0;
    double start_held_out_error = 0.0;  // NaN with nothing held out
    fit_iteration* iterations = nullptr;
    int32_t iteration_count = 0;
    int32_t best = 0;  // the iteration M is from (0: the start)
    fit_objective_kind minimised = fit_objective_kind::triplets;  // the objective of the solver
    fit_stop stop = fit_stop::max_iterations;
    fit_trouble trouble = fit_trouble::none;  // with non_finite: what overflowed

    // The record grows by one iteration; false when there is no memory for it.
    [[nodiscard]] bool add_iteration(const fit_iteration& it);

private:
    int32_t capacity_ = 0;
};

const double AUTOMATIC_HOLDOUT = -1.0;
const int32_t HOLDOUT_LEAST_ITEMS = 2000;

// The share held out of `items` points (triplets) for a holdout option, AUTOMATIC_HOLDOUT too.
double holdout_share(double holdout, int32_t items);

// The points a fit of labels keeps after the hold-out: for the checks a front makes first.
int32_t fitted_point_count(const int32_t* class_of, int32_t N, double holdout);

// The fit: fills `out`. done, non_finite where the distances or the objective overflow at the
// start or on the way (out then means nothing), no_memory, or interrupted where the front's
// pause abandoned the fit at one of its pause points (fit_memory.h): it stops there, its
// scratch freed, and out means nothing (its arrays go with it).
[[nodiscard]] fit_status fit_metric(const fit_data& data, const fit_options& options, fit_observer observer,
                                    void* context, fit_result& out);
