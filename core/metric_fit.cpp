// The fit: block tables from the neighbour search, the default start, and the solver's
// iterations, each sum in the order written here.
#include "metric_fit.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "fit_objective.h"
#include "runtime/float_mode.h"
#include "symmetric_eigen.h"
#include "triplet_core.h"

namespace {

// Heap blocks for the lists of a search, freed on every path.
struct heap_block {
    void* p;
    // At least one byte is requested, because malloc(0) may return null and a null p is what
    // callers take as a failed allocation. The contents are not initialised.
    explicit heap_block(size_t bytes) : p(std::malloc(bytes > 0 ? bytes : 1)) {}
    ~heap_block() { std::free(p); }
    // A copy would free the same block a second time, so the block has exactly one owner.
    heap_block(const heap_block&) = delete;
    heap_block& operator=(const heap_block&) = delete;
    template <typename T>
    T* as() const { return static_cast<T*>(p); }
};

double frobenius_norm(const double* A, int32_t d)
{
    // The sum runs over the full matrix, so each off-diagonal pair counts twice. The squares are
    // not rescaled: very large entries overflow to infinity.
    double sum = 0.0;
    for (int64_t e = 0; e < int64_t{d} * d; ++e) sum += A[e] * A[e];
    return std::sqrt(sum);
}

double frobenius_distance(const double* A, const double* B, int32_t d)
{
    double sum = 0.0;
    for (int64_t e = 0; e < int64_t{d} * d; ++e) {
        const double x = A[e] - B[e];
        sum += x * x;
    }
    return std::sqrt(sum);
}

// The inverse variances of the features of X (d x N), 0 where a variance is 0 or its inverse
// overflows, as for a constant feature; whether any is positive.
bool inverse_variances(const double* X, int32_t d, int32_t N, double* inverse)
{
    bool any_weight = false;
    for (int32_t i = 0; i < d; ++i) {
        double sum = 0.0;
        // The mean comes from a first pass and the squared deviations from a second. Values 1 and
        // 3 give mean 2, squares 2, variance 2 / (2 - 1) = 2 and weight 0.5.
        for (int32_t q = 0; q < N; ++q) sum += X[static_cast<int64_t>(q) * d + i];
        const double mean = sum / N;
        double squares = 0.0;
        for (int32_t q = 0; q < N; ++q) {
            const double e = X[static_cast<int64_t>(q) * d + i] - mean;
            squares += e * e;
        }
        const double variance = squares / (N - 1);
        const double v = 1.0 / variance;
        // A NaN variance fails the comparison and gives 0 as well. The weight is thus finite and
        // non-negative whatever the data.
        inverse[i] = variance > 0.0 && std::isfinite(v) ? v : 0.0;
        any_weight = any_weight || inverse[i] > 0.0;
    }
    return any_weight;
}

void diagonal_matrix(const double* diagonal, int32_t d, double* M)
{
    std::memset(M, 0, sizeof(double) * d * d);
    for (int32_t i = 0; i < d; ++i) M[i + i * d] = diagonal[i];
}

}  // namespace

