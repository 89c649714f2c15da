// psd_part(M): the projection of (M + M')/2 onto the positive semidefinite matrices.
#include "fit_gateway.h"
#include "symmetric_eigen.h"

MEX_ENTRY void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    check_fit_call(nrhs, 1, nlhs, 1, "P = psd_part(M)");
    const int32_t d = static_cast<int32_t>(mxGetM(prhs[0]));
    const double* M = matrix_input(prhs, 0, d, d);
    double* P = fit_output(plhs, 0, d, d);
    if (d > 0 && project_psd(M, d, P) != family_status::done) raise_error(MSG_FIT_NO_MEMORY);
}
