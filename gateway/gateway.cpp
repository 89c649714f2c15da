// Shared gateway: checks, size reads and output creation for every plug-in.
#include "gateway.h"

#include <atomic>
#include <cstdlib>

#include "triplet_core.h"

namespace {

// Every size and offset the loops form is a signed 32-bit integer.
const int64_t OFFSET_LIMIT = INT32_MAX;

void check_offset(int64_t value, const char* message)
{
    if (value > OFFSET_LIMIT) raise_error(message);
}

void check_sizes(const mxArray* a, const char* message)
{
    const size_t limit = static_cast<size_t>(OFFSET_LIMIT);
    if (mxGetM(a) > limit || columns_before_data(a) > limit) raise_error(message);
}

bool is_full_real(const mxArray* a)
{
    return !mxIsSparse(a) && !mxIsComplex(a);
}

// Sparse data are not a full column-major matrix, and complex data are not real doubles.
void check_data_matrix(const mxArray* a)
{
    if (!is_full_real(a)) raise_error(MSG_INPUT1_NOT_FULL_REAL);
    check_sizes(a, MSG_INPUT1_TOO_LARGE);
}

void check_table_array(const mxArray* a)
{
    if (!mxIsDouble(a) || !is_full_real(a)) raise_error(MSG_TABLE_NOT_DOUBLE);
    check_sizes(a, MSG_INPUT2_TOO_LARGE);
}

void check_table_rows(const mxArray* a)
{
    if (mxGetM(a) < 3) raise_error(MSG_TABLE_ROWS);
}

// M is read as its first d*d doubles, whatever its shape.
void check_mahalanobis_matrix(const mxArray* a, int32_t d)
{
    if (!mxIsDouble(a) || !is_full_real(a)) raise_error(MSG_MATRIX_NOT_DOUBLE);
    const size_t needed = static_cast<size_t>(d) * static_cast<size_t>(d);
    const size_t m = mxGetM(a), n = columns_before_data(a);
    // m*n >= needed, written so that it cannot overflow.
    const bool enough = needed == 0 || (n != 0 && m >= (needed + n - 1) / n);
    if (!enough) raise_error(MSG_MATRIX_SIZE);
}

// Sizes first; the data pointers are taken once every input's class has passed, since a host
// may refuse mxGetPr on an array that is not full real double.
triplet_inputs read_triplet_sizes(const mxArray* prhs[])
{
    triplet_inputs in{};
    in.d = row_count(prhs[0]);
    in.N = column_count(prhs[0]);
    in.K = column_count(prhs[1]);
    return in;
}

void read_triplet_data(const mxArray* prhs[], bool with_matrix, triplet_inputs& in)
{
    in.X = input_data(prhs[0]);
    in.T = input_data(prhs[1]);
    in.M = with_matrix ? input_data(prhs[2]) : nullptr;
}

}  // namespace

void raise_error(const char* message)
{
    mexErrMsgTxt(message);
    std::abort();  // not reached: the host unwinds out of mexErrMsgTxt
}

namespace {

// The family loops keep their threads between calls; the host joins them before it unloads
// the plug-in (clear mex, clear all, exit). Asked once per load.
void register_thread_stop()
{
    static std::atomic<bool> registered{false};
    if (!registered.exchange(true)) mexAtExit(stop_family_threads);
}

}  // namespace

void check_call(const plugin_signature& sig, int nlhs, int nrhs, const mxArray* prhs[])
{
    if (nrhs != sig.required_inputs) raise_error(sig.input_count_message);
    if (nlhs > sig.max_outputs) raise_error(MSG_TOO_MANY_OUTPUTS);
    if (!mxIsDouble(prhs[0])) raise_error(MSG_INPUT_NOT_DOUBLE);
    register_thread_stop();
}

int32_t row_count(const mxArray* a)
{
    return static_cast<int32_t>(mxGetM(a));
}

int32_t column_count(const mxArray* a)
{
    return static_cast<int32_t>(columns_before_data(a));
}

const double* input_data(const mxArray* a)
{
    return mxGetPr(a);
}

size_t columns_before_data(const mxArray* a)
{
    const size_t m = mxGetM(a);
    if (m > 0) return mxGetNumberOfElements(a) / m;
    mxGetPr(a);
    return mxGetN(a);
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

void raise_on_failure(family_status status)
{
    if (status == family_status::no_scratch) raise_error(MSG_NO_SCRATCH);
}

triplet_inputs read_general_inputs(const mxArray* prhs[])
{
    check_data_matrix(prhs[0]);
    check_table_array(prhs[1]);
    triplet_inputs in = read_triplet_sizes(prhs);
    const int64_t d = in.d;
    check_offset(d * d, MSG_INPUT1_TOO_LARGE);
    check_offset((in.N - int64_t{1}) * d, MSG_INPUT1_TOO_LARGE);  // the last column's offset
    check_offset(3 * int64_t{in.K} - 1, MSG_INPUT2_TOO_LARGE);
    if (in.K > 0) check_table_rows(prhs[1]);
    check_mahalanobis_matrix(prhs[2], in.d);
    read_triplet_data(prhs, true, in);
    if (!general_point_numbers_valid(in.T, in.K, in.N)) raise_error(MSG_POINT_NUMBERS);
    return in;
}

triplet_inputs read_block_inputs(const mxArray* prhs[], bool with_matrix)
{
    check_data_matrix(prhs[0]);
    check_table_array(prhs[1]);
    triplet_inputs in = read_triplet_sizes(prhs);
    const int64_t d = in.d, N = in.N;
    if (with_matrix) check_offset(d * d, MSG_INPUT1_TOO_LARGE);
    check_offset(N * d, MSG_INPUT1_TOO_LARGE);  // the anchor offset steps to N*d after the last point
    if (N > 0) {
        check_table_rows(prhs[1]);
        if (in.K < TRIPLETS_PER_POINT * N) raise_error(MSG_BLOCK_TABLE_COLUMNS);
    }
    check_offset(TABLE_DOUBLES_PER_POINT * N, MSG_INPUT2_TOO_LARGE);
    if (with_matrix) check_mahalanobis_matrix(prhs[2], in.d);
    read_triplet_data(prhs, with_matrix, in);
    // Only the target number of each group and the impostor number of each column are read.
    if (!block_point_numbers_valid(in.T, in.N)) raise_error(MSG_POINT_NUMBERS);
    return in;
}

selection_inputs read_selection_inputs(const mxArray* prhs[])
{
    check_data_matrix(prhs[0]);
    selection_inputs in;
    in.A = input_data(prhs[0]);
    in.m = row_count(prhs[0]);
    in.n = column_count(prhs[0]);
    check_offset(int64_t{in.m} * in.n, MSG_INPUT1_TOO_LARGE);
    const mxArray* source = prhs[1];
    const bool empty = mxGetM(source) == 0 || mxGetN(source) == 0;
    if (!mxIsNumeric(source) || !is_full_real(source) || empty) raise_error(MSG_COUNT_NOT_NUMERIC);
    // Read by value, so every numeric class gives its number; only the first element counts.
    const double value = mxGetScalar(source);
    if (!(value > -1.0 && value < 2147483648.0)) raise_error(MSG_COUNT_RANGE);
    in.k = static_cast<int32_t>(value);
    check_offset(int64_t{in.k} * in.n, MSG_INPUT2_TOO_LARGE);
    return in;
}