search_status block_table(const labelled_points& p, const double* M, const double* given_targets, double* targets,
                          double* T)
{
    const int32_t N = p.N;
    // With given targets the same-class list has length 0 and only the impostors are searched, so
    // a refresh keeps its targets fixed.
    const int32_t k_same = given_targets != nullptr ? 0 : TARGETS_PER_POINT;
    const size_t entries = static_cast<size_t>(N) * (k_same + IMPOSTORS_PER_TARGET);
    heap_block index(entries * sizeof(int32_t)), distance(entries * sizeof(double));
    if (index.p == nullptr || distance.p == nullptr) return search_status::no_memory;
    int32_t* same_index = index.as<int32_t>();
    // Both lists share one allocation: the first N * k_same entries belong to targets, the rest to
    // impostors. The distances are split the same way, and entries counts both parts.
    int32_t* other_index = same_index + static_cast<size_t>(N) * k_same;
    double* same_distance = distance.as<double>();
    double* other_distance = same_distance + static_cast<size_t>(N) * k_same;
    const neighbour_search s{p.X, N, p.X, N, p.d, M, p.class_of, true};
    const search_status status = find_neighbours(s, {k_same, same_index, same_distance},
                                                 {IMPOSTORS_PER_TARGET, other_index, other_distance});
    if (status != search_status::done) return status;
    for (int32_t q = 0; q < N; ++q) {
        double t[TARGETS_PER_POINT];
        for (int32_t a = 0; a < TARGETS_PER_POINT; ++a) {
            // The search gives indices from 0, while tables hold point numbers from 1 as doubles.
            // Given targets are already numbers from 1 and are taken unchanged.
            t[a] = given_targets != nullptr ? given_targets[q * TARGETS_PER_POINT + a]
                                            : same_index[q * TARGETS_PER_POINT + a] + 1.0;
            if (targets != nullptr) targets[q * TARGETS_PER_POINT + a] = t[a];
        }
        const int32_t* found = other_index + static_cast<int64_t>(q) * IMPOSTORS_PER_TARGET;
        // m is the length of the found part of the list, which ends at the first negative index.
        // It must be at least 1, since it is the modulus below.
        int32_t m = 0;
        while (m < IMPOSTORS_PER_TARGET && found[m] >= 0) ++m;
        double* column = T + static_cast<int64_t>(q) * TABLE_DOUBLES_PER_POINT;
        for (int32_t a = 0; a < TARGETS_PER_POINT; ++a)
            for (int32_t b = 0; b < IMPOSTORS_PER_TARGET; ++b, column += 3) {
                // The triplets of a point go target by target, with the impostors running fastest:
                // fit_objective relies on this block layout and does not look for equal pairs.
                column[0] = q + 1.0;
                column[1] = t[a];
                // A short list is repeated in a cycle to fill the block. With m = 4 and ten
                // impostors per target, the positions used are 0 1 2 3 0 1 2 3 0 1, so the earlier
                // ones weigh more.
                column[2] = found[b % m] + 1.0;
            }
    }
    return search_status::done;
}

int32_t vote_of_neighbours(const int32_t* classes, int32_t k)
{
    // Each rank's class is counted over the whole list, and only strictly greater support replaces
    // the best. A tie therefore goes to the class that appears first: classes 1 2 2 1 give 1, and
    // 3 1 2 gives 3. k must be at least 1, as classes[0] is read at once.
    int32_t best = classes[0], best_support = 0;
    for (int32_t rank = 0; rank < k; ++rank) {
        int32_t support = 0;
        for (int32_t other = 0; other < k; ++other) support += classes[other] == classes[rank];
        if (support > best_support) {
            best = classes[rank];
            best_support = support;
        }
    }
    return best;
}

namespace {

// How many of the query points (d x n, with their classes) the vote of their k nearest
// reference points gives another class; leave_own_out when the queries are the references.
search_status vote_errors(const labelled_points& reference, const double* Q, int32_t n, const int32_t* class_of,
                          const double* M, int32_t k, bool leave_own_out, int32_t* errors)
{
    const size_t entries = static_cast<size_t>(n) * k;
    // votes holds the classes of one query's neighbours and is refilled for each query.
    heap_block index(entries * sizeof(int32_t)), distance(entries * sizeof(double)), votes(k * sizeof(int32_t));
    if (index.p == nullptr || distance.p == nullptr || votes.p == nullptr) return search_status::no_memory;
    // No classes are passed and the second list is empty: neighbours are ranked regardless of
    // class, and their classes are looked up afterwards.
    const neighbour_search s{reference.X, reference.N, Q, n, reference.d, M, nullptr, leave_own_out};
    const search_status status = find_neighbours(s, {k, index.as<int32_t>(), distance.as<double>()}, {0, nullptr, nullptr});
    if (status != search_status::done) return status;
    *errors = 0;
    for (int32_t q = 0; q < n; ++q) {
        // The indices are used without a test for an unfilled entry, so the reference set must
        // supply k neighbours for each query, not counting the query itself when it is left out.
        for (int32_t a = 0; a < k; ++a) votes.as<int32_t>()[a] = reference.class_of[index.as<int32_t>()[q * k + a]];
        *errors += vote_of_neighbours(votes.as<int32_t>(), k) != class_of[q];
    }
    return search_status::done;
}

}  // namespace

