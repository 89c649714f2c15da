// [P, L] = psd_part(M, r): the projection of (M + M')/2 onto the positive semidefinite matrices
// of rank at most r (r >= d: of any rank), and its factor L (min(r, d) x d), L' L = P up to
// rounding.
#include "fit_gateway.h"
#include "symmetric_eigen.h"

MEX_ENTRY void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    check_fit_call(fit_signatures::psd_part, nrhs, nlhs, "[P, L] = psd_part(M, r)");
    const int32_t d = static_cast<int32_t>(mxGetM(prhs[0]));
    const double* M = matrix_input(prhs, 0, d, d);
    const int32_t r_in = count_input(prhs, 1, 1, INT32_MAX);
    const int32_t r = r_in < d ? r_in : d;
    double* P = fit_output(plhs, 0, d, d);
    double* L = fit_output(plhs, 1, r, d);
    if (d <= 0) return;
    fit_status status = project_psd_rank(M, d, r, P);
    if (status == fit_status::done) status = psd_factor(M, d, r, L);
    raise_on_no_result(status);
}
