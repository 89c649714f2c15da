// fit_steps(X, classes, s, targets, T, Mz, G, scalars, settings, Xheld, classes_held, best_Mz):
// up to settings(4) iterations of the solver from the state fit_start or an earlier call
// returned, with settings = [MaxIter, Refresh, Tolerance, count, rank] (rank: that of the
// projection, d or more for none). Xheld (d x m, empty for none)
// are points held out of the fit, with their classes; the iterate with the fewest held-out
// 3-NN errors is kept in best_Mz. Returns M in the coordinates of X (that best iterate where
// points are held out, else the last), the new state (Mz, G, the table T with its impostors
// refreshed, the scalars), one record per iteration run (objective, loss, step, accepted,
// refreshed, held-out errors or -1), a status (0, or 1 where a distance is not finite) and
// best_Mz.
#include <cstdlib>
#include <cstring>

#include "fit_gateway.h"
#include "fit_protocol.h"
#include "metric_fit.h"
#include "triplet_core.h"

MEX_ENTRY void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    check_fit_call(fit_signatures::fit_steps, nrhs, nlhs,
                   "[M, Mz, G, T, scalars, records, status, best_Mz] = fit_steps(X, classes, s, targets, T, Mz, "
                   "G, scalars, settings, Xheld, classes_held, best_Mz)");
    const double* X = matrix_input(prhs, 0, -1, -1);
    const int32_t d = static_cast<int32_t>(mxGetM(prhs[0])), N = static_cast<int32_t>(mxGetN(prhs[0]));
    const double* classes = block_classes_input(prhs, 1, N);
    const double* s = matrix_input(prhs, 2, d, 1);
    const double* targets = targets_input(prhs, 3, N);
    const double* T_in = matrix_input(prhs, 4, 3, TRIPLETS_PER_POINT * N);
    if (!block_point_numbers_valid(T_in, N)) raise_error("Input 5 must be a block table of the points.");
    const double* Mz_in = matrix_input(prhs, 5, d, d);
    const double* G_in = matrix_input(prhs, 6, d, d);
    fit_state state{};
    read_fit_scalars(matrix_input(prhs, 7, 1, FIT_SCALARS), state);
    int32_t rows;
    const fit_settings settings = settings_input(prhs, 8, state, &rows);
    const bool holding = !empty_input(prhs, 9);
    const double* X_held = holding ? matrix_input(prhs, 9, d, -1) : nullptr;
    const int32_t held_count = holding ? static_cast<int32_t>(mxGetN(prhs[9])) : 0;
    const double* classes_held = holding ? classes_input(prhs, 10, held_count, N) : nullptr;
    const double* best_in = matrix_input(prhs, 11, d, d);
    if (static_cast<int64_t>(held_count) * d > INT32_MAX) raise_error("Too many held-out points.");
    double* M = fit_output(plhs, 0, d, d);
    state.Mz = fit_output(plhs, 1, d, d);
    state.G = fit_output(plhs, 2, d, d);
    double* T = fit_output(plhs, 3, 3, TRIPLETS_PER_POINT * N);
    double* scalars = fit_output(plhs, 4, 1, FIT_SCALARS);
    double* status = fit_output(plhs, 6, 1, 1);
    state.best_Mz = fit_output(plhs, 7, d, d);
    std::memcpy(state.Mz, Mz_in, sizeof(double) * d * d);
    std::memcpy(state.G, G_in, sizeof(double) * d * d);
    std::memcpy(state.best_Mz, best_in, sizeof(double) * d * d);
    std::memcpy(T, T_in, sizeof(double) * 3 * TRIPLETS_PER_POINT * N);
    int32_t* class_of = class_numbers(classes, N);
    int32_t* held_class_of = class_numbers(holding ? classes_held : classes, holding ? held_count : 0);
    double* Z = static_cast<double*>(std::malloc(sizeof(double) * ((static_cast<size_t>(N) + held_count) * d + 1)));
    fit_record* log = static_cast<fit_record*>(std::malloc(sizeof(fit_record) * (rows + 1)));
    search_status done = class_of != nullptr && held_class_of != nullptr && Z != nullptr && log != nullptr
                             ? search_status::done
                             : search_status::no_memory;
    int32_t ran = 0;
    if (done == search_status::done) {
        double* Z_held = Z + static_cast<size_t>(N) * d;
        scale_points(X, d, N, s, Z);
        if (holding) scale_points(X_held, d, held_count, s, Z_held);
        const held_out_points held{Z_held, held_count, held_class_of};
        labelled_fit problem({Z, d, N, class_of}, targets, T, holding ? &held : nullptr);
        done = run_fit(problem, state, settings, rows, log, &ran);
    }
    write_fit_records(log, ran, fit_output(plhs, 5, FIT_RECORD_ROWS, ran));
    write_fit_scalars(state, scalars);
    scale_metric(holding ? state.best_Mz : state.Mz, d, s, false, M);
    std::free(log);
    std::free(Z);
    std::free(held_class_of);
    std::free(class_of);
    raise_on_no_memory(done);
    status[0] = done == search_status::non_finite ? 1.0 : 0.0;
}
