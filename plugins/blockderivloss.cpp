// blockderivloss: gradient and mean loss over a block triplet table under a Mahalanobis matrix.
#include "gateway.h"

MEX_ENTRY void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    check_call(signature::blockderivloss, nlhs, nrhs, prhs);
    const triplet_inputs in = read_block_inputs(prhs, true);
    double unslotted_loss;
    double* G = create_gradient_output(plhs, 0, in.d);
    double* L = create_loss_output(plhs, 1, nlhs, &unslotted_loss);
    raise_on_failure(block_quad_form_objective(in, G, L));
}
