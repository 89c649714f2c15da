// colsmallest: the k smallest entries of every column, ascending, with their 1-based row numbers.
#include "gateway.h"

MEX_ENTRY void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    check_call(signature::colsmallest, nlhs, nrhs, prhs);
    const selection_inputs in = read_selection_inputs(prhs);
    double* B = create_matrix_output(plhs, 0, nlhs, in.k, in.n);
    double* I = create_matrix_output(plhs, 1, nlhs, in.k, in.n);
    mxArray* inf_result[1] = {nullptr};
    mexCallMATLAB(1, inf_result, 0, nullptr, "inf");
    column_k_smallest(in.A, in.m, in.n, in.k, mxGetPr(inf_result[0])[0], B, I);
}
