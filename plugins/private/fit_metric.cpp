// [M, L, M0, kind, targets, held, records, summary, monitor, failure, status, centres, clusters,
//  metrics, cluster_iterations] = fit_metric(X, classes, T, M0, settings, observer, pause)
// A whole fit of X (d x N) from class numbers (1 x N, from 1) or from a general table T
// (3 x K), the other empty; M0 the start (d x d, projected by the caller) or empty for the
// default one; settings = [MaxIter, Refresh, Holdout (-1: automatic), Tolerance, Rank,
// Clusters, ClusterRounds, Objective (0 triplets, 1 neighbourhood, 2 automatic)]. observer, unless
// empty, is called as [value, failure] = feval(observer, M, progress) after the start and
// after each iteration, with progress = [iteration, objective, loss, step, accepted, refreshed,
// held-out error, start kind, held-out count, fitted triplets, objective (0 triplets,
// 1 neighbourhood)]; it must not raise: a failure
// it returns (nonempty) stops the fit and comes back as `failure`, and each value (a double
// scalar, else NaN) is kept in `monitor`. pause, unless empty, is called as feval(pause) at
// least every quarter of a second while the fit runs, with no thread of the fit running, so
// that the host can take an interrupt there; the fit's memory is the host's, which frees it.
// Returns M and its factor L, the start M0 and its kind (0 identity, 1 standardised, 2 given),
// the targets (3 x N, 0 for held-out points; 3 x 0 with T), which points (triplets) were held
// out (1 x N or 1 x K), one record per iteration (objective, loss, step, accepted, refreshed,
// held-out error), summary = [iterations, stop (0 MaxIter, 1 Tolerance, 2 observer,
// 3 stationary), best, start objective, start loss, start held-out error, objective (0 triplets,
// 1 neighbourhood)], and a status (0, or
// what was not finite: 1 a distance, 2 M or the start at the points' scale, 3 the objective's
// change by any step: fit_trouble).
// With Clusters = 1 that is the whole fit (fit_metric), and the last four outputs are empty:
// r x 0, 1 x 0, d x 0, 1 x 0. With Clusters = C > 1 (labels only) the fit is
// fit_cluster_metrics: the first eleven outputs are its single metric's, observed as above,
// and then the centres (r x C, in the coordinates L * X), the cluster of every point (1 x N,
// from 1), the metric of each cluster (d x (d * C), one d x d block after another) and the
// iterations of each cluster's last fit (1 x C).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fit_gateway.h"
#include "cluster_fit.h"
#include "fit_memory.h"
#include "metric_fit.h"
#include "triplet_core.h"

namespace {

const int32_t PROGRESS_ENTRIES = 11;
const int32_t RECORD_ROWS = 6;
const int32_t SUMMARY_ENTRIES = 7;

// The host side of the observer: the function it calls, the values it returned, and the
// failure that stopped the fit. Its memory is freed however the call ends.
struct host_observer {
    mxArray* function = nullptr;
    int32_t d = 0;
    double* values = nullptr;
    int32_t count = 0, capacity = 0;
    bool out_of_memory = false;
    mxArray* failure = nullptr;

    host_observer() = default;
    host_observer(const host_observer&) = delete;
    host_observer& operator=(const host_observer&) = delete;
    ~host_observer() { fit_free(values); }

