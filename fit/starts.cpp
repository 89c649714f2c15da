// The default start and the principal start, each sum in the order written here.
#include "starts.h"

#include <cmath>
#include <cstring>

#include "heap_block.h"
#include "objectives.h"
#include "runtime/float_mode.h"
#include "symmetric_eigen.h"
#include "triplet_core.h"

namespace {

// The inverse variances of the features of X (d x N), 0 where a variance is 0 or its inverse
// overflows, as for a constant feature; whether any is positive.
bool inverse_variances(const double* X, int32_t d, int32_t N, double* inverse)
{
    bool any_weight = false;
    for (int32_t i = 0; i < d; ++i) {
        double sum = 0.0;
        for (int32_t q = 0; q < N; ++q) sum += X[static_cast<int64_t>(q) * d + i];
        const double mean = sum / N;
        double squares = 0.0;
        for (int32_t q = 0; q < N; ++q) {
            const double e = X[static_cast<int64_t>(q) * d + i] - mean;
            squares += e * e;
        }
        const double variance = squares / (N - 1);
        const double v = 1.0 / variance;
        // The comparison is false for the NaN that a single point gives (0 / 0), so its weights
        // are 0 as well. Values 0, 2, 4 have squares summing to 8, variance 4 and weight 0.25.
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

fit_status labelled_start_rule::misses(const double* M, int32_t* count)
{
    return leave_one_out_errors(p_, M, TARGETS_PER_POINT, count);
}

// Must run before pair(), which reads the targets written here.
fit_status labelled_start_rule::settle(const double* M)
{
    return block_table(p_, M, nullptr, targets_, T_);
}

int64_t labelled_start_rule::pair_count() const
{
    return static_cast<int64_t>(TARGETS_PER_POINT) * p_.N;
}

// Targets lie in runs of TARGETS_PER_POINT, one run per point, numbered from 1. With 3 per point,
// t = 7 is the second target of column 2.
void labelled_start_rule::pair(int64_t t, int32_t* first, int32_t* second) const
{
    *first = static_cast<int32_t>(t / TARGETS_PER_POINT);
    *second = static_cast<int32_t>(targets_[t] - 1);
}

fit_status triplet_start_rule::misses(const double* M, int32_t* count)
{
    // Both are discarded: only the count of misordered triplets matters to the choice of a start.
    double f, L;
    return triplet_objective(X_, d_, N_, T_, K_, M, &f, &L, nullptr, count);
}

void triplet_start_rule::pair(int64_t t, int32_t* first, int32_t* second) const
{
    *first = static_cast<int32_t>(T_[3 * t] - 1);
    *second = static_cast<int32_t>(T_[3 * t + 1] - 1);
}

fit_status default_start(const double* X, int32_t d, int32_t N, start_rule& rule, double* M0, start_kind* kind)
{
    heap_block block(sizeof(double) * 2 * static_cast<size_t>(d));
    if (!block.ok()) return fit_status::no_memory;
    double* weights = block.as<double>();
    double* standardised = weights + d;
    const defined_float_mode mode;
    const bool any_weight = inverse_variances(X, d, N, standardised);
    for (int32_t i = 0; i < d; ++i) weights[i] = 1.0;
    *kind = start_kind::identity;
    // With every weight 0 the standardised metric would make all distances 0, so the identity
    // stands without a comparison.
    if (any_weight) {
        int32_t euclidean_misses = 0, standardised_misses = 0;
        // M0 doubles as scratch for the two candidates, so it holds a meaningful start only once
        // the function returns done.
        diagonal_matrix(weights, d, M0);
        fit_status status = rule.misses(M0, &euclidean_misses);
        if (status != fit_status::done && status != fit_status::non_finite) return status;
        // Distances that overflow under a start rule it out; the other may still be finite.
        const bool euclidean_finite = status == fit_status::done;
        diagonal_matrix(standardised, d, M0);
        status = rule.misses(M0, &standardised_misses);
        if (status != fit_status::done && status != fit_status::non_finite) return status;
        // A tie keeps the identity: 5 misses against 5 change nothing, 4 against 5 switch. If both
        // candidates overflow, the identity also stays and settle has the last word on it.
        if (status == fit_status::done && (!euclidean_finite || standardised_misses < euclidean_misses)) {
            std::memcpy(weights, standardised, sizeof(double) * d);
            *kind = start_kind::standardised;
        }
    }
    // M0 may still hold the rejected candidate, and the rule's pairs can depend on the metric, so
    // the chosen one is written back before settling.
    diagonal_matrix(weights, d, M0);
    const fit_status status = rule.settle(M0);
    if (status != fit_status::done) return status;
    double total = 0.0;
    const int64_t pairs = rule.pair_count();
    for (int64_t t = 0; t < pairs; ++t) {
        int32_t a, b;
        rule.pair(t, &a, &b);
        const double* xa = X + static_cast<int64_t>(a) * d;
        const double* xb = X + static_cast<int64_t>(b) * d;
        double D = 0.0;
        for (int32_t i = 0; i < d; ++i) {
            const double e = xa[i] - xb[i];
            D += weights[i] * (e * e);
        }
        total += D;
    }
    const double mean_distance = total / static_cast<double>(pairs);
    // No pairs gives 0 / 0, which fails this test and leaves the weights alone. Otherwise a mean
    // of 4 turns a weight of 1 into 0.25; one common factor keeps the order of distances, rounding
    // aside, so the settled pairs still fit.
    if (mean_distance > 0.0 && std::isfinite(mean_distance))
        for (int32_t i = 0; i < d; ++i) weights[i] = weights[i] / mean_distance;
    diagonal_matrix(weights, d, M0);
    return fit_status::done;
}

fit_status principal_start(fit_problem& problem, const double* Z, int32_t N, int32_t r, double* Mz)
{
    const int32_t d = problem.d;
    const size_t dd = static_cast<size_t>(d) * d;
    heap_block block(sizeof(double) * (2 * dd + 2 * static_cast<size_t>(d)));
    if (!block.ok()) return fit_status::no_memory;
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
    for (int64_t q = 0; q < N; ++q) {
        for (int32_t i = 0; i < d; ++i) e[i] = Z[q * d + i] - mean[i];
        // The scatter is not divided by a count: that would scale the eigenvalues alike and leave
        // the axes and their order as they are.
        for (int32_t j = 0; j < d; ++j)
            for (int32_t i = j; i < d; ++i) C[i + j * d] += e[i] * e[j];
    }
    // symmetric_eigen averages the two triangles, so an upper one left at zero would halve every
    // off-diagonal entry.
    for (int32_t j = 0; j < d; ++j)
        for (int32_t i = j + 1; i < d; ++i) C[j + i * d] = C[i + j * d];
    // The means are subtracted by now, so e is free to receive the eigenvalues, which are not read
    // again; only their ascending order matters.
    fit_status status = symmetric_eigen(C, d, e, V);
    if (status != fit_status::done) return status;
    std::memset(Mz, 0, sizeof(double) * dd);
    // The largest eigenvalues come last: d = 5 and r = 2 take columns 3 and 4. Each axis enters
    // with weight 1 whatever its eigenvalue, so Mz is the projector onto their span. An r above d
    // would index before V.
    for (int32_t k = d - r; k < d; ++k) {
        const double* v = V + static_cast<size_t>(k) * d;
        for (int32_t j = 0; j < d; ++j)
            for (int32_t i = j; i < d; ++i) Mz[i + j * d] += v[i] * v[j];
    }
    for (int32_t j = 0; j < d; ++j)
        for (int32_t i = j + 1; i < d; ++i) Mz[j + i * d] = Mz[i + j * d];
    double mean_distance;
    status = problem.mean_target_distance(Mz, &mean_distance);
    if (status != fit_status::done) return status;
    // Distances are linear in Mz, so dividing by their mean brings it to 1, and a positive divisor
    // keeps Mz semidefinite and of the same rank.
    if (mean_distance > 0.0 && std::isfinite(mean_distance))
        for (size_t x = 0; x < dd; ++x) Mz[x] = Mz[x] / mean_distance;
    return fit_status::done;
}
