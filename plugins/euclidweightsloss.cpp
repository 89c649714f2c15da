// euclidweightsloss: per-triplet weights (twice the hinge slope) and mean loss, squared Euclidean distance.
#include "families.h"
#include "float_mode.h"
#include "gateway.h"

MEX_ENTRY void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    check_call(SIG_EUCLIDWEIGHTSLOSS, nlhs, nrhs, prhs);
    const triplet_inputs in = read_block_inputs(prhs, false);
    double unslotted_loss;
    double* weights = create_triplet_vector_output(plhs, 0, nlhs, in.K);
    double* L = create_loss_output(plhs, 1, nlhs, &unslotted_loss);
    const float_mode caller_mode = enter_defined_float_mode();
    block_euclidean_objective(in, L, weights, nullptr);
    restore_float_mode(caller_mode);
}
