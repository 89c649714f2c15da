// euclidlossslopes: mean loss and per-triplet hinge slopes divided by K, squared Euclidean distance.
#include "gateway.h"

MEX_ENTRY void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    check_call(signature::euclidlossslopes, nlhs, nrhs, prhs);
    const triplet_inputs in = read_block_inputs(prhs, false);
    double* L = create_loss_output(plhs, 0, nlhs, nullptr);
    double* slopes = create_triplet_vector_output(plhs, 1, nlhs, in.K);
    block_euclidean_objective(in, L, nullptr, slopes);
}
