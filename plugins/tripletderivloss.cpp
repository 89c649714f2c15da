// tripletderivloss: gradient and mean smoothed-hinge loss over a general triplet table.
#include "gateway.h"

MEX_ENTRY void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    check_call(signature::tripletderivloss, nlhs, nrhs, prhs);
    const triplet_inputs in = read_general_inputs(prhs);
    double unslotted_loss;
    double* G = create_gradient_output(plhs, 0, in.d);
    double* L = create_loss_output(plhs, 1, nlhs, &unslotted_loss);
    raise_on_failure(general_triplet_objective(in, G, L));
}
