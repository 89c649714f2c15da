// tripletmex._core: the nine functions, the neighbour search and the whole fit (of one metric,
// or of one per cluster) on NumPy arrays, through the same C++ entries as the MEX plug-ins. The
// GIL is released while the core runs.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cmath>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "cluster_fit.h"
#include "conversions.h"
#include "families.h"
#include "fit_memory.h"
#include "messages.h"
#include "metric_fit.h"
#include "neighbour_search.h"
#include "symmetric_eigen.h"
#include "triplet_core.h"

namespace {

void check_family(family_status status)
{
    if (status == family_status::no_scratch) raise_memory(MSG_NO_SCRATCH);
}

// The front's pause: with an interrupt pending (Ctrl-C), the fit or search is abandoned at its
// next pause point, and the KeyboardInterrupt is raised once it has returned.
struct python_pause {
    bool interrupted = false;
};

bool pause_in_python(void* context)
{
    gil_taken locked;
    if (PyErr_CheckSignals() == 0) return true;
    static_cast<python_pause*>(context)->interrupted = true;
    return false;
}

// Installs the pause for one call on this thread, and removes it however the call ends. A call
// made inside another's report (a callback that searches) keeps the pause of the outer call,
// whose Ctrl-C then stops both.
class pause_scope {
public:
    pause_scope() : outer_(pauses_set())
    {
        if (!outer_) use_fit_pause(pause_in_python, &pause_);
    }
    ~pause_scope()
    {
        if (!outer_) use_fit_pause(nullptr, nullptr);
    }
    pause_scope(const pause_scope&) = delete;
    pause_scope& operator=(const pause_scope&) = delete;
    // Raises what stopped the call: the interrupt (its error is already set), or no memory.
    void check(fit_status status) const
    {
        if (status == fit_status::interrupted || pause_.interrupted) {
            if (!PyErr_Occurred()) PyErr_SetNone(PyExc_KeyboardInterrupt);
            throw py::error_already_set();
        }
        if (status == fit_status::no_memory) raise_memory(MSG_FIT_NO_MEMORY);
    }

private:
    bool outer_;
    python_pause pause_;
};

struct triplet_call {
    points_input points;
    table_buffer table;
    py::array_t<double, py::array::f_style> metric;
    triplet_inputs in{};
};

triplet_call general_call(const py::handle& X, const py::handle& T, const py::handle& M)
{
    triplet_call c{read_points(X, 1), {}, {}, {}};
    c.in.X = c.points.X;
    c.in.d = c.points.d;
    c.in.N = c.points.N;
    c.table = read_general_table(T, 2, c.in.N, 0, &c.in.K);
    c.in.T = c.table.data();
    c.metric = read_metric(M, 3, c.in.d);
    c.in.M = c.metric.data();
    return c;
}

triplet_call block_call(const py::handle& X, const py::handle& T, const py::handle* M)
{
    triplet_call c{read_points(X, 1), {}, {}, {}};
    c.in.X = c.points.X;
    c.in.d = c.points.d;
    c.in.N = c.points.N;
    c.table = read_block_table(T, 2, c.in.N, &c.in.K);
    c.in.T = c.table.data();
    if (M != nullptr) {
        c.metric = read_metric(*M, 3, c.in.d);
        c.in.M = c.metric.data();
    }
    return c;
}

double* mutable_data(py::array_t<double>& a)
{
    return a.mutable_data();
}

py::array_t<double> gradient_result(int32_t d)
{
    py::array_t<double> G = matrix_result(d, d);
    if (d > 0) std::memset(G.mutable_data(), 0, sizeof(double) * static_cast<size_t>(d) * d);
    return G;
}

typedef family_status (*objective_function)(const triplet_inputs& in, double* G, double* L);

// The loss (with `loss`) and the gradient into G (unless null, zeroed) of a family objective,
// computed without the GIL; the loss starts at 0, as the plug-ins' does.
double objective(objective_function f, const triplet_inputs& in, double* G, bool loss)
{
    double L = 0.0;
    family_status status;
    {
        gil_released unlocked;
        status = f(in, G, loss ? &L : nullptr);
    }
    check_family(status);
    return L;
}

py::object tripletderivloss(const py::handle& X, const py::handle& T, const py::handle& M)
{
    const triplet_call c = general_call(X, T, M);
    py::array_t<double> G = gradient_result(c.in.d);
    const double L = objective(general_triplet_objective, c.in, mutable_data(G), true);
    return py::make_tuple(G, L);
}

py::object tripletderiv(const py::handle& X, const py::handle& T, const py::handle& M)
{
    const triplet_call c = general_call(X, T, M);
    py::array_t<double> G = gradient_result(c.in.d);
    objective(general_triplet_objective, c.in, mutable_data(G), false);
    return std::move(G);
}

double tripletloss(const py::handle& X, const py::handle& T, const py::handle& M)
{
    const triplet_call c = general_call(X, T, M);
    return objective(general_triplet_objective, c.in, nullptr, true);
}

py::object blockderivloss(const py::handle& X, const py::handle& T, const py::handle& M)
{
    const triplet_call c = block_call(X, T, &M);
    py::array_t<double> G = gradient_result(c.in.d);
    const double L = objective(block_quad_form_objective, c.in, mutable_data(G), true);
    return py::make_tuple(G, L);
}

double blockloss(const py::handle& X, const py::handle& T, const py::handle& M)
{
    const triplet_call c = block_call(X, T, &M);
    return objective(block_quad_form_objective, c.in, nullptr, true);
}

py::array_t<double> triplet_vector(int32_t K)
{
    py::array_t<double> v(static_cast<py::ssize_t>(K));
    if (K > 0) std::memset(v.mutable_data(), 0, sizeof(double) * static_cast<size_t>(K));
    return v;
}

// The loss of a block table under the squared Euclidean distance, with the per-triplet weights
// and slopes into W and S where they are not null, computed without the GIL.
double euclidean(const triplet_inputs& in, double* W, double* S)
{
    double L = 0.0;
    gil_released unlocked;
    block_euclidean_objective(in, &L, W, S);
    return L;
}

double euclidloss(const py::handle& X, const py::handle& T)
{
    const triplet_call c = block_call(X, T, nullptr);
    return euclidean(c.in, nullptr, nullptr);
}

py::object euclidweightsloss(const py::handle& X, const py::handle& T)
{
    const triplet_call c = block_call(X, T, nullptr);
    py::array_t<double> W = triplet_vector(c.in.K);
    const double L = euclidean(c.in, mutable_data(W), nullptr);
    return py::make_tuple(W, L);
}

py::object euclidlossslopes(const py::handle& X, const py::handle& T)
{
    const triplet_call c = block_call(X, T, nullptr);
    py::array_t<double> S = triplet_vector(c.in.K);
    const double L = euclidean(c.in, nullptr, mutable_data(S));
    return py::make_tuple(L, S);
}

// The k smallest of every column of A (m x n), ascending, with their 0-based row numbers (-1
// past the m rows where k > m); k as the plug-in reads it: the first element, truncated.
py::object colsmallest(const py::handle& A_in, const py::handle& k_in)
{
    const py::array a = py::array::ensure(A_in);
    if (!a || a.dtype().kind() != 'f' || a.itemsize() != 8) raise_type(MSG_INPUT_NOT_DOUBLE);
    if (a.ndim() != 2) raise_value("Input 1 must be a 2-D array.");
    const py::array_t<double, py::array::f_style> A = in_layout<double, py::array::f_style>(a);
    const int64_t m = a.shape(0), n = a.shape(1);
    if (m > INT32_MAX || n > INT32_MAX || m * n > INT32_MAX) raise_value(MSG_INPUT1_TOO_LARGE);
    const py::array k_array = py::array::ensure(k_in);
    const char kind = k_array ? k_array.dtype().kind() : 'O';
    // Logical counts are refused, as the plug-in refuses a logical k.
    if (!k_array || k_array.size() == 0 || (kind != 'i' && kind != 'u' && kind != 'f')) raise_value(MSG_COUNT_NOT_NUMERIC);
    const double value = in_layout<double, py::array::forcecast>(k_array.attr("ravel")()).at(0);
    if (!(value > -1.0 && value < 2147483648.0)) raise_value(MSG_COUNT_RANGE);
    const int32_t k = static_cast<int32_t>(value);
    if (int64_t{k} * n > INT32_MAX) raise_value(MSG_INPUT2_TOO_LARGE);
    py::array_t<double> B = matrix_result(k, static_cast<int32_t>(n));
    std::vector<double> I(static_cast<size_t>(k) * static_cast<size_t>(n), 0.0);
    {
        gil_released unlocked;
        column_k_smallest(A.data(), static_cast<int32_t>(m), static_cast<int32_t>(n), k, HUGE_VAL, mutable_data(B),
                          I.data());
    }
    py::array_t<int64_t, py::array::f_style> rows({static_cast<py::ssize_t>(k), static_cast<py::ssize_t>(n)});
    int64_t* r = rows.mutable_data();
    for (size_t e = 0; e < I.size(); ++e) r[e] = static_cast<int64_t>(I[e]) - 1;
    return py::make_tuple(B, rows);
}

// The k nearest rows of R under M for every row of Q (None: the rows of R, each leaving itself
// out; with points, rows of R given as Q, each leaving its row out), nearest first: 0-based
// numbers and squared distances, each (m, k), and whether a distance overflowed.
py::object nearest(const py::handle& R_in, const py::handle& Q_in, const py::handle& M_in, int64_t k,
                   const py::handle& points_in)
{
    const points_input R = read_points(R_in, 1);
    const bool own = Q_in.is_none();
    const points_input Q = own ? R : read_points(Q_in, 2);
    if (Q.d != R.d) raise_value("The queries must have the columns of the references.");
    const py::array_t<double, py::array::f_style> M = read_metric(M_in, 3, R.d);
    // Queries that are rows of R (Q holding copies of them): the row of each, left out of its list.
    py::array_t<int32_t, py::array::c_style> points;
    if (!points_in.is_none()) {
        const py::array given = py::array::ensure(points_in);
        if (own || !given || (given.dtype().kind() != 'i' && given.dtype().kind() != 'u') || given.ndim() != 1 ||
            given.shape(0) != Q.N)
            raise_value("points must be the row of R of every query, an integer array of one per query.");
        const py::array_t<int64_t, py::array::c_style> wide =
            in_layout<int64_t, py::array::c_style | py::array::forcecast>(given);
        for (int32_t q = 0; q < Q.N; ++q)
            if (wide.data()[q] < 0 || wide.data()[q] >= R.N) raise_value("points must be rows of R.");
        points = in_layout<int32_t, py::array::c_style | py::array::forcecast>(wide);
    }
    const bool leave_out = own || !points_in.is_none();
    const int64_t most = leave_out ? R.N - 1 : R.N;
    if (k < 0 || k > most) raise_value("k must be a whole number from 0 to the count of references.");
    const int32_t m = Q.N;
    if (k * int64_t{m} > INT32_MAX) raise_value("k times the count of queries must be below 2^31.");
    py::array_t<int64_t> index({static_cast<py::ssize_t>(m), static_cast<py::ssize_t>(k)});
    py::array_t<double> distance({static_cast<py::ssize_t>(m), static_cast<py::ssize_t>(k)});
    if (R.d == 0 || R.N == 0 || k == 0 || m == 0) {
        std::fill_n(index.mutable_data(), index.size(), int64_t{-1});
        std::fill_n(distance.mutable_data(), distance.size(), HUGE_VAL);
        return py::make_tuple(index, distance, false);
    }
    std::vector<int32_t> found(static_cast<size_t>(k) * m);
    neighbour_search s{R.X, R.N, Q.X, m, R.d, M.data(), nullptr, leave_out};
    if (!own && leave_out) s.query_point = points.data();
    fit_status status;
    pause_scope pause;
    {
        gil_released unlocked;
        status = find_neighbours(s, {static_cast<int32_t>(k), found.data(), distance.mutable_data()}, {0, nullptr, nullptr});
    }
    pause.check(status);
    int64_t* out = index.mutable_data();
    for (size_t e = 0; e < found.size(); ++e) out[e] = found[e];
    return py::make_tuple(index, distance, status == fit_status::non_finite);
}

// [P, L]: the projection of (M + M')/2 onto the positive semidefinite matrices of rank at most
// r, and its factor L (min(r, d) x d).
py::object psd_part(const py::handle& M_in, int64_t r_in)
{
    const py::array a = py::array::ensure(M_in);
    if (!a || a.ndim() != 2 || a.shape(0) != a.shape(1)) raise_value("M must be a square matrix.");
    if (a.shape(0) > INT32_MAX) raise_value(MSG_INPUT1_TOO_LARGE);
    const int32_t d = static_cast<int32_t>(a.shape(0));
    const py::array_t<double, py::array::f_style> M = read_metric(M_in, 1, d);
    if (r_in < 1) raise_value("r must be at least 1.");
    for (int64_t e = 0; e < int64_t{d} * d; ++e)
        if (!std::isfinite(M.data()[e])) raise_value("M must be finite.");
    const int32_t r = r_in < d ? static_cast<int32_t>(r_in) : d;
    py::array_t<double> P = matrix_result(d, d);
    py::array_t<double> L = matrix_result(r, d);
    fit_status status = fit_status::done;
    pause_scope pause;
    if (d > 0) {
        gil_released unlocked;
        status = project_psd_rank(M.data(), d, r, mutable_data(P));
        if (status == fit_status::done) status = psd_factor(M.data(), d, r, mutable_data(L));
    }
    pause.check(status);
    if (status != fit_status::done) raise_memory(MSG_FIT_NO_MEMORY);
    return py::make_tuple(P, L);
}

// Z = X L' row by row, every sum in index order, so that it is the same on every machine.
py::array_t<double> transform(const py::handle& X_in, const py::handle& L_in)
{
    const points_input X = read_points(X_in, 1);
    const py::array a = py::array::ensure(L_in);
    if (!a || a.ndim() != 2 || a.shape(1) != X.d || a.dtype().kind() != 'f' || a.itemsize() != 8)
        raise_value("The factor must be an (r, d) float64 array, d the columns of X.");
    const py::array_t<double, py::array::c_style> L = in_layout<double, py::array::c_style>(a);
    const int64_t r = a.shape(0), d = X.d, N = X.N;
    py::array_t<double> Z({static_cast<py::ssize_t>(N), static_cast<py::ssize_t>(r)});
    double* z = Z.mutable_data();
    const double* l = L.data();
    {
        gil_released unlocked;
        for (int64_t i = 0; i < N; ++i) {
            const double* x = X.X + i * d;
            for (int64_t j = 0; j < r; ++j) {
                double sum = 0.0;
                for (int64_t s = 0; s < d; ++s) sum += l[j * d + s] * x[s];
                z[i * r + j] = sum;
            }
        }
    }
    return Z;
}

// The cluster of every row of Q (m, d): the nearest of the centres (K, r) to L q (L (r, d)), ties
// to the lower cluster, 0-based; as the fit assigns a point, in the same order of operations.
py::array_t<int64_t> nearest_clusters_of(const py::handle& L_in, const py::handle& centres_in, const py::handle& Q_in)
{
    const points_input Q = read_points(Q_in, 3);
    const py::array l = py::array::ensure(L_in);
    if (!l || l.ndim() != 2 || l.shape(1) != Q.d || l.dtype().kind() != 'f' || l.itemsize() != 8)
        raise_value("The factor must be an (r, d) float64 array, d the columns of Q.");
    const py::array c = py::array::ensure(centres_in);
    if (!c || c.ndim() != 2 || c.shape(1) != l.shape(0) || c.shape(0) < 1 || c.dtype().kind() != 'f' ||
        c.itemsize() != 8)
        raise_value("The centres must be a (K, r) float64 array, K >= 1, r the rows of the factor.");
    if (l.shape(0) > INT32_MAX || c.shape(0) > INT32_MAX) raise_value("The factor or the centres have too many rows.");
    // L as the core reads it, r x d column-major; the centres r x K column-major: (K, r) in C order.
    const py::array_t<double, py::array::f_style> L = in_layout<double, py::array::f_style>(l);
    const py::array_t<double, py::array::c_style> centres = in_layout<double, py::array::c_style>(c);
    const int32_t r = static_cast<int32_t>(l.shape(0)), K = static_cast<int32_t>(c.shape(0)), m = Q.N;
    std::vector<int32_t> found(static_cast<size_t>(m));
    fit_status status;
    {
        gil_released unlocked;
        status = nearest_clusters(L.data(), r, Q.d, centres.data(), K, Q.X, m, found.data());
    }
    if (status != fit_status::done) raise_memory(MSG_FIT_NO_MEMORY);
    py::array_t<int64_t> out(static_cast<py::ssize_t>(m));
    for (int32_t q = 0; q < m; ++q) out.mutable_data()[q] = found[static_cast<size_t>(q)];
    return out;
}

// The fit's observer on the Python side: the callback gets each report, and returning True
// stops the fit; an error it raises stops the fit too, and is raised once the fit has returned.
struct python_observer {
    py::object callback;
    int32_t d = 0;
    std::exception_ptr failure;
};

bool report_to_python(void* context, const fit_progress& p)
{
    python_observer& o = *static_cast<python_observer*>(context);
    gil_taken locked;
    try {
        py::array_t<double> M = matrix_result(o.d, o.d);
        if (o.d > 0) std::memcpy(M.mutable_data(), p.M, sizeof(double) * static_cast<size_t>(o.d) * o.d);
        py::dict progress;
        progress["iteration"] = p.iteration;
        progress["metric"] = M;
        progress["objective"] = p.objective;
        progress["loss"] = p.loss;
        const fit_iteration* r = p.record;
        progress["step"] = r != nullptr ? r->step : 0.0;
        progress["accepted"] = r != nullptr && r->accepted;
        progress["refreshed"] = r != nullptr && r->refreshed;
        progress["holdout_error"] = r != nullptr ? r->held_out_error : NAN;
        progress["start"] = static_cast<int>(p.start);
        progress["holdout_count"] = p.held_count;
        progress["fitted_triplets"] = p.fitted_triplets;
        progress["objective_kind"] = static_cast<int>(p.minimised);
        const py::object answer = o.callback(progress);
        const int stop = PyObject_IsTrue(answer.ptr());
        if (stop < 0) throw py::error_already_set();
        return stop == 0;
    } catch (...) {
        o.failure = std::current_exception();
        return false;
    }
}

template <typename T>
py::array_t<T> copied(const T* values, int64_t count)
{
    py::array_t<T> out(static_cast<py::ssize_t>(count));
    if (count > 0) std::memcpy(out.mutable_data(), values, sizeof(T) * static_cast<size_t>(count));
    return out;
}

// What learnmetric's info holds of a fit, in Python's layout, into `out`.
void single_metric_entries(const fit_result& result, int32_t d, int32_t N, int32_t K, int32_t rank, bool labels,
                           py::dict& out)
{
    const int32_t r = rank < d ? rank : d;
    py::array_t<double> M = matrix_result(d, d), L = matrix_result(r, d), start = matrix_result(d, d);
    const size_t dd = static_cast<size_t>(d) * d;
    if (dd > 0) {
        std::memcpy(M.mutable_data(), result.M, sizeof(double) * dd);
        std::memcpy(start.mutable_data(), result.M0, sizeof(double) * dd);
        std::memcpy(L.mutable_data(), result.L, sizeof(double) * static_cast<size_t>(r) * d);
    }
    out["metric"] = M;
    out["components"] = L;
    out["init_metric"] = start;
    out["start"] = static_cast<int>(result.start);
    if (labels) {
        py::array_t<int64_t> targets({static_cast<py::ssize_t>(N), static_cast<py::ssize_t>(TARGETS_PER_POINT)});
        int64_t* t = targets.mutable_data();
        for (int64_t e = 0; e < int64_t{TARGETS_PER_POINT} * N; ++e) t[e] = static_cast<int64_t>(result.targets[e]) - 1;
        out["targets"] = targets;
    } else {
        out["targets"] = py::none();
    }
    const int32_t items = labels ? N : K;
    py::array_t<bool> held(static_cast<py::ssize_t>(items));
    for (int32_t i = 0; i < items; ++i) held.mutable_data()[i] = result.held[i];
    out["holdout"] = held;
    const int32_t n = result.iteration_count;
    std::vector<double> objective(n + 1), loss(n + 1), step(n), held_error(n + 1);
    std::vector<uint8_t> accepted(n), refreshed(n);
    objective[0] = result.start_objective;
    loss[0] = result.start_loss;
    held_error[0] = result.start_held_out_error;
    for (int32_t i = 0; i < n; ++i) {
        const fit_iteration& it = result.iterations[i];
        objective[i + 1] = it.objective;
        loss[i + 1] = it.loss;
        step[i] = it.step;
        accepted[i] = it.accepted;
        refreshed[i] = it.refreshed;
        held_error[i + 1] = it.held_out_error;
    }
    out["objective"] = copied(objective.data(), n + 1);
    out["loss"] = copied(loss.data(), n + 1);
    out["step"] = copied(step.data(), n);
    out["accepted"] = py::array_t<bool>(copied(accepted.data(), n).attr("astype")("bool"));
    out["refreshed"] = py::array_t<bool>(copied(refreshed.data(), n).attr("astype")("bool"));
    out["holdout_error"] = copied(held_error.data(), n + 1);
    out["iterations"] = n;
    out["stop"] = static_cast<int>(result.stop);
    out["best"] = result.best;
    out["holdout_count"] = result.held_count;
    out["fitted_triplets"] = result.fitted_triplets;
}

// The entries of a fit of several metrics: metrics (K, d, d), each (d, d) block the cluster's M
// in column-major memory as a single metric comes; centres (K, r); clusters (N,) from 0;
// cluster_iterations (K,).
void cluster_entries(const cluster_fit_result& several, int32_t d, int32_t N, py::dict& out)
{
    const int32_t K = several.clusters, r = several.rank;
    const py::ssize_t e = sizeof(double), dd = static_cast<py::ssize_t>(d) * d;
    py::array_t<double> metrics({static_cast<py::ssize_t>(K), static_cast<py::ssize_t>(d), static_cast<py::ssize_t>(d)},
                                {dd * e, e, static_cast<py::ssize_t>(d) * e});
    if (dd > 0) std::memcpy(metrics.mutable_data(), several.metrics, sizeof(double) * static_cast<size_t>(dd * K));
    py::array_t<double> centres({static_cast<py::ssize_t>(K), static_cast<py::ssize_t>(r)});
    if (r > 0) std::memcpy(centres.mutable_data(), several.centres, sizeof(double) * static_cast<size_t>(r) * K);
    py::array_t<int64_t> cluster_of(static_cast<py::ssize_t>(N));
    for (int32_t i = 0; i < N; ++i) cluster_of.mutable_data()[i] = several.cluster_of[i];
    py::array_t<int64_t> iterations(static_cast<py::ssize_t>(K));
    for (int32_t c = 0; c < K; ++c) iterations.mutable_data()[c] = several.iterations[c];
    out["metrics"] = metrics;
    out["centres"] = centres;
    out["clusters"] = cluster_of;
    out["cluster_iterations"] = iterations;
}

// The whole fit of X (N, d) to class numbers (N, from 0) or a general table (K, 3), the other
// None; with clusters > 1 (labels only), one metric per cluster of the points besides the
// single metric. Returns a dict of what learnmetric's info holds, in Python's layout, and the
// clusters' entries (cluster_entries).
py::dict fit(const py::handle& X_in, const py::handle& classes_in, const py::handle& T_in, const py::handle& M0_in,
             int64_t max_iter, int64_t refresh, double holdout, double tolerance, int64_t rank,
             const py::object& callback, int64_t clusters, int64_t cluster_rounds, int64_t objective)
{
    const points_input X = read_points(X_in, 1);
    const int32_t d = X.d, N = X.N;
    const bool labels = !classes_in.is_none();
    if (labels == !T_in.is_none()) raise_value("Fit to labels or to a triplet table, one of them.");
    py::array_t<int32_t, py::array::c_style> classes;
    table_buffer table;
    int32_t K = 0;
    if (labels) {
        const py::array given = py::array::ensure(classes_in);
        if (!given || (given.dtype().kind() != 'i' && given.dtype().kind() != 'u'))
            raise_type("Class numbers must be an integer array.");
        if (given.ndim() != 1 || given.shape(0) != N) raise_value("One class number per point.");
        // Checked as int64, so that no number wraps into range on its way to int32.
        const py::array_t<int64_t, py::array::c_style> wide = in_layout<int64_t, py::array::c_style | py::array::forcecast>(given);
        for (int32_t p = 0; p < N; ++p)
            if (wide.data()[p] < 0 || wide.data()[p] >= N)
                raise_value("Class numbers must be from 0 to the count of points less one.");
        classes = in_layout<int32_t, py::array::c_style | py::array::forcecast>(wide);
        // Classes 0 ... C - 1, C >= 2, each of at least TARGETS_PER_POINT + 1 points: what the fit reads.
        std::vector<int64_t> counts;
        const int32_t* c = classes.data();
        for (int32_t p = 0; p < N; ++p) {
            if (static_cast<size_t>(c[p]) >= counts.size()) counts.resize(static_cast<size_t>(c[p]) + 1, 0);
            ++counts[static_cast<size_t>(c[p])];
        }
        bool enough = counts.size() >= 2;
        for (const int64_t n : counts) enough &= n >= TARGETS_PER_POINT + 1;
        if (!enough) raise_value("The fit needs two classes or more, from 0 on, each of at least 4 points.");
    } else {
        table = read_general_table(T_in, 2, N, 1, &K);
    }
    if (max_iter < 0 || max_iter > INT32_MAX || refresh < 1 || refresh > INT32_MAX || rank < 1)
        raise_value("max_iter, refresh and rank are out of range.");
    if (clusters < 1 || (clusters > 1 && clusters > N))
        raise_value("clusters must be a whole number from 1 to the count of points.");
    if (cluster_rounds < 1 || cluster_rounds > MAX_CLUSTER_ROUNDS)
        raise_value(
            ("cluster_rounds must be a whole number from 1 to " + std::to_string(MAX_CLUSTER_ROUNDS) + ".").c_str());
    if (clusters > 1 && !labels) raise_value("Several metrics are fitted to labels, not to a triplet table.");
    if (!((holdout >= 0.0 && holdout <= 0.2) || holdout == AUTOMATIC_HOLDOUT) || !(tolerance >= 0.0))
        raise_value("holdout or tol is out of range.");
    fit_options options{nullptr,
                        static_cast<int32_t>(rank < INT32_MAX ? rank : INT32_MAX),
                        static_cast<int32_t>(max_iter),
                        static_cast<int32_t>(refresh),
                        holdout,
                        tolerance};
    if (objective < 0 || objective > 2) raise_value("objective is out of range.");
    options.objective = static_cast<fit_objective_kind>(objective);
    py::array_t<double, py::array::f_style> M0;
    if (!M0_in.is_none()) {
        M0 = read_metric(M0_in, 4, d);
        // What the fit takes of a start: finite, symmetric and not zero (the estimator projects
        // it onto the positive semidefinite matrices first).
        const double* m0 = M0.data();
        bool finite = true, symmetric = true, zero = true;
        for (int32_t j = 0; j < d; ++j)
            for (int32_t i = 0; i < d; ++i) {
                const double v = m0[i + static_cast<int64_t>(j) * d];
                finite &= std::isfinite(v);
                symmetric &= v == m0[j + static_cast<int64_t>(i) * d];
                zero &= v == 0.0;
            }
        if (!finite || !symmetric || zero) raise_value("M0 must be a finite, symmetric matrix that is not zero.");
        options.M0 = m0;
    }
    if (labels && int64_t{fitted_point_count(classes.data(), N, holdout)} * TABLE_DOUBLES_PER_POINT > INT32_MAX)
        raise_value("Too many points for one table.");
    // The clusters' fits read a table of every point.
    if (clusters > 1 && int64_t{N} * TABLE_DOUBLES_PER_POINT > INT32_MAX) raise_value("Too many points for one table.");
    python_observer observer{callback, d, nullptr};
    const fit_data data{X.X, d, N, labels ? classes.data() : nullptr, labels ? nullptr : table.data(), K};
    const fit_observer report = callback.is_none() ? nullptr : report_to_python;
    // With one cluster, fit_metric alone, as before there were several.
    cluster_fit_result several;
    fit_result single;
    const bool one = clusters == 1;
    const fit_result& result = one ? single : several.global;
    fit_status status;
    pause_scope pause;
    {
        gil_released unlocked;
        const cluster_options grouping{static_cast<int32_t>(clusters), static_cast<int32_t>(cluster_rounds)};
        status = one ? fit_metric(data, options, report, &observer, single)
                     : fit_cluster_metrics(data, options, grouping, report, &observer, several);
    }
    if (observer.failure) std::rethrow_exception(observer.failure);
    pause.check(status);
    py::dict out;
    out["trouble"] = status == fit_status::non_finite ? static_cast<int>(result.trouble) : 0;
    out["objective_kind"] = static_cast<int>(result.minimised);
    if (status != fit_status::done) return out;
    single_metric_entries(result, d, N, K, options.rank, labels, out);
    if (!one) cluster_entries(several, d, N, out);
    return out;
}

}  // namespace

