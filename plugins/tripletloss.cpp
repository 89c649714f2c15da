// tripletloss: mean smoothed-hinge loss over a general triplet table.
#include "gateway.h"

MEX_ENTRY void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    check_call(signature::tripletloss, nlhs, nrhs, prhs);
    const triplet_inputs in = read_general_inputs(prhs);
    double* L = create_loss_output(plhs, 0, nlhs, nullptr);
    raise_on_failure(general_triplet_objective(in, nullptr, L));
}
