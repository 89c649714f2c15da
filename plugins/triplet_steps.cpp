// triplet_steps(X, T, s, Mz, G, scalars, settings, Theld, best_Mz): up to settings(4)
// iterations of the solver on the general table T from the state triplet_start or an earlier
// call returned, with settings = [MaxIter, Refresh (without effect: the table stays), Tolerance,
// count, rank]. Theld (3 x m, empty for none) are triplets held out of the fit; the iterate
// of their lowest mean hinge loss is kept in best_Mz. Returns M in the
// coordinates of X (that best iterate where triplets are held out, else the last), the new
// state (Mz, G, the scalars), one record per iteration run (objective, loss, step, accepted,
// refreshed (0), held-out loss or -1), a status (0, or 1 where a distance is not finite) and
// best_Mz.
#include <cstdlib>
#include <cstring>

#include "fit_gateway.h"
#include "fit_protocol.h"
#include "metric_fit.h"

MEX_ENTRY void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    check_fit_call(fit_signatures::triplet_steps, nrhs, nlhs,
                   "[M, Mz, G, scalars, records, status, best_Mz] = triplet_steps(X, T, s, Mz, G, scalars, "
                   "settings, Theld, best_Mz)");
    const double* X = matrix_input(prhs, 0, -1, -1);
    const int32_t d = static_cast<int32_t>(mxGetM(prhs[0])), N = static_cast<int32_t>(mxGetN(prhs[0]));
    const double* T = triplets_input(prhs, 1, N, 1);
    const int32_t K = static_cast<int32_t>(mxGetN(prhs[1]));
    const double* s = matrix_input(prhs, 2, d, 1);
    const double* Mz_in = matrix_input(prhs, 3, d, d);
    const double* G_in = matrix_input(prhs, 4, d, d);
    fit_state state{};
    read_fit_scalars(matrix_input(prhs, 5, 1, FIT_SCALARS), state);
    int32_t rows;
    const fit_settings settings = settings_input(prhs, 6, state, &rows);
    const bool holding = !empty_input(prhs, 7);
    const double* T_held = holding ? triplets_input(prhs, 7, N, 1) : nullptr;
    const int32_t K_held = holding ? static_cast<int32_t>(mxGetN(prhs[7])) : 0;
    const double* best_in = matrix_input(prhs, 8, d, d);
    double* M = fit_output(plhs, 0, d, d);
    state.Mz = fit_output(plhs, 1, d, d);
    state.G = fit_output(plhs, 2, d, d);
    double* scalars = fit_output(plhs, 3, 1, FIT_SCALARS);
    double* status = fit_output(plhs, 5, 1, 1);
    state.best_Mz = fit_output(plhs, 6, d, d);
    std::memcpy(state.Mz, Mz_in, sizeof(double) * d * d);
    std::memcpy(state.G, G_in, sizeof(double) * d * d);
    std::memcpy(state.best_Mz, best_in, sizeof(double) * d * d);
    double* Z = static_cast<double*>(std::malloc(sizeof(double) * (static_cast<size_t>(N) * d + 1)));
    fit_record* log = static_cast<fit_record*>(std::malloc(sizeof(fit_record) * (rows + 1)));
    search_status done = Z != nullptr && log != nullptr ? search_status::done : search_status::no_memory;
    int32_t ran = 0;
    if (done == search_status::done) {
        scale_points(X, d, N, s, Z);
        triplet_fit problem(Z, d, N, T, K, T_held, K_held);
        done = run_fit(problem, state, settings, rows, log, &ran);
    }
    write_fit_records(log, ran, fit_output(plhs, 4, FIT_RECORD_ROWS, ran));
    write_fit_scalars(state, scalars);
    scale_metric(holding ? state.best_Mz : state.Mz, d, s, false, M);
    std::free(log);
    std::free(Z);
    raise_on_no_memory(done);
    status[0] = done == search_status::non_finite ? 1.0 : 0.0;
}
