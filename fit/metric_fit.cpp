// The whole fit: the held-out split, the start, the iterations and the choice of the iterate.
#include "metric_fit.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runtime/float_mode.h"
#include "fit_memory.h"
#include "heap_block.h"
#include "neighbour_tables.h"
#include "symmetric_eigen.h"
#include "triplet_core.h"

fit_result::~fit_result()
{
    fit_free(M);
    fit_free(L);
    fit_free(M0);
    fit_free(targets);
    fit_free(held);
    fit_free(iterations);
}

bool fit_result::add_iteration(const fit_iteration& it)
{
    if (iteration_count == capacity_) {
        const int32_t grown = capacity_ < 16 ? 16 : capacity_ > INT32_MAX / 2 ? INT32_MAX : 2 * capacity_;
        if (grown == capacity_) return false;
        void* p = fit_reallocate(iterations, sizeof(fit_iteration) * static_cast<size_t>(grown));
        if (p == nullptr) return false;
        iterations = static_cast<fit_iteration*>(p);
        capacity_ = grown;
    }
    iterations[iteration_count++] = it;
    return true;
}

namespace {

// Every step-th point of a class (triplet) is held out; 0 for none.
int64_t holdout_step(double holdout)
{
    if (!(holdout > 0.0)) return 0;
    const double step = std::round(1.0 / holdout);
    return step >= 1.0 && step <= INT32_MAX ? static_cast<int64_t>(step) : 0;
}

// Marks every step-th point of each class, counted in the order of X (held null: counts only);
// the count held out. `counts` has room for N counts.
int32_t mark_held_points(const int32_t* class_of, int32_t N, int64_t step, int32_t* counts, bool* held)
{
    int32_t held_count = 0;
    for (int32_t q = 0; q < N; ++q) counts[q] = 0;
    for (int32_t q = 0; q < N; ++q) {
        const bool h = step > 0 && ++counts[class_of[q]] % step == 0;
        if (held != nullptr) held[q] = h;
        held_count += h;
    }
    return held_count;
}

int32_t mark_held_triplets(int32_t K, int64_t step, bool* held)
{
    int32_t held_count = 0;
    for (int32_t t = 0; t < K; ++t) {
        held[t] = step > 0 && (t + 1) % step == 0;
        held_count += held[t];
    }
    return held_count;
}

// M in the coordinates of X from Mz, in the defined floating-point mode: Mz .* (s s'), times
// 2^exponent where the points were scaled by 2^(-exponent / 2).
void metric_of(const double* Mz, int32_t d, const double* s, int32_t exponent, double* M)
{
    const defined_float_mode mode;
    scale_metric(Mz, d, s, false, M);
    for (int64_t e = 0; e < int64_t{d} * d; ++e) M[e] = std::ldexp(M[e], exponent);
}

bool all_finite(const double* x, int64_t count)
{
    for (int64_t e = 0; e < count; ++e)
        if (!std::isfinite(x[e])) return false;
    return true;
}

// x times 2^exponent, in place, where that keeps its figures: false where x is not finite, or
// its largest magnitude (unless 0) would leave the normal range.
bool scale_back(double* x, int64_t count, int32_t exponent)
{
    double largest = 0.0;
    for (int64_t e = 0; e < count; ++e) largest = std::fmax(largest, std::fabs(x[e]));
    if (!all_finite(x, count)) return false;
    const double scaled = std::ldexp(largest, exponent);
    if (largest > 0.0 && !(scaled >= DBL_MIN && scaled <= DBL_MAX)) return false;
    for (int64_t e = 0; e < count; ++e) x[e] = std::ldexp(x[e], exponent);
    return true;
}

double share(double figure, double per_held)
{
    const defined_float_mode mode;
    return figure / per_held;
}

// What the fit of either form hands the solver: the problem, the points it starts from
// (d x N, and Z for their solver's coordinates), whether the start is a default one, and what
// one held-out figure counts (held-out points, or 1 for a mean loss).
struct solver_run {
    fit_problem& problem;
    const double* X;
    int32_t N;
    double* Z;
    bool default_start;
    double per_held;
    // Called once the scaling s is known, before the held-out figure of the start.
    void (*scale_held)(void* held_context, const double* s);
    void* held_context;
    int32_t metric_exponent;  // M in the coordinates of the caller's points is 2^this times M here
};

fit_status solve(const solver_run& run, const fit_options& o, fit_observer observer, void* context, fit_result& out)
{
    const int32_t d = run.problem.d;
    const size_t dd = static_cast<size_t>(d) * d;
    heap_block block(sizeof(double) * (6 * dd + static_cast<size_t>(d)));
    if (!block.ok()) return fit_status::no_memory;
    fit_state state{};
    state.Mz = block.as<double>();
    state.G = state.Mz + dd;
    state.best_Mz = state.G + dd;
    double* scratch = state.best_Mz + dd;  // 2 d^2
    double* M_now = scratch + 2 * dd;
    double* s = M_now + dd;
    state.best_held_out = -1.0;
    state.start_held_out = -1.0;
    const int32_t principal_rank = run.default_start && o.rank < d ? o.rank : 0;
    fit_status status = begin_fit(run.problem, run.X, run.N, run.Z, principal_rank, out.M0, s, state);
    if (status != fit_status::done) return status;
    std::memcpy(state.best_Mz, state.Mz, sizeof(double) * dd);
    out.start_objective = state.objective;
    out.start_loss = state.loss;
    out.start_held_out_error = NAN;
    bool stopped = false;
    if (observer != nullptr) {
        for (size_t e = 0; e < dd; ++e) M_now[e] = std::ldexp(out.M0[e], run.metric_exponent);
        const fit_progress p{0,         M_now,          state.objective,     state.loss,   nullptr,
                             out.start, out.held_count, out.fitted_triplets, out.minimised};
        stopped = !observer(context, p);
    }
    const bool holding = run.problem.holds_out();
    if (holding && !stopped) {
        run.scale_held(run.held_context, s);
        status = count_held_out_start(run.problem, state);
        if (status != fit_status::done) return status;
        out.start_held_out_error = share(state.start_held_out, run.per_held);
    }
    const fit_settings settings{o.max_iterations, o.refresh, o.tolerance, o.rank};
    double last_share = out.start_held_out_error;
    bool moved = false, unresolved = false;
    while (!stopped && !state.converged && state.iterations < o.max_iterations) {
        fit_record r;
        status = take_step(run.problem, state, settings, scratch, &r);
        if (status != fit_status::done) return status;
        moved = moved || r.accepted;
        unresolved = unresolved || r.unresolved;
        fit_iteration it{r.objective, r.loss, r.step, r.accepted, r.refreshed, NAN};
        if (holding) {
            // A rejected step keeps the figure before it, as a count again where it is one.
            double figure = r.held_out;
            if (figure < 0.0) {
                const defined_float_mode mode;
                figure = last_share * run.per_held;
            }
            it.held_out_error = last_share = share(figure, run.per_held);
        }
        if (!out.add_iteration(it)) return fit_status::no_memory;
        if (observer != nullptr) {
            metric_of(state.Mz, d, s, run.metric_exponent, M_now);
            const fit_progress p{state.iterations, M_now,          r.objective,         r.loss,       &it,
                                 out.start,        out.held_count, out.fitted_triplets, out.minimised};
            stopped = !observer(context, p);
        }
        if (!pause_point()) return fit_status::interrupted;
    }
    out.stop = stopped ? fit_stop::observer : state.converged ? fit_stop::tolerance : fit_stop::max_iterations;
    // A fit that never moved: where the objective could not tell a step from none, it is too
    // flat at the start's scale to be descended; else a start the tolerance stopped at is
    // stationary.
    if (!stopped && !moved && unresolved) {
        out.trouble = fit_trouble::flat_objective;
        return fit_status::non_finite;
    }
    if (out.stop == fit_stop::tolerance && !moved) out.stop = fit_stop::stationary;
    out.best = holding && state.best_held_out >= 0.0 ? state.best_iteration : state.iterations;
    metric_of(holding ? state.best_Mz : state.Mz, d, s, 0, out.M);
    if (!scale_back(out.M, static_cast<int64_t>(dd), run.metric_exponent) ||
        !scale_back(out.M0, static_cast<int64_t>(dd), run.metric_exponent)) {
        out.trouble = fit_trouble::metric_overflow;
        return fit_status::non_finite;
    }
    const int32_t r = o.rank < d ? o.rank : d;
    return d > 0 ? psd_factor(out.M, d, r, out.L) : fit_status::done;
}

// Held-out points of a labelled fit, scaled into the solver's coordinates once s is known.
struct held_points {
    const double* X;
    double* Z;
    int32_t d;
    int32_t N;
};

void scale_held_points(void* context, const double* s)
{
    const held_points& h = *static_cast<const held_points*>(context);
    scale_points(h.X, h.d, h.N, s, h.Z);
}

void scale_nothing(void*, const double*) {}

fit_status fit_labels(const fit_data& data, const fit_options& o, int64_t step, int32_t metric_exponent,
                      fit_observer observer, void* context, fit_result& out)
{
    const int32_t d = data.d, N = data.N;
    heap_block counts(sizeof(int32_t) * static_cast<size_t>(N));
    if (!counts.ok()) return fit_status::no_memory;
    out.held_count = mark_held_points(data.class_of, N, step, counts.as<int32_t>(), out.held);
    const int32_t n_fit = N - out.held_count, n_held = out.held_count;
    out.fitted_triplets = TRIPLETS_PER_POINT * n_fit;
    const size_t dn = static_cast<size_t>(d) * N;
    heap_block points(sizeof(double) * 2 * dn), table(sizeof(double) * 3 * static_cast<size_t>(out.fitted_triplets)),
        fit_targets(sizeof(double) * TARGETS_PER_POINT * static_cast<size_t>(n_fit)),
        numbers(sizeof(int32_t) * 2 * static_cast<size_t>(N));
    if (!points.ok() || !table.ok() || !fit_targets.ok() || !numbers.ok()) return fit_status::no_memory;
    // The fitted points, then the held-out ones, each in the order of X; Z likewise.
    double* X_fit = points.as<double>();
    double* X_held = X_fit + static_cast<size_t>(d) * n_fit;
    double* Z_fit = X_fit + dn;
    double* Z_held = Z_fit + static_cast<size_t>(d) * n_fit;
    int32_t* class_fit = numbers.as<int32_t>();
    int32_t* class_held = class_fit + n_fit;
    int32_t* column_of = class_fit + N;  // the column of X of each fitted point
    for (int32_t q = 0, f = 0, h = 0; q < N; ++q) {
        const double* x = data.X + static_cast<size_t>(q) * d;
        if (out.held[q]) {
            std::memcpy(X_held + static_cast<size_t>(h) * d, x, sizeof(double) * d);
            class_held[h++] = data.class_of[q];
        } else {
            std::memcpy(X_fit + static_cast<size_t>(f) * d, x, sizeof(double) * d);
            class_fit[f] = data.class_of[q];
            column_of[f++] = q;
        }
    }
    const labelled_points fitted{X_fit, d, n_fit, class_fit};
    double* T = table.as<double>();
    double* targets = fit_targets.as<double>();
    fit_status status;
    if (o.M0 != nullptr) {
        std::memcpy(out.M0, o.M0, sizeof(double) * d * d);
        out.start = start_kind::given;
        status = block_table(fitted, out.M0, nullptr, targets, T);
    } else {
        labelled_start_rule rule(fitted, targets, T);
        status = default_start(X_fit, d, n_fit, rule, out.M0, &out.start);
    }
    if (status != fit_status::done) return status;
    for (int32_t f = 0; f < n_fit; ++f)
        for (int32_t a = 0; a < TARGETS_PER_POINT; ++a) {
            const int32_t target = static_cast<int32_t>(targets[f * TARGETS_PER_POINT + a]) - 1;
            out.targets[static_cast<size_t>(column_of[f]) * TARGETS_PER_POINT + a] = column_of[target] + 1.0;
        }
    const held_out_points held{Z_held, n_held, class_held};
    const labelled_points solver_points{Z_fit, d, n_fit, class_fit};
    labelled_fit triplets(solver_points, targets, T, n_held > 0 ? &held : nullptr);
    const int32_t k = n_fit - 1 < NEIGHBOURHOOD_SIZE ? n_fit - 1 : NEIGHBOURHOOD_SIZE;
    neighbourhood_fit neighbourhood(solver_points, k, T, n_held > 0 ? &held : nullptr);
    out.minimised = objective_for(o.objective, N);
    fit_problem& problem = out.minimised == fit_objective_kind::neighbourhood
                               ? static_cast<fit_problem&>(neighbourhood)
                               : static_cast<fit_problem&>(triplets);
    held_points scaled_held{X_held, Z_held, d, n_held};
    const solver_run run{
        problem,           X_fit,        n_fit,          Z_fit, o.M0 == nullptr, static_cast<double>(n_held),
        scale_held_points, &scaled_held, metric_exponent};
    return solve(run, o, observer, context, out);
}

fit_status fit_triplets(const fit_data& data, const fit_options& o, int64_t step, int32_t metric_exponent,
                        fit_observer observer, void* context, fit_result& out)
{
    const int32_t d = data.d, N = data.N, K = data.K;
    out.held_count = mark_held_triplets(K, step, out.held);
    const int32_t k_fit = K - out.held_count, k_held = out.held_count;
    out.fitted_triplets = k_fit;
    heap_block tables(sizeof(double) * 3 * static_cast<size_t>(K)), points(sizeof(double) * d * static_cast<size_t>(N));
    if (!tables.ok() || !points.ok()) return fit_status::no_memory;
    // The fitted triplets, then the held-out ones, each in table order.
    double* T_fit = tables.as<double>();
    double* T_held = T_fit + 3 * static_cast<size_t>(k_fit);
    for (int32_t t = 0, f = 0, h = 0; t < K; ++t)
        std::memcpy(out.held[t] ? T_held + 3 * static_cast<size_t>(h++) : T_fit + 3 * static_cast<size_t>(f++),
                    data.T + 3 * static_cast<size_t>(t), sizeof(double) * 3);
    if (o.M0 != nullptr) {
        std::memcpy(out.M0, o.M0, sizeof(double) * d * d);
        out.start = start_kind::given;
    } else {
        triplet_start_rule rule(data.X, d, N, T_fit, k_fit);
        const fit_status status = default_start(data.X, d, N, rule, out.M0, &out.start);
        if (status != fit_status::done) return status;
    }
    double* Z = points.as<double>();
    triplet_fit problem(Z, d, N, T_fit, k_fit, T_held, k_held);
    const solver_run run{problem, data.X, N, Z, o.M0 == nullptr, 1.0, scale_nothing, nullptr, metric_exponent};
    return solve(run, o, observer, context, out);
}

template <typename T>
T* allocate(size_t count)
{
    return static_cast<T*>(fit_allocate_zeroed(count, sizeof(T)));
}

// The power of two 2^e that brings the points' largest spread of a feature (max - min) into
// [1/2, 1) where it lies outside [2^-64, 2^64]: so far from 1 the inverse variances, the
// distances or their squares would overflow or underflow. 0 otherwise, and for points that do
// not spread; never so large that a point would overflow.
int32_t points_exponent(const double* X, int32_t d, int32_t N)
{
    double spread = 0.0, largest = 0.0;
    for (int32_t i = 0; i < d; ++i) {
        double lo = INFINITY, hi = -INFINITY;
        for (int32_t q = 0; q < N; ++q) {
            const double x = X[static_cast<int64_t>(q) * d + i];
            lo = std::fmin(lo, x);
            hi = std::fmax(hi, x);
        }
        if (N > 0) {
            spread = std::fmax(spread, hi - lo);
            largest = std::fmax(largest, std::fmax(std::fabs(lo), std::fabs(hi)));
        }
    }
    if (!(spread > 0.0) || (spread >= 0x1p-64 && spread <= 0x1p64)) return 0;
    if (!std::isfinite(spread)) spread = largest;
    int32_t spread_exponent, largest_exponent;
    std::frexp(spread, &spread_exponent);
    std::frexp(largest, &largest_exponent);
    const int32_t e = -spread_exponent;
    return e > 1000 - largest_exponent ? 1000 - largest_exponent : e;
}

}  // namespace