search_status leave_one_out_errors(const labelled_points& p, const double* M, int32_t k, int32_t* errors)
{
    return vote_errors(p, p.X, p.N, p.class_of, M, k, true, errors);
}

search_status held_out_errors(const labelled_points& fitted, const held_out_points& held, const double* M, int32_t k,
                              int32_t* errors)
{
    // The queries are not among the references, so none is left out. Both sets must be in the
    // coordinates M belongs to.
    return vote_errors(fitted, held.X, held.N, held.class_of, M, k, false, errors);
}

search_status default_start(const labelled_points& p, double* M0, start_kind* kind, double* targets, double* T)
{
    const int32_t d = p.d, N = p.N;
    // One block holds weights, standardised and M in that order; for d = 3 that is 3 + 3 + 9 = 15
    // doubles.
    heap_block block(sizeof(double) * (2 * static_cast<size_t>(d) + static_cast<size_t>(d) * d));
    if (block.p == nullptr) return search_status::no_memory;
    double* weights = block.as<double>();
    double* standardised = weights + d;
    double* M = standardised + d;
    const bool any_weight = inverse_variances(p.X, d, N, standardised);
    for (int32_t i = 0; i < d; ++i) weights[i] = 1.0;
    *kind = start_kind::identity;
    // Without a single positive weight the standardised metric would be the zero matrix, under
    // which all distances are equal, so the identity is kept without a comparison.
    if (any_weight) {
        int32_t euclidean_errors = 0, standardised_errors = 0;
        diagonal_matrix(weights, d, M);
        search_status status = leave_one_out_errors(p, M, TARGETS_PER_POINT, &euclidean_errors);
        if (status == search_status::no_memory) return status;
        // Distances that overflow under a start rule it out; the other may still be finite.
        const bool euclidean_finite = status == search_status::done;
        diagonal_matrix(standardised, d, M);
        status = leave_one_out_errors(p, M, TARGETS_PER_POINT, &standardised_errors);
        if (status == search_status::no_memory) return status;
        // The comparison is strict, so equal error counts keep the identity. The standardised
        // count is read only after its search succeeded.
        if (status == search_status::done && (!euclidean_finite || standardised_errors < euclidean_errors)) {
            std::memcpy(weights, standardised, sizeof(double) * d);
            *kind = start_kind::standardised;
        }
    }
    // M still holds the last metric tried, so it is rebuilt from the chosen weights. The targets
    // found here also suit the rescaled M0, because a common positive factor does not change the
    // order of distances.
    diagonal_matrix(weights, d, M);
    const search_status status = block_table(p, M, nullptr, targets, T);
    if (status != search_status::done) return status;
    // The mean over points and targets of sum_i w_i (x_p,i - x_j,i)^2.
    double total = 0.0;
    for (int32_t q = 0; q < N; ++q)
        for (int32_t a = 0; a < TARGETS_PER_POINT; ++a) {
            const double* xp = p.X + static_cast<int64_t>(q) * d;
            // Targets are read back here, so this function needs a real targets array although
            // block_table accepts null.
            const double* xj = p.X + static_cast<int64_t>(targets[q * TARGETS_PER_POINT + a] - 1) * d;
            double D = 0.0;
            for (int32_t i = 0; i < d; ++i) {
                const double e = xp[i] - xj[i];
                D += weights[i] * (e * e);
            }
            total += D;
        }
    const double mean_distance = total / (static_cast<double>(TARGETS_PER_POINT) * N);
    // After the division the mean target distance is 1: a mean of 4 turns unit weights into 0.25.
    // If all targets coincide with their points, or the sum overflows, the weights stay as they
    // are.
    if (mean_distance > 0.0 && std::isfinite(mean_distance))
        for (int32_t i = 0; i < d; ++i) weights[i] = weights[i] / mean_distance;
    diagonal_matrix(weights, d, M0);
    return search_status::done;
}

