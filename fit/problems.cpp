// The three problems over the objectives and the neighbour tables.
#include "problems.h"

#include <cmath>
#include <cstdint>

#include "fit_memory.h"
#include "heap_block.h"
#include "neighbour_search.h"
#include "objectives.h"
#include "runtime/float_mode.h"
#include "triplet_core.h"

// Adapts three kinds of training data to one solver interface: each objective evaluates f, L and G
// on the tables its object currently holds, and refresh rewrites those tables in place under a new
// M. Values of f from before and after a refresh therefore belong to different tables, so the
// solver must evaluate again before comparing.
fit_status fit_problem::mean_target_distance(const double* M, double* mean)
{
    double f, L;
    const fit_status status = objective(M, nullptr, &L, &f);
    if (status != fit_status::done) return status;
    if (!std::isfinite(f)) return fit_status::non_finite;
    // f - L is the sum of target distances over K * IMPOSTORS_PER_TARGET; with 30N triplets, 3N
    // target pairs and ten impostors each, that is a tenth of their mean.
    const defined_float_mode mode;
    *mean = (f - L) * IMPOSTORS_PER_TARGET;
    return fit_status::done;
}

fit_status labelled_fit::objective(const double* M, double* G, double* L, double* f)
{
    return fit_objective(Z_.X, Z_.d, Z_.N, T_, M, f, L, G);
}

fit_status labelled_fit::held_out_figure(const double* M, double* figure)
{
    int32_t errors = 0;
    // held_ is dereferenced unchecked, so callers must ask holds_out() first.
    const fit_status status = held_out_errors(Z_, *held_, M, TARGETS_PER_POINT, &errors);
    *figure = errors;
    return status;
}

fit_status labelled_fit::refresh(const double* M)
{
    return block_table(Z_, M, targets_, nullptr, T_);
}

fit_status triplet_fit::objective(const double* M, double* G, double* L, double* f)
{
    return triplet_objective(Z_, d, N_, T_, K_, M, f, L, G, nullptr);
}

fit_status triplet_fit::held_out_figure(const double* M, double* figure)
{
    double f;
    // The mean hinge loss lands in figure through the L argument; f is discarded and no gradient
    // is requested.
    return triplet_objective(Z_, d, N_, T_held_, K_held_, M, &f, figure, nullptr, nullptr);
}

neighbourhood_fit::~neighbourhood_fit()
{
    fit_free(neighbours_);
}

fit_status neighbourhood_fit::objective(const double* M, double* G, double* L, double* f)
{
    // Only the first call searches; later calls keep the same lists, even as M changes, until
    // refresh.
    if (neighbours_ == nullptr) {
        const fit_status status = refresh(M);
        if (status != fit_status::done) return status;
    }
    return neighbourhood_objective(Z_.X, d, Z_.N, Z_.class_of, neighbours_, k_, M, f, L, G);
}

fit_status neighbourhood_fit::refresh(const double* M)
{
    const uint64_t entries = static_cast<uint64_t>(Z_.N) * static_cast<uint64_t>(k_);
    // The - 1 leaves room for the extra byte, which keeps both requests nonzero when entries is 0.
    if (entries > SIZE_MAX / sizeof(double) - 1) return fit_status::no_memory;
    if (neighbours_ == nullptr) {
        neighbours_ = static_cast<int32_t*>(fit_allocate(static_cast<size_t>(entries) * sizeof(int32_t) + 1));
        if (neighbours_ == nullptr) return fit_status::no_memory;
    }
    // The search's distances: scratch of this refresh alone.
    heap_block distances(static_cast<size_t>(entries) * sizeof(double) + 1);
    if (!distances.ok()) return fit_status::no_memory;
    const neighbour_search s{Z_.X, Z_.N, Z_.X, Z_.N, d, M, nullptr, true};
    const fit_status status = find_neighbours(s, {k_, neighbours_, distances.as<double>()}, {0, nullptr, nullptr});
    if (status != fit_status::done) {
        // Lists of a search that did not finish mean nothing: the next objective searches again.
        fit_free(neighbours_);
        neighbours_ = nullptr;
    }
    return status;
}