PYBIND11_MODULE(_core, m)
{
    py::class_<prepared_table>(m, "TripletTable")
        .def(py::init([](const py::handle& T, int64_t n_points, bool block) {
                 if (n_points < 0 || n_points > INT32_MAX) raise_value("n_points must be from 0 to 2^31 - 1.");
                 prepared_table p;
                 p.N = static_cast<int32_t>(n_points);
                 p.block = block;
                 p.values = block ? read_block_table(T, 2, p.N, &p.K) : read_general_table(T, 2, p.N, 0, &p.K);
                 return p;
             }),
             py::arg("T"), py::arg("n_points"), py::kw_only(), py::arg("block") = false)
        .def_property_readonly("n_points", [](const prepared_table& p) { return p.N; })
        .def_property_readonly("block", [](const prepared_table& p) { return p.block; })
        .def("__len__", [](const prepared_table& p) { return p.K; })
        .def("__repr__", [](const prepared_table& p) {
            return std::string("TripletTable(") + std::to_string(p.K) + " rows, " + std::to_string(p.N) + " points" +
                   (p.block ? ", block)" : ")");
        });
    m.doc() = "The C++ core of tripletmex: see the tripletmex package for the documented functions.";
    const auto X = py::arg("X"), T = py::arg("T"), M = py::arg("M");
    m.def("tripletderivloss", &tripletderivloss, X, T, M);
    m.def("tripletderiv", &tripletderiv, X, T, M);
    m.def("tripletloss", &tripletloss, X, T, M);
    m.def("blockderivloss", &blockderivloss, X, T, M);
    m.def("blockloss", &blockloss, X, T, M);
    m.def("euclidloss", &euclidloss, X, T);
    m.def("euclidweightsloss", &euclidweightsloss, X, T);
    m.def("euclidlossslopes", &euclidlossslopes, X, T);
    m.def("colsmallest", &colsmallest, py::arg("A"), py::arg("k"));
    m.def("nearest", &nearest, py::arg("R"), py::arg("Q"), M, py::arg("k"), py::arg("points") = py::none());
    m.def("psd_part", &psd_part, M, py::arg("r"));
    m.def("transform", &transform, X, py::arg("L"));
    m.def("fit", &fit, X, py::arg("classes"), T, py::arg("M0"), py::arg("max_iter"), py::arg("refresh"),
          py::arg("holdout"), py::arg("tol"), py::arg("rank"), py::arg("callback"), py::kw_only(),
          py::arg("clusters") = 1, py::arg("cluster_rounds") = 2, py::arg("objective") = 2);
    m.def("nearest_clusters", &nearest_clusters_of, py::arg("L"), py::arg("centres"), py::arg("Q"));
    m.attr("MAX_CLUSTER_ROUNDS") = MAX_CLUSTER_ROUNDS;
    m.attr("AUTOMATIC_HOLDOUT") = AUTOMATIC_HOLDOUT;
    m.attr("HOLDOUT_LEAST_ITEMS") = HOLDOUT_LEAST_ITEMS;
    m.def("stop_threads", &stop_family_threads, "Joins the threads the core keeps between calls.");
}
