// nearest_clusters(L, centres, Q): the cluster of every column q of Q (d x m), from 1: the
// nearest centre (a column of centres, r x C) of L q (L r x d) by the squared Euclidean
// distance, every sum in index order, ties to the lower cluster (1 x m).
#include "cluster_fit.h"
#include "fit_gateway.h"
#include "fit_memory.h"

MEX_ENTRY void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    check_fit_call(fit_signatures::nearest_clusters, nrhs, nlhs, "clusters = nearest_clusters(L, centres, Q)");
    const double* L = matrix_input(prhs, 0, -1, -1);
    const int32_t r = static_cast<int32_t>(mxGetM(prhs[0])), d = static_cast<int32_t>(mxGetN(prhs[0]));
    if (r < 1) raise_input_error(0, "a matrix of at least one row");
    const double* centres = matrix_input(prhs, 1, r, -1);
    const int32_t C = static_cast<int32_t>(mxGetN(prhs[1]));
    if (C < 1) raise_input_error(1, "a matrix of at least one column");
    const double* Q = matrix_input(prhs, 2, d, -1);
    const int32_t m = static_cast<int32_t>(mxGetN(prhs[2]));
    double* out = fit_output(plhs, 0, 1, m);
    if (m == 0) return;
    int32_t* cluster_of = static_cast<int32_t*>(fit_allocate(sizeof(int32_t) * static_cast<size_t>(m)));
    if (cluster_of == nullptr) raise_on_no_memory(fit_status::no_memory);
    const fit_status found = nearest_clusters(L, r, d, centres, C, Q, m, cluster_of);
    for (int32_t q = 0; q < m && found == fit_status::done; ++q) out[q] = cluster_of[q] + 1.0;
    fit_free(cluster_of);
    raise_on_no_memory(found);
}