void solver_scaling(const double* M0, int32_t d, double* s)
{
    for (int32_t i = 0; i < d; ++i) {
        // With z = s x the start has a unit diagonal in solver coordinates: an entry 4 gives s = 2
        // and 4 / (2 * 2) = 1. A zero diagonal entry takes s = 1, so that scale_metric never
        // divides by it. The diagonal must not be negative.
        const double r = std::sqrt(M0[i + i * d]);
        s[i] = r == 0.0 ? 1.0 : r;
    }
}

void scale_points(const double* X, int32_t d, int32_t N, const double* s, double* Z)
{
    for (int64_t q = 0; q < N; ++q)
        for (int32_t i = 0; i < d; ++i) Z[q * d + i] = X[q * d + i] * s[i];
}

void scale_metric(const double* M, int32_t d, const double* s, bool into_solver, double* out)
{
    for (int32_t j = 0; j < d; ++j)
        for (int32_t i = 0; i < d; ++i) {
            // Since z_i = s_i x_i, dividing M_ij by s_i s_j leaves every distance unchanged up to
            // rounding, and multiplying undoes it. The product is the same for (i, j) and (j, i),
            // so an exactly symmetric M stays so.
            const double ss = s[i] * s[j];
            out[i + j * d] = into_solver ? M[i + j * d] / ss : M[i + j * d] * ss;
        }
}

search_status triplet_default_start(const double* X, int32_t d, int32_t N, const double* T, int32_t K, double* M0,
                                    start_kind* kind)
{
    heap_block block(sizeof(double) * 2 * static_cast<size_t>(d));
    if (block.p == nullptr) return search_status::no_memory;
    double* weights = block.as<double>();
    double* standardised = weights + d;
    const defined_float_mode mode;
    // The test on N comes first because the variance divides by N - 1. For a single point
    // standardised is left unwritten, and it is not read either.
    const bool any_weight = N > 1 && inverse_variances(X, d, N, standardised);
    for (int32_t i = 0; i < d; ++i) weights[i] = 1.0;
    *kind = start_kind::identity;
    if (any_weight) {
        int32_t euclidean_wrong = 0, standardised_wrong = 0;
        double f, L;
        // M0 serves as the working matrix for both trials, so after an early return it holds a
        // trial metric and not a start.
        diagonal_matrix(weights, d, M0);
        search_status status = triplet_objective(X, d, N, T, K, M0, &f, &L, nullptr, &euclidean_wrong);
        if (status != search_status::done) return status;
        diagonal_matrix(standardised, d, M0);
        status = triplet_objective(X, d, N, T, K, M0, &f, &L, nullptr, &standardised_wrong);
        if (status != search_status::done) return status;
        // Starts are judged by their misordered triplets, and a tie keeps the identity.
        if (standardised_wrong < euclidean_wrong) {
            std::memcpy(weights, standardised, sizeof(double) * d);
            *kind = start_kind::standardised;
        }
    }
    // The mean over the triplets, in table order, of sum_i w_i (x_a,i - x_j,i)^2.
    double total = 0.0;
    for (int64_t t = 0; t < K; ++t) {
        // A pair named by several triplets counts once for each of them, as it does in the
        // objective.
        const double* xa = X + static_cast<int64_t>(T[3 * t] - 1) * d;
        const double* xj = X + static_cast<int64_t>(T[3 * t + 1] - 1) * d;
        double D = 0.0;
        for (int32_t i = 0; i < d; ++i) {
            const double e = xa[i] - xj[i];
            D += weights[i] * (e * e);
        }
        total += D;
    }
    const double mean = total / K;
    // With K = 0 the mean is 0/0, a NaN, which fails this test and leaves the weights unscaled.
    if (mean > 0.0 && std::isfinite(mean))
        for (int32_t i = 0; i < d; ++i) weights[i] = weights[i] / mean;
    diagonal_matrix(weights, d, M0);
    return search_status::done;
}

