// Shared gateway: checks, size reads and output creation for every plug-in.
#include "gateway.h"

#include <cstdlib>

#include "families.h"

void raise_error(const char* message)
{
    mexErrMsgTxt(message);
    std::abort();  // not reached: the host unwinds out of mexErrMsgTxt
}

void check_call(const plugin_signature& sig, int nlhs, int nrhs, const mxArray* prhs[])
{
    if (nrhs != sig.required_inputs) raise_error(sig.input_count_message);
    if (nlhs > sig.max_outputs) raise_error(MSG_TOO_MANY_OUTPUTS);
    if (!mxIsDouble(prhs[0])) raise_error(MSG_INPUT_NOT_DOUBLE);
}

int32_t row_count(const mxArray* a)
{
    return static_cast<int32_t>(mxGetM(a));
}

int32_t column_count(const mxArray* a)
{
    return static_cast<int32_t>(mxGetN(a));
}

const double* input_data(const mxArray* a)
{
    return mxGetPr(a);
}

double* create_gradient_output(mxArray* plhs[], int slot, int32_t d)
{
    mxArray* g = host_create_double_matrix(static_cast<uint32_t>(d * d), 1u);
    plhs[slot] = g;
    return mxGetPr(g);
}

double* create_loss_output(mxArray* plhs[], int slot, int nlhs, double* unslotted)
{
    double* loss = unslotted;
    if (has_slot(slot, nlhs)) {
        mxArray* l = host_create_numeric_double(1u, 1u);
        plhs[slot] = l;
        loss = static_cast<double*>(mxGetData(l));
    }
    *loss = 0.0;
    return loss;
}

double* create_triplet_vector_output(mxArray* plhs[], int slot, int nlhs, int32_t count)
{
    if (!has_slot(slot, nlhs)) return nullptr;
    mxArray* v = host_create_numeric_double(static_cast<uint32_t>(count), 1u);
    plhs[slot] = v;
    return static_cast<double*>(mxGetData(v));
}

double* create_matrix_output(mxArray* plhs[], int slot, int nlhs, int32_t m, int32_t n)
{
    mxArray* a = host_create_double_matrix(static_cast<uint32_t>(m), static_cast<uint32_t>(n));
    if (has_slot(slot, nlhs)) plhs[slot] = a;
    return mxGetPr(a);
}

double* allocate_scratch(int32_t d, double* held)
{
    size_t count = d > 0 ? static_cast<size_t>(d) : 1u;
    double* v = static_cast<double*>(std::calloc(count, sizeof(double)));
    if (v == nullptr) {
        std::free(held);
        raise_error("Not enough memory for the scratch vectors.");
    }
    return v;
}

triplet_inputs read_triplet_inputs(const mxArray* prhs[], bool with_matrix)
{
    triplet_inputs in;
    in.X = input_data(prhs[0]);
    in.d = row_count(prhs[0]);
    in.N = column_count(prhs[0]);
    in.T = input_data(prhs[1]);
    in.K = column_count(prhs[1]);
    in.M = with_matrix ? input_data(prhs[2]) : nullptr;
    return in;
}
