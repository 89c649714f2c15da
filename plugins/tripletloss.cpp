// tripletloss: mean smoothed-hinge loss over a general triplet table.
#include <cstdlib>

#include "families.h"
#include "float_mode.h"
#include "gateway.h"

MEX_ENTRY void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    check_call(SIG_TRIPLETLOSS, nlhs, nrhs, prhs);
    const triplet_inputs in = read_general_inputs(prhs);
    double* L = create_loss_output(plhs, 0, nlhs, nullptr);
    double* w = allocate_scratch(in.d, nullptr);
    double* u = allocate_scratch(in.d, w);
    const float_mode caller_mode = enter_defined_float_mode();
    general_triplet_objective(in, nullptr, L, w, u);
    restore_float_mode(caller_mode);
    std::free(w);
    std::free(u);
}