search_status labelled_fit::objective(const double* M, double* G, double* L, double* f)
{
    // The outputs are G, L, f here but f, L, G in fit_objective. All are double pointers, so the
    // compiler would not notice a swap.
    return fit_objective(Z_.X, Z_.d, Z_.N, T_, M, f, L, G);
}

search_status labelled_fit::held_out_figure(const double* M, double* figure)
{
    int32_t errors = 0;
    // The figure is a count of wrongly classified held-out points, found with the fitted points as
    // references. It means something only when the returned status is done.
    const search_status status = held_out_errors(Z_, *held_, M, TARGETS_PER_POINT, &errors);
    *figure = errors;
    return status;
}

search_status labelled_fit::refresh(const double* M)
{
    // The stored targets go in as given, so only the impostors change. T_ is overwritten, and
    // objective values from before and after are not comparable.
    return block_table(Z_, M, targets_, nullptr, T_);
}

search_status triplet_fit::objective(const double* M, double* G, double* L, double* f)
{
    return triplet_objective(Z_, d, N_, T_, K_, M, f, L, G, nullptr);
}

search_status triplet_fit::held_out_figure(const double* M, double* figure)
{
    double f;
    // The figure is the hinge part alone; the pull on the targets goes into the local f and is
    // dropped. The held-out triplets number the same points Z_ as the fitted ones.
    return triplet_objective(Z_, d, N_, T_held_, K_held_, M, &f, figure, nullptr, nullptr);
}

search_status start_fit(fit_problem& problem, fit_state& state)
{
    const defined_float_mode mode;
    const search_status status = problem.objective(state.Mz, state.G, &state.loss, &state.objective);
    if (status != search_status::done) return status;
    // Distances that overflow at the start leave nothing to descend on.
    if (!std::isfinite(state.objective)) return search_status::non_finite;
    // The gradient is tested as well, since its products can overflow where the objective is still
    // finite.
    for (int64_t e = 0; e < int64_t{problem.d} * problem.d; ++e)
        if (!std::isfinite(state.G[e])) return search_status::non_finite;
    state.iterations = 0;
    state.changed = false;
    const double g = frobenius_norm(state.G, problem.d);
    // A start where the gradient vanishes is stationary: every step would leave it there.
    state.converged = g == 0.0;
    // The first move, before projection, is a tenth of the metric's own norm: with norms 2 for Mz
    // and 4 for G the step is 0.05 and the move 0.2. The stationary case is split off to avoid
    // dividing by zero.
    state.step = state.converged ? 0.0 : 0.1 * frobenius_norm(state.Mz, problem.d) / g;
    return search_status::done;
}

