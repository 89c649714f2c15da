// euclidloss: mean loss over a block triplet table under squared Euclidean distance.
#include "families.h"
#include "float_mode.h"
#include "gateway.h"

MEX_ENTRY void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    check_call(SIG_EUCLIDLOSS, nlhs, nrhs, prhs);
    const triplet_inputs in = read_block_inputs(prhs, false);
    double* L = create_loss_output(plhs, 0, nlhs, nullptr);
    const float_mode caller_mode = enter_defined_float_mode();
    block_euclidean_objective(in, L, nullptr, nullptr);
    restore_float_mode(caller_mode);
}
