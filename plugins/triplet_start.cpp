// triplet_start(X, T, M0, rank): the start of a fit from a general table T (3 x K: anchor,
// target, impostor). With M0 empty, the default start (triplet_default_start; for a rank below
// d, along the leading principal axes, principal_start); else M0 itself (projected by the
// caller, to that rank). Returns M0, its kind (0 identity, 1 standardised, 2 given), the solver's scaling s, the solver's state (Mz, G and its
// scalars), and a status (0, or 1 where a distance is not finite).
#include <cstdlib>
#include <cstring>

#include "fit_gateway.h"
#include "fit_protocol.h"
#include "metric_fit.h"

MEX_ENTRY void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    check_fit_call(fit_signatures::triplet_start, nrhs, nlhs,
                   "[M0, kind, s, Mz, G, scalars, status] = triplet_start(X, T, M0, rank)");
    const double* X = matrix_input(prhs, 0, -1, -1);
    const int32_t d = static_cast<int32_t>(mxGetM(prhs[0])), N = static_cast<int32_t>(mxGetN(prhs[0]));
    const double* T = triplets_input(prhs, 1, N, 1);
    const int32_t K = static_cast<int32_t>(mxGetN(prhs[1]));
    const double* given = empty_input(prhs, 2) ? nullptr : matrix_input(prhs, 2, d, d);
    const int32_t rank = count_input(prhs, 3, 1, INT32_MAX);
    double* M0 = fit_output(plhs, 0, d, d);
    double* kind = fit_output(plhs, 1, 1, 1);
    double* s = fit_output(plhs, 2, d, 1);
    fit_state state{};
    state.best_held_out = -1.0;
    state.start_held_out = -1.0;
    state.Mz = fit_output(plhs, 3, d, d);
    state.G = fit_output(plhs, 4, d, d);
    double* scalars = fit_output(plhs, 5, 1, FIT_SCALARS);
    double* status = fit_output(plhs, 6, 1, 1);
    double* Z = static_cast<double*>(std::malloc(sizeof(double) * (static_cast<size_t>(N) * d + 1)));
    search_status done = Z != nullptr ? search_status::done : search_status::no_memory;
    if (given != nullptr) {
        std::memcpy(M0, given, sizeof(double) * d * d);
        kind[0] = FIT_GIVEN_START;
    } else if (done == search_status::done) {
        start_kind k;
        done = triplet_default_start(X, d, N, T, K, M0, &k);
        kind[0] = static_cast<double>(k);
    }
    if (done == search_status::done) {
        triplet_fit problem(Z, d, N, T, K, nullptr, 0);
        done = begin_fit(problem, X, N, Z, given == nullptr && rank < d ? rank : 0, M0, s, state);
        write_fit_scalars(state, scalars);
    }
    std::free(Z);
    raise_on_no_memory(done);
    status[0] = done == search_status::non_finite ? 1.0 : 0.0;
}