search_status principal_start(fit_problem& problem, const double* Z, int32_t N, int32_t r, double* Mz)
{
    const int32_t d = problem.d;
    const size_t dd = static_cast<size_t>(d) * d;
    heap_block block(sizeof(double) * (2 * dd + 2 * static_cast<size_t>(d)));
    if (block.p == nullptr) return search_status::no_memory;
    double* C = block.as<double>();
    double* V = C + dd;
    double* mean = V + dd;
    double* e = mean + d;
    const defined_float_mode mode;
    for (int32_t i = 0; i < d; ++i) mean[i] = 0.0;
    for (int64_t q = 0; q < N; ++q)
        for (int32_t i = 0; i < d; ++i) mean[i] += Z[q * d + i];
    for (int32_t i = 0; i < d; ++i) mean[i] = mean[i] / N;
    std::memset(C, 0, sizeof(double) * dd);
    // C is the scatter about the mean, left undivided because a common factor does not change
    // eigenvectors. Only the lower triangle is summed and then mirrored, which makes C exactly
    // symmetric.
    for (int64_t q = 0; q < N; ++q) {
        for (int32_t i = 0; i < d; ++i) e[i] = Z[q * d + i] - mean[i];
        for (int32_t j = 0; j < d; ++j)
            for (int32_t i = j; i < d; ++i) C[i + j * d] += e[i] * e[j];
    }
    for (int32_t j = 0; j < d; ++j)
        for (int32_t i = j + 1; i < d; ++i) C[j + i * d] = C[i + j * d];
    if (symmetric_eigen(C, d, e, V) != family_status::done) return search_status::no_memory;
    std::memset(Mz, 0, sizeof(double) * dd);
    // Mz becomes the sum of v v' over the last r columns of V, a projector of rank r that gives
    // each kept direction the same weight. For d = 5 and r = 2 these are columns 3 and 4; r must
    // not exceed d.
    for (int32_t k = d - r; k < d; ++k) {
        const double* v = V + static_cast<size_t>(k) * d;
        for (int32_t j = 0; j < d; ++j)
            for (int32_t i = j; i < d; ++i) Mz[i + j * d] += v[i] * v[j];
    }
    for (int32_t j = 0; j < d; ++j)
        for (int32_t i = j + 1; i < d; ++i) Mz[j + i * d] = Mz[i + j * d];
    double f, L;
    const search_status status = problem.objective(Mz, nullptr, &L, &f);
    if (status != search_status::done) return status;
    // f - L is the pull, the mean target distance over IMPOSTORS_PER_TARGET.
    if (!std::isfinite(f)) return search_status::non_finite;
    // If f - L is 0.2 with ten impostors per target, the mean distance is 2 and Mz is halved,
    // which brings the mean to 1.
    const double mean_distance = (f - L) * IMPOSTORS_PER_TARGET;
    if (mean_distance > 0.0 && std::isfinite(mean_distance))
        for (size_t x = 0; x < dd; ++x) Mz[x] = Mz[x] / mean_distance;
    return search_status::done;
}

search_status begin_fit(fit_problem& problem, const double* X, int32_t N, double* Z, int32_t principal_rank,
                        double* M0, double* s, fit_state& state)
{
    const int32_t d = problem.d;
    // The order matters: the scaling comes from M0, and Z must be filled before the problem's
    // objective is evaluated on it.
    solver_scaling(M0, d, s);
    scale_points(X, d, N, s, Z);
    scale_metric(M0, d, s, true, state.Mz);
    if (principal_rank > 0) {
        const search_status status = principal_start(problem, Z, N, principal_rank, state.Mz);
        if (status != search_status::done) return status;
        // M0 is replaced by the start actually used, taken back to the coordinates of X. s keeps
        // the scaling of the former M0, which Z and Mz still depend on.
        scale_metric(state.Mz, d, s, false, M0);
    }
    return start_fit(problem, state);
}

