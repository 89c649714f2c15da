// colsmallest: the k smallest entries of every column, ascending, with their 1-based row numbers.
#include "families.h"
#include "gateway.h"

MEX_ENTRY void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    check_call(SIG_COLSMALLEST, nlhs, nrhs, prhs);
    const double* A = input_data(prhs[0]);
    const int32_t m = row_count(prhs[0]);
    const int32_t n = column_count(prhs[0]);
    const int32_t k = static_cast<int32_t>(input_data(prhs[1])[0]);
    double* B = create_matrix_output(plhs, 0, nlhs, k, n);
    double* I = create_matrix_output(plhs, 1, nlhs, k, n);
    mxArray* inf_result[1] = {nullptr};
    mexCallMATLAB(1, inf_result, 0, nullptr, "inf");
    column_k_smallest(A, m, n, k, mxGetPr(inf_result[0])[0], B, I);
}
