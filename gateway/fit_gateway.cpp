// Input checks and outputs of the toolbox's own plug-ins.
#include "fit_gateway.h"

#include <cstdio>
#include <cstdlib>

#include "fit_memory.h"
#include "triplet_core.h"

// Messages name the input by its slot, counted from 1 as the M-files count.
void raise_input_error(int slot, const char* what)
{
    // snprintf cuts a longer text to the buffer, so an overlong `what` shortens the message and
    // cannot overrun it.
    char message[160];
    std::snprintf(message, sizeof message, "Input %d must be %s.", slot + 1, what);
    raise_error(message);
}

void check_fit_call(const fit_signature& sig, int nrhs, int nlhs, const char* usage)
{
    // Extra inputs pass, so optional ones are for the plug-in to detect from nrhs. The check has
    // to come first, because the readers below index prhs[slot] without knowing nrhs.
    if (nrhs < sig.least_inputs || nlhs != sig.outputs) raise_error(usage);
}

const double* matrix_input(const mxArray* prhs[], int slot, int32_t rows, int32_t cols)
{
    const mxArray* a = prhs[slot];
    // The class goes first because columns_before_data may request the data, which a host can
    // refuse for an array that is not full real double.
    if (!mxIsDouble(a) || mxIsSparse(a) || mxIsComplex(a)) raise_input_error(slot, "a full real double matrix");
    const size_t m = mxGetM(a), n = columns_before_data(a);
    // Both counts are bounded before the product is formed, so m * n stays below 2^62 and cannot
    // wrap in a 64-bit size_t.
    if (m > INT32_MAX || n > INT32_MAX || m * n > INT32_MAX) raise_input_error(slot, "small enough for 32-bit offsets");
    if ((rows >= 0 && m != static_cast<size_t>(rows)) || (cols >= 0 && n != static_cast<size_t>(cols))) {
        char what[96];
        std::snprintf(what, sizeof what, "of size %d x %d", rows, cols);
        raise_input_error(slot, what);
    }
    // An empty matrix gives null, so the data may be read only where the size is known to be
    // nonzero.
    return m * n > 0 ? mxGetPr(a) : nullptr;
}

bool empty_input(const mxArray* prhs[], int slot)
{
    return mxGetNumberOfElements(prhs[slot]) == 0;
}

int32_t count_input(const mxArray* prhs[], int slot, int32_t least, int32_t most)
{
    const double* v = matrix_input(prhs, slot, 1, 1);
    // The negated range also refuses NaN, and it shields the cast, which is undefined for a double
    // outside int32_t. For 2.5 the cast gives 2, and 2.0 differs from 2.5, so it is refused.
    if (!(v[0] >= least && v[0] <= most) || v[0] != static_cast<double>(static_cast<int32_t>(v[0]))) {
        char what[96];
        std::snprintf(what, sizeof what, "a whole number from %d to %d", least, most);
        raise_input_error(slot, what);
    }
    return static_cast<int32_t>(v[0]);
}

const double* classes_input(const mxArray* prhs[], int slot, int32_t N, int32_t most)
{
    if (most < 0) most = N;
    const mxArray* a = prhs[slot];
    const double* c = matrix_input(prhs, slot, -1, -1);
    // matrix_input left the shape open. For N = 0 a 1 x 0 array passes here, but a 0 x 0 one does
    // not.
    if ((mxGetM(a) != 1 && mxGetN(a) != 1) || mxGetM(a) * mxGetN(a) != static_cast<size_t>(N))
        raise_input_error(slot, "one class number per point");
    for (int32_t q = 0; q < N; ++q)
        if (!(c[q] >= 1 && c[q] <= most) || c[q] != static_cast<double>(static_cast<int32_t>(c[q])))
            raise_input_error(slot, "class numbers from 1 to the point count");
    return c;
}

const double* block_classes_input(const mxArray* prhs[], int slot, int32_t N)
{
    const double* c = classes_input(prhs, slot, N);
    // Class numbers 1 to N are used as indices directly, hence N + 1 entries with entry 0 idle.
    int32_t* counts = static_cast<int32_t*>(fit_allocate_zeroed(static_cast<size_t>(N) + 1, sizeof(int32_t)));
    if (counts == nullptr) raise_on_no_memory(fit_status::no_memory);
    int32_t classes = 0;
    bool small = false;
    // Only a class's first point raises `classes`. Classes 1 1 1 1 3 3 give classes = 2, counts[1]
    // = 4 and counts[3] = 2, so class 3 sets `small`, while the absent class 2 is passed over.
    for (int32_t q = 0; q < N; ++q) classes += counts[static_cast<int32_t>(c[q])]++ == 0;
    for (int32_t k = 1; k <= N; ++k) small = small || (counts[k] > 0 && counts[k] <= TARGETS_PER_POINT);
    // Freed before the raise below, which does not return and would leak the counts.
    fit_free(counts);
    if (classes < 2 || small) raise_input_error(slot, "class numbers of at least two classes of 4 points or more");
    return c;
}

int32_t* class_numbers(const double* classes, int32_t N)
{
    // At least one entry is requested, so a null result means failure even for N = 0.
    int32_t* class_of = static_cast<int32_t*>(fit_allocate(sizeof(int32_t) * (N > 0 ? N : 1)));
    if (class_of != nullptr)
        for (int32_t q = 0; q < N; ++q) class_of[q] = static_cast<int32_t>(classes[q]) - 1;
    return class_of;
}

const double* targets_input(const mxArray* prhs[], int slot, int32_t N)
{
    const double* t = matrix_input(prhs, slot, 3, N);
    for (int64_t e = 0; e < int64_t{3} * N; ++e)
        if (!(t[e] >= 1 && t[e] <= N) || t[e] != static_cast<double>(static_cast<int32_t>(t[e])))
            raise_input_error(slot, "3 x N point numbers from 1 to N");
    return t;
}

const double* triplets_input(const mxArray* prhs[], int slot, int32_t N, int32_t least)
{
    const double* t = matrix_input(prhs, slot, 3, -1);
    const size_t K = mxGetN(prhs[slot]);
    // With `least` 0 a 3 x 0 table passes, and the function returns null.
    if (K < static_cast<size_t>(least)) raise_input_error(slot, "a table of at least one triplet");
    for (size_t e = 0; e < 3 * K; ++e)
        if (!(t[e] >= 1 && t[e] <= N) || t[e] != static_cast<double>(static_cast<int32_t>(t[e])))
            raise_input_error(slot, "3 x K point numbers from 1 to N");
    return t;
}

double* fit_output(mxArray* plhs[], int slot, int32_t rows, int32_t cols)
{
    // No has_slot test is made: the slot exists because check_fit_call demanded the exact output
    // count.
    plhs[slot] = host_create_double_matrix(static_cast<uint32_t>(rows), static_cast<uint32_t>(cols));
    return mxGetPr(plhs[slot]);
}

void raise_on_no_memory(fit_status status)
{
    if (status != fit_status::no_memory) return;
    char message[160];
    // The status carries no size, so the figure is taken from last_failed_allocation().
    std::snprintf(message, sizeof message, "%s (%llu bytes asked for)", MSG_FIT_NO_MEMORY,
                  static_cast<unsigned long long>(last_failed_allocation()));
    raise_error(message);
}

void raise_on_no_result(fit_status status)
{
    raise_on_no_memory(status);
    if (status == fit_status::interrupted) raise_error(MSG_FIT_INTERRUPTED);
}