search_status run_fit(fit_problem& problem, fit_state& state, const fit_settings& settings, int32_t count,
                      fit_record* records, int32_t* ran)
{
    const int32_t d = problem.d;
    const size_t dd = static_cast<size_t>(d) * d;
    // The candidate C and its gradient are kept apart from the state, so a rejected step leaves
    // the current point and gradient intact.
    heap_block block(sizeof(double) * 2 * dd);
    if (block.p == nullptr) return search_status::no_memory;
    double* C = block.as<double>();
    double* G_C = C + dd;
    *ran = 0;
    const defined_float_mode mode;
    // A negative or NaN best figure means that none has been measured yet. A later call that
    // continues the same state skips this block and keeps its best metric.
    if (problem.holds_out() && !(state.best_held_out >= 0.0)) {
        const search_status status = problem.held_out_figure(state.Mz, &state.best_held_out);
        if (status != search_status::done) return status;
        // A figure that is not a number (distances that overflow) is beaten by any other.
        if (std::isnan(state.best_held_out)) state.best_held_out = HUGE_VAL;
        std::memcpy(state.best_Mz, state.Mz, sizeof(double) * dd);
        state.best_iteration = state.iterations;
        state.start_held_out = state.best_held_out;
    }
    // count limits this call and the size of records, while max_iterations limits the state's
    // total over all calls.
    while (*ran < count && !state.converged && state.iterations < settings.max_iterations) {
        // One projected gradient step: a move against the gradient, then projection in place to a
        // positive semidefinite matrix of limited rank.
        for (size_t e = 0; e < dd; ++e) C[e] = state.Mz[e] - state.step * state.G[e];
        if (project_psd_rank(C, d, settings.rank, C) != family_status::done) return search_status::no_memory;
        double L_C, f_C;
        search_status status = problem.objective(C, G_C, &L_C, &f_C);
        if (status != search_status::done) return status;
        fit_record& r = records[*ran];
        r.step = state.step;
        // A NaN objective compares false, so a candidate whose distances overflow is rejected and
        // the step shrinks.
        r.accepted = f_C < state.objective;
        // This must come before C is copied into Mz, which would make the distance zero. Rejected
        // candidates count too: once steps are too small to move the metric, the fit ends.
        state.converged = frobenius_distance(C, state.Mz, d) <= settings.tolerance * frobenius_norm(state.Mz, d);
        if (r.accepted) {
            std::memcpy(state.Mz, C, sizeof(double) * dd);
            std::memcpy(state.G, G_C, sizeof(double) * dd);
            state.objective = f_C;
            state.loss = L_C;
            // Growth is slow and shrinking fast: a step of 1 becomes 1.2 or 0.5, and four
            // acceptances (1.2^4 = 2.07) make up for one halving. After a rejection the next
            // candidate uses the same gradient with the shorter step.
            state.step = 1.2 * state.step;
            state.changed = true;
        } else {
            state.step = state.step / 2.0;
        }
        ++state.iterations;
        // -1 marks an iteration without a held-out figure; a rejected step has none because the
        // metric did not move.
        r.held_out = -1.0;
        if (problem.holds_out() && r.accepted) {
            status = problem.held_out_figure(state.Mz, &r.held_out);
            if (status != search_status::done) return status;
            // Only a strictly lower figure replaces the best, so among equal ones the earliest
            // iteration is kept.
            if (r.held_out < state.best_held_out) {
                state.best_held_out = r.held_out;
                state.best_iteration = state.iterations;
                std::memcpy(state.best_Mz, state.Mz, sizeof(double) * dd);
            }
        }
        // Without an accepted step since the last refresh the search would give the same table. A
        // multiple that is passed over is not made up: with refresh = 5, one skipped at iteration
        // 10 waits until 15.
        r.refreshed = problem.refreshes() && !state.converged && state.changed &&
                      state.iterations % settings.refresh == 0;
        if (r.refreshed) {
            status = problem.refresh(state.Mz);
            if (status != search_status::done) return status;
            // The new table defines a different function, so objective and gradient are evaluated
            // again at the same Mz; otherwise the next acceptance test would compare values of two
            // tables. The objective can rise here, and the step is kept.
            status = problem.objective(state.Mz, state.G, &state.loss, &state.objective);
            if (status != search_status::done) return status;
            state.changed = false;
        }
        // These are taken after a refresh, so the record of a refreshed iteration shows the values
        // on the new table.
        r.objective = state.objective;
        r.loss = state.loss;
        ++*ran;
    }
    return search_status::done;
}
