// nearest_neighbours(R, Q, M, k[, points]): the k nearest columns of R under M for every column
// of Q, nearest first, as 1-based numbers and distances, and a status (0, or 1 where a distance
// is not finite). An empty Q means the columns of R, each leaving its own column out; with
// points (1 x m column numbers from 1), Q holds copies of those columns of R, and each leaves
// its own out.
#include <cstdlib>

#include "fit_gateway.h"
#include "fit_memory.h"
#include "neighbour_search.h"

MEX_ENTRY void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    check_fit_call(fit_signatures::nearest_neighbours, nrhs, nlhs,
                   "[idx, dist, status] = nearest_neighbours(R, Q, M, k[, points])");
    const double* R = matrix_input(prhs, 0, -1, -1);
    const int32_t d = static_cast<int32_t>(mxGetM(prhs[0])), n = static_cast<int32_t>(mxGetN(prhs[0]));
    const bool own = empty_input(prhs, 1);
    const double* Q = own ? R : matrix_input(prhs, 1, d, -1);
    const int32_t m = own ? n : static_cast<int32_t>(mxGetN(prhs[1]));
    const double* M = matrix_input(prhs, 2, d, d);
    const bool given_points = nrhs > 4 && !own;
    const double* points = given_points ? classes_input(prhs, 4, m, n) : nullptr;
    const int32_t k = count_input(prhs, 3, 0, own || given_points ? n - 1 : n);
    double* idx = fit_output(plhs, 0, k, m);
    double* dist = fit_output(plhs, 1, k, m);
    double* status = fit_output(plhs, 2, 1, 1);
    if (d == 0 || n == 0) return;
    int32_t* index = static_cast<int32_t*>(fit_allocate(sizeof(int32_t) * (static_cast<size_t>(k) * m + 1)));
    int32_t* query_point = given_points ? class_numbers(points, m) : nullptr;
    if (index == nullptr || (given_points && query_point == nullptr)) {
        fit_free(index);
        fit_free(query_point);
        raise_on_no_memory(fit_status::no_memory);
    }
    neighbour_search s{R, n, Q, m, d, M, nullptr, own || given_points};
    s.query_point = query_point;
    const fit_status found = find_neighbours(s, {k, index, dist}, {0, nullptr, nullptr});
    for (int64_t e = 0; e < int64_t{k} * m; ++e) idx[e] = index[e] + 1.0;
    fit_free(index);
    fit_free(query_point);
    raise_on_no_result(found);
    status[0] = found == fit_status::non_finite ? 1.0 : 0.0;
}
