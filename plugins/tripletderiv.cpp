// tripletderiv: gradient of the mean smoothed-hinge loss over a general triplet table.
#include "gateway.h"

MEX_ENTRY void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    check_call(signature::tripletderiv, nlhs, nrhs, prhs);
    const triplet_inputs in = read_general_inputs(prhs);
    double* G = create_gradient_output(plhs, 0, in.d);
    raise_on_failure(general_triplet_objective(in, G, nullptr));
}
