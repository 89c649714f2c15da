// euclidweightsloss: per-triplet weights (twice the hinge slope) and mean loss, squared Euclidean distance.
#include "gateway.h"

MEX_ENTRY void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    check_call(signature::euclidweightsloss, nlhs, nrhs, prhs);
    const triplet_inputs in = read_block_inputs(prhs, false);
    double unslotted_loss;
    double* weights = create_triplet_vector_output(plhs, 0, nlhs, in.K);
    double* L = create_loss_output(plhs, 1, nlhs, &unslotted_loss);
    block_euclidean_objective(in, L, weights, nullptr);
}
