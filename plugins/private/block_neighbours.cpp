// block_neighbours(X, classes, M, targets): the block table of X under M and its targets (the
// given ones unless empty), and a status (0, or 1 where a distance is not finite).
#include <cstdlib>

#include "fit_gateway.h"
#include "fit_memory.h"
#include "neighbour_tables.h"
#include "triplet_core.h"

MEX_ENTRY void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    check_fit_call(fit_signatures::block_neighbours, nrhs, nlhs,
                   "[T, targets, status] = block_neighbours(X, classes, M, targets)");
    const double* X = matrix_input(prhs, 0, -1, -1);
    const int32_t d = static_cast<int32_t>(mxGetM(prhs[0])), N = static_cast<int32_t>(mxGetN(prhs[0]));
    const double* classes = block_classes_input(prhs, 1, N);
    const double* M = matrix_input(prhs, 2, d, d);
    const double* given = empty_input(prhs, 3) ? nullptr : targets_input(prhs, 3, N);
    if (static_cast<int64_t>(N) * TABLE_DOUBLES_PER_POINT > INT32_MAX) raise_error("Too many points for one table.");
    double* T = fit_output(plhs, 0, 3, TRIPLETS_PER_POINT * N);
    double* targets = fit_output(plhs, 1, TARGETS_PER_POINT, N);
    double* status = fit_output(plhs, 2, 1, 1);
    int32_t* class_of = class_numbers(classes, N);
    if (class_of == nullptr) raise_on_no_memory(fit_status::no_memory);
    const fit_status built = block_table({X, d, N, class_of}, M, given, targets, T);
    fit_free(class_of);
    raise_on_no_result(built);
    status[0] = built == fit_status::non_finite ? 1.0 : 0.0;
}
