// The two problems over the objectives and the neighbour tables.
#include "problems.h"

#include "objectives.h"
#include "triplet_core.h"

fit_status labelled_fit::objective(const double* M, double* G, double* L, double* f)
{
    return fit_objective(Z_.X, Z_.d, Z_.N, T_, M, f, L, G);
}

fit_status labelled_fit::held_out_figure(const double* M, double* figure)
{
    int32_t errors = 0;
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
    return triplet_objective(Z_, d, N_, T_held_, K_held_, M, &f, figure, nullptr, nullptr);
}