    bool keep(double value)
    {
        if (count == capacity) {
            const int32_t grown = capacity < 16 ? 16 : capacity > INT32_MAX / 2 ? INT32_MAX : 2 * capacity;
            void* p = grown > capacity ? fit_reallocate(values, sizeof(double) * static_cast<size_t>(grown)) : nullptr;
            if (p == nullptr) return false;
            values = static_cast<double*>(p);
            capacity = grown;
        }
        values[count++] = value;
        return true;
    }
};

bool report_to_host(void* context, const fit_progress& p)
{
    host_observer& h = *static_cast<host_observer*>(context);
    mxArray* M = host_create_double_matrix(static_cast<uint32_t>(h.d), static_cast<uint32_t>(h.d));
    if (h.d > 0) std::memcpy(mxGetPr(M), p.M, sizeof(double) * h.d * h.d);
    mxArray* progress = host_create_double_matrix(1, PROGRESS_ENTRIES);
    double* q = mxGetPr(progress);
    const fit_iteration* r = p.record;
    const double values[PROGRESS_ENTRIES] = {static_cast<double>(p.iteration),
                                             p.objective,
                                             p.loss,
                                             r != nullptr ? r->step : 0.0,
                                             r != nullptr && r->accepted ? 1.0 : 0.0,
                                             r != nullptr && r->refreshed ? 1.0 : 0.0,
                                             r != nullptr ? r->held_out_error : NAN,
                                             static_cast<double>(p.start),
                                             static_cast<double>(p.held_count),
                                             static_cast<double>(p.fitted_triplets),
                                             static_cast<double>(p.minimised)};
    std::memcpy(q, values, sizeof values);
    mxArray* in[3] = {h.function, M, progress};
    mxArray* out[2] = {nullptr, nullptr};
    mexCallMATLAB(2, out, 3, in, "feval");
    mxDestroyArray(M);
    mxDestroyArray(progress);
    const mxArray* value = out[0];
    const bool scalar =
        mxIsDouble(value) && !mxIsComplex(value) && !mxIsSparse(value) && mxGetNumberOfElements(value) == 1;
    const double v = scalar ? mxGetPr(value)[0] : NAN;
    mxDestroyArray(out[0]);
    if (mxGetNumberOfElements(out[1]) > 0) {
        h.failure = out[1];
        return false;
    }
    mxDestroyArray(out[1]);
    if (!h.keep(v)) {
        h.out_of_memory = true;
        return false;
    }
    return true;
}

struct fit_settings {
    fit_options options;
    cluster_options clusters;
};

fit_settings settings_input(const mxArray* prhs[], int slot)
{
    const double* v = matrix_input(prhs, slot, 1, 8);
    const auto whole = [](double x, double least) {
        return x >= least && x <= INT32_MAX && x == static_cast<double>(static_cast<int32_t>(x));
    };
    if (!whole(v[0], 0) || !whole(v[1], 1) || !((v[2] >= 0 && v[2] <= 0.2) || v[2] == AUTOMATIC_HOLDOUT) ||
        !(v[3] >= 0 && v[3] <= HUGE_VAL) || !whole(v[4], 1) || !whole(v[5], 1) || !whole(v[6], 1) ||
        v[6] > MAX_CLUSTER_ROUNDS || !(v[7] == 0 || v[7] == 1 || v[7] == 2))
        raise_input_error(slot, "[MaxIter, Refresh, Holdout, Tolerance, Rank, Clusters, ClusterRounds, Objective]");
    fit_options options{nullptr, static_cast<int32_t>(v[4]), static_cast<int32_t>(v[0]),
                        static_cast<int32_t>(v[1]), v[2], v[3]};
    options.objective = static_cast<fit_objective_kind>(static_cast<int32_t>(v[7]));
    return {options, {static_cast<int32_t>(v[5]), static_cast<int32_t>(v[6])}};
}

double* row_output(mxArray* plhs[], int slot, int32_t count, const double* values)
{
    double* out = fit_output(plhs, slot, 1, count);
    if (count > 0) std::memcpy(out, values, sizeof(double) * count);
    return out;
}

// The host's heap holds the fit's memory, so that the host frees it should it abandon the call
// in a pause (on Ctrl-C).
const fit_allocator HOST_ALLOCATOR = {host_allocate, host_allocate_zeroed, host_reallocate, host_free};

// The host takes a pending interrupt in fit_pause.m and abandons the call there; when it
// returns, the fit goes on.
bool pause_in_host(void* function)
{
    mxArray* in[1] = {static_cast<mxArray*>(function)};
    mexCallMATLAB(0, nullptr, 1, in, "feval");
    return true;
}

void fit_call(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    const char* usage =
        "[M, L, M0, kind, targets, held, records, summary, monitor, failure, status, centres, clusters, "
        "metrics, cluster_iterations] = fit_metric(X, classes, T, M0, settings, observer, pause)";
    check_fit_call(fit_signatures::fit_metric, nrhs, nlhs, usage);
    const double* X = matrix_input(prhs, 0, -1, -1);
    const int32_t d = static_cast<int32_t>(mxGetM(prhs[0])), N = static_cast<int32_t>(mxGetN(prhs[0]));
    const bool labels = !empty_input(prhs, 1);
    if (labels == !empty_input(prhs, 2)) raise_error(usage);
    const double* classes = labels ? block_classes_input(prhs, 1, N) : nullptr;
    const double* T = labels ? nullptr : triplets_input(prhs, 2, N, 1);
    const int32_t K = labels ? 0 : static_cast<int32_t>(mxGetN(prhs[2]));
    const fit_settings settings = settings_input(prhs, 4);
    fit_options options = settings.options;
    const int32_t C = settings.clusters.clusters;
    // Several metrics are fitted to labels, a cluster holding at least one point.
    if (C > 1 && (!labels || C > N)) raise_input_error(4, "settings with Clusters from 1 to N, and 1 with T");
    if (int64_t{d} * d * C > INT32_MAX) raise_error("Too many clusters: their metrics exceed 32-bit offsets.");
    options.M0 = empty_input(prhs, 3) ? nullptr : matrix_input(prhs, 3, d, d);
    host_observer observer;
    observer.function = empty_input(prhs, 5) ? nullptr : const_cast<mxArray*>(prhs[5]);
    observer.d = d;
    mxArray* pause = empty_input(prhs, 6) ? nullptr : const_cast<mxArray*>(prhs[6]);
    use_fit_pause(pause != nullptr ? pause_in_host : nullptr, pause);
    struct class_numbers_owner {
        int32_t* p;
        ~class_numbers_owner() { fit_free(p); }
    } class_of{labels ? class_numbers(classes, N) : nullptr};
    if (labels && class_of.p == nullptr) raise_on_no_memory(fit_status::no_memory);
    if (labels && int64_t{fitted_point_count(class_of.p, N, options.holdout)} * TABLE_DOUBLES_PER_POINT > INT32_MAX)
        raise_error("Too many points for one table.");
    fit_result single;
    cluster_fit_result several;
    const fit_data data{X, d, N, class_of.p, T, K};
    const fit_observer report = observer.function != nullptr ? report_to_host : nullptr;
    fit_status done = C > 1 ? fit_cluster_metrics(data, options, settings.clusters, report, &observer, several)
                            : fit_metric(data, options, report, &observer, single);
    const fit_result& fit = C > 1 ? several.global : single;
    if (observer.out_of_memory) done = fit_status::no_memory;
    raise_on_no_result(done);
    const bool ok = done == fit_status::done;
    const int32_t r = options.rank < d ? options.rank : d;
    std::memcpy(fit_output(plhs, 0, d, d), fit.M, ok ? sizeof(double) * d * d : 0);
    std::memcpy(fit_output(plhs, 1, r, d), fit.L, ok ? sizeof(double) * r * d : 0);
    std::memcpy(fit_output(plhs, 2, d, d), fit.M0, ok ? sizeof(double) * d * d : 0);
    fit_output(plhs, 3, 1, 1)[0] = static_cast<double>(fit.start);
    double* targets = fit_output(plhs, 4, TARGETS_PER_POINT, labels ? N : 0);
    if (labels && ok) std::memcpy(targets, fit.targets, sizeof(double) * TARGETS_PER_POINT * N);
    const int32_t items = labels ? N : K;
    double* held = fit_output(plhs, 5, 1, items);
    for (int32_t i = 0; i < items && ok; ++i) held[i] = fit.held[i] ? 1.0 : 0.0;
    double* records = fit_output(plhs, 6, RECORD_ROWS, fit.iteration_count);
    for (int32_t i = 0; i < fit.iteration_count; ++i, records += RECORD_ROWS) {
        const fit_iteration& it = fit.iterations[i];
        const double row[RECORD_ROWS] = {
            it.objective, it.loss, it.step, it.accepted ? 1.0 : 0.0, it.refreshed ? 1.0 : 0.0, it.held_out_error};
        std::memcpy(records, row, sizeof row);
    }
    const double summary[SUMMARY_ENTRIES] = {static_cast<double>(fit.iteration_count),
                                             static_cast<double>(fit.stop),
                                             static_cast<double>(fit.best),
                                             fit.start_objective,
                                             fit.start_loss,
                                             fit.start_held_out_error,
                                             static_cast<double>(fit.minimised)};
    row_output(plhs, 7, SUMMARY_ENTRIES, summary);
    row_output(plhs, 8, observer.count, observer.values);
    if (observer.failure != nullptr) plhs[9] = observer.failure;
    else fit_output(plhs, 9, 0, 0);
    fit_output(plhs, 10, 1, 1)[0] = done == fit_status::non_finite ? static_cast<double>(fit.trouble) : 0.0;
    // The clusters: empty for the single metric, and where a cluster fit did not finish.
    const bool clustered = C > 1 && ok;
    const int32_t Cout = clustered ? C : 0;
    const int64_t dd = int64_t{d} * d;
    double* centres = fit_output(plhs, 11, r, Cout);
    if (clustered) std::memcpy(centres, several.centres, sizeof(double) * static_cast<size_t>(int64_t{r} * C));
    double* cluster_of = fit_output(plhs, 12, 1, clustered ? N : 0);
    for (int32_t i = 0; i < N && clustered; ++i) cluster_of[i] = several.cluster_of[i] + 1.0;
    double* metrics = fit_output(plhs, 13, d, static_cast<int32_t>(int64_t{d} * Cout));
    if (clustered) std::memcpy(metrics, several.metrics, sizeof(double) * static_cast<size_t>(dd * C));
    double* iterations = fit_output(plhs, 14, 1, Cout);
    for (int32_t c = 0; c < Cout; ++c) iterations[c] = static_cast<double>(several.iterations[c]);
}

}  // namespace

MEX_ENTRY void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    use_fit_allocator(&HOST_ALLOCATOR);
    fit_call(nlhs, plhs, nrhs, prhs);
    use_fit_pause(nullptr, nullptr);
    use_fit_allocator(nullptr);
}
