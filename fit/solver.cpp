// The projected-gradient solver, each sum in the order written here.
#include "solver.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "runtime/float_mode.h"
#include "starts.h"
#include "symmetric_eigen.h"

namespace {

// sqrt(sum of x_e^2) over the d x d entries of A - B (B null: of A), in storage order. Where
// that sum overflows or underflows although an entry is not 0, the entries are first divided by
// the largest magnitude, and the norm is that times the square root of their sum.
double frobenius_of(const double* A, const double* B, int32_t d)
{
    const int64_t n = int64_t{d} * d;
    double sum = 0.0;
    for (int64_t e = 0; e < n; ++e) {
        const double x = B != nullptr ? A[e] - B[e] : A[e];
        sum += x * x;
    }
    if (sum >= DBL_MIN && sum <= DBL_MAX) return std::sqrt(sum);
    double largest = 0.0;
    for (int64_t e = 0; e < n; ++e) largest = std::fmax(largest, std::fabs(B != nullptr ? A[e] - B[e] : A[e]));
    if (largest == 0.0 || !std::isfinite(largest)) return std::sqrt(sum);
    double scaled = 0.0;
    for (int64_t e = 0; e < n; ++e) {
        const double x = (B != nullptr ? A[e] - B[e] : A[e]) / largest;
        scaled += x * x;
    }
    return largest * std::sqrt(scaled);
}

double frobenius_norm(const double* A, int32_t d)
{
    return frobenius_of(A, nullptr, d);
}

double frobenius_distance(const double* A, const double* B, int32_t d)
{
    return frobenius_of(A, B, d);
}

}  // namespace

void solver_scaling(const double* M0, int32_t d, double* s)
{
    for (int32_t i = 0; i < d; ++i) {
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
            const double ss = s[i] * s[j];
            out[i + j * d] = into_solver ? M[i + j * d] / ss : M[i + j * d] * ss;
        }
}

fit_status start_fit(fit_problem& problem, fit_state& state)
{
    const defined_float_mode mode;
    const fit_status status = problem.objective(state.Mz, state.G, &state.loss, &state.objective);
    if (status != fit_status::done) return status;
    // Distances that overflow at the start leave nothing to descend on.
    if (!std::isfinite(state.objective)) return fit_status::non_finite;
    for (int64_t e = 0; e < int64_t{problem.d} * problem.d; ++e)
        if (!std::isfinite(state.G[e])) return fit_status::non_finite;
    state.iterations = 0;
    state.changed = false;
    const double g = frobenius_norm(state.G, problem.d);
    // A start where the gradient vanishes is stationary: every step would leave it there.
    state.converged = g == 0.0;
    state.step = state.converged ? 0.0 : 0.1 * frobenius_norm(state.Mz, problem.d) / g;
    return fit_status::done;
}

fit_status begin_fit(fit_problem& problem, const double* X, int32_t N, double* Z, int32_t principal_rank, double* M0,
                     double* s, fit_state& state)
{
    const int32_t d = problem.d;
    solver_scaling(M0, d, s);
    scale_points(X, d, N, s, Z);
    scale_metric(M0, d, s, true, state.Mz);
    if (principal_rank > 0) {
        const fit_status status = principal_start(problem, Z, N, principal_rank, state.Mz);
        if (status != fit_status::done) return status;
        scale_metric(state.Mz, d, s, false, M0);
    }
    return start_fit(problem, state);
}

fit_status count_held_out_start(fit_problem& problem, fit_state& state)
{
    const defined_float_mode mode;
    const fit_status status = problem.held_out_figure(state.Mz, &state.best_held_out);
    if (status != fit_status::done) return status;
    // A figure that is not a number (distances that overflow) is beaten by any other.
    if (std::isnan(state.best_held_out)) state.best_held_out = HUGE_VAL;
    std::memcpy(state.best_Mz, state.Mz, sizeof(double) * problem.d * problem.d);
    state.best_iteration = state.iterations;
    state.start_held_out = state.best_held_out;
    return fit_status::done;
}

fit_status take_step(fit_problem& problem, fit_state& state, const fit_settings& settings, double* scratch,
                     fit_record* r)
{
    const int32_t d = problem.d;
    const size_t dd = static_cast<size_t>(d) * d;
    double* C = scratch;
    double* G_C = C + dd;
    const defined_float_mode mode;
    for (size_t e = 0; e < dd; ++e) C[e] = state.Mz[e] - state.step * state.G[e];
    fit_status status = project_psd_rank(C, d, settings.rank, C);
    if (status != fit_status::done) return status;
    double L_C, f_C;
    status = problem.objective(C, G_C, &L_C, &f_C);
    if (status != fit_status::done) return status;
    r->step = state.step;
    r->accepted = f_C < state.objective;
    // A step the objective cannot tell from none: its figures are below the objective's precision.
    r->unresolved = f_C == state.objective && frobenius_distance(C, state.Mz, d) > 0.0;
    state.converged = frobenius_distance(C, state.Mz, d) <= settings.tolerance * frobenius_norm(state.Mz, d);
    if (r->accepted) {
        std::memcpy(state.Mz, C, sizeof(double) * dd);
        std::memcpy(state.G, G_C, sizeof(double) * dd);
        state.objective = f_C;
        state.loss = L_C;
        state.step = 1.2 * state.step;
        state.changed = true;
    } else {
        state.step = state.step / 2.0;
    }
    ++state.iterations;
    r->held_out = -1.0;
    if (problem.holds_out() && r->accepted) {
        status = problem.held_out_figure(state.Mz, &r->held_out);
        if (status != fit_status::done) return status;
        if (r->held_out < state.best_held_out) {
            state.best_held_out = r->held_out;
            state.best_iteration = state.iterations;
            std::memcpy(state.best_Mz, state.Mz, sizeof(double) * dd);
        }
    }
    r->refreshed = problem.refreshes() && !state.converged && state.changed && state.iterations % settings.refresh == 0;
    if (r->refreshed) {
        status = problem.refresh(state.Mz);
        if (status != fit_status::done) return status;
        status = problem.objective(state.Mz, state.G, &state.loss, &state.objective);
        if (status != fit_status::done) return status;
        state.changed = false;
    }
    r->objective = state.objective;
    r->loss = state.loss;
    return fit_status::done;
}
