// euclidloss: mean loss over a block triplet table under squared Euclidean distance.
#include "gateway.h"

MEX_ENTRY void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    check_call(signature::euclidloss, nlhs, nrhs, prhs);
    const triplet_inputs in = read_block_inputs(prhs, false);
    double* L = create_loss_output(plhs, 0, nlhs, nullptr);
    block_euclidean_objective(in, L, nullptr, nullptr);
}
