// fit_start(X, classes, M0, rank): the start of the fit. With M0 empty, the default start (for
// a rank below d, along the leading principal axes, principal_start); else M0 itself
// (projected by the caller, to that rank). Returns M0, its kind (0 identity, 1 standardised, 2 given),
// the solver's scaling s, the block table and targets under M0, the solver's state (Mz, G and
// its scalars), and a status (0, or 1 where a distance is not finite).
#include <cstdlib>
#include <cstring>

#include "fit_gateway.h"
#include "fit_protocol.h"
#include "metric_fit.h"
#include "triplet_core.h"

MEX_ENTRY void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    check_fit_call(fit_signatures::fit_start, nrhs, nlhs,
                   "[M0, kind, s, T, targets, Mz, G, scalars, status] = fit_start(X, classes, M0, rank)");
    const double* X = matrix_input(prhs, 0, -1, -1);
    const int32_t d = static_cast<int32_t>(mxGetM(prhs[0])), N = static_cast<int32_t>(mxGetN(prhs[0]));
    const double* classes = block_classes_input(prhs, 1, N);
    const double* given = empty_input(prhs, 2) ? nullptr : matrix_input(prhs, 2, d, d);
    const int32_t rank = count_input(prhs, 3, 1, INT32_MAX);
    if (static_cast<int64_t>(N) * TABLE_DOUBLES_PER_POINT > INT32_MAX) raise_error("Too many points for one table.");
    if (static_cast<int64_t>(N) * d > INT32_MAX) raise_error("Too many points for one fit.");
    double* M0 = fit_output(plhs, 0, d, d);
    double* kind = fit_output(plhs, 1, 1, 1);
    double* s = fit_output(plhs, 2, d, 1);
    double* T = fit_output(plhs, 3, 3, TRIPLETS_PER_POINT * N);
    double* targets = fit_output(plhs, 4, TARGETS_PER_POINT, N);
    fit_state state{};
    state.best_held_out = -1.0;
    state.start_held_out = -1.0;
    state.Mz = fit_output(plhs, 5, d, d);
    state.G = fit_output(plhs, 6, d, d);
    double* scalars = fit_output(plhs, 7, 1, FIT_SCALARS);
    double* status = fit_output(plhs, 8, 1, 1);
    int32_t* class_of = class_numbers(classes, N);
    double* Z = static_cast<double*>(std::malloc(sizeof(double) * (static_cast<size_t>(N) * d + 1)));
    search_status done = class_of != nullptr && Z != nullptr ? search_status::done : search_status::no_memory;
    const labelled_points points{X, d, N, class_of};
    if (done == search_status::done && given == nullptr) {
        start_kind k;
        done = default_start(points, M0, &k, targets, T);
        kind[0] = static_cast<double>(k);
    } else if (done == search_status::done) {
        std::memcpy(M0, given, sizeof(double) * d * d);
        kind[0] = FIT_GIVEN_START;
        done = block_table(points, M0, nullptr, targets, T);
    }
    if (done == search_status::done) {
        labelled_fit problem({Z, d, N, class_of}, targets, T, nullptr);
        done = begin_fit(problem, X, N, Z, given == nullptr && rank < d ? rank : 0, M0, s, state);
        write_fit_scalars(state, scalars);
    }
    std::free(Z);
    std::free(class_of);
    raise_on_no_memory(done);
    status[0] = done == search_status::non_finite ? 1.0 : 0.0;
}