double holdout_share(double holdout, int32_t items)
{
    if (holdout != AUTOMATIC_HOLDOUT) return holdout;
    return items >= HOLDOUT_LEAST_ITEMS ? 0.2 : 0.0;
}

fit_objective_kind objective_for(fit_objective_kind kind, int32_t N)
{
    if (kind != fit_objective_kind::automatic) return kind;
    return N >= NEIGHBOURHOOD_LEAST_POINTS ? fit_objective_kind::neighbourhood : fit_objective_kind::triplets;
}

int32_t fitted_point_count(const int32_t* class_of, int32_t N, double holdout)
{
    const int64_t step = holdout_step(holdout_share(holdout, N));
    if (step == 0) return N;
    heap_block counts(sizeof(int32_t) * static_cast<size_t>(N));
    if (!counts.ok()) return N;
    return N - mark_held_points(class_of, N, step, counts.as<int32_t>(), nullptr);
}

namespace {

fit_status fit_scaled(const fit_data& data, const fit_options& options, fit_observer observer, void* context,
                      fit_result& out)
{
    const int32_t d = data.d;
    const size_t dd = static_cast<size_t>(d) * d;
    const int32_t r = options.rank < d ? options.rank : d;
    const bool labels = data.class_of != nullptr;
    out.M = allocate<double>(dd);
    out.L = allocate<double>(static_cast<size_t>(r) * d);
    out.M0 = allocate<double>(dd);
    out.held = allocate<bool>(labels ? data.N : data.K);
    out.targets = labels ? allocate<double>(TARGETS_PER_POINT * static_cast<size_t>(data.N)) : nullptr;
    if (out.M == nullptr || out.L == nullptr || out.M0 == nullptr || out.held == nullptr ||
        (labels && out.targets == nullptr))
        return fit_status::no_memory;
    const int64_t step = holdout_step(holdout_share(options.holdout, labels ? data.N : data.K));
    // Points far from unit spread are fitted scaled by a power of two, which changes no bit of
    // the fit as long as nothing overflows or underflows: M for the caller's points is then
    // 2^(2e) times M for the scaled ones, a given start 2^(-2e) times the caller's.
    const int32_t e = points_exponent(data.X, d, data.N);
    if (e == 0)
        return labels ? fit_labels(data, options, step, 0, observer, context, out)
                      : fit_triplets(data, options, step, 0, observer, context, out);
    heap_block scaled(sizeof(double) * (static_cast<size_t>(d) * data.N + dd));
    if (!scaled.ok()) return fit_status::no_memory;
    double* X = scaled.as<double>();
    double* M0 = X + static_cast<size_t>(d) * data.N;
    for (size_t x = 0; x < static_cast<size_t>(d) * data.N; ++x) X[x] = std::ldexp(data.X[x], e);
    fit_options o = options;
    if (options.M0 != nullptr) {
        for (size_t x = 0; x < dd; ++x) M0[x] = std::ldexp(options.M0[x], -2 * e);
        if (!all_finite(M0, static_cast<int64_t>(dd))) {
            out.trouble = fit_trouble::metric_overflow;
            return fit_status::non_finite;
        }
        o.M0 = M0;
    }
    const fit_data scaled_data{X, d, data.N, data.class_of, data.T, data.K};
    return labels ? fit_labels(scaled_data, o, step, 2 * e, observer, context, out)
                  : fit_triplets(scaled_data, o, step, 2 * e, observer, context, out);
}

}  // namespace

fit_status fit_metric(const fit_data& data, const fit_options& options, fit_observer observer, void* context,
                      fit_result& out)
{
    const fit_status status = fit_scaled(data, options, observer, context, out);
    if (status == fit_status::non_finite && out.trouble == fit_trouble::none) out.trouble = fit_trouble::distances;
    return status;
}
