// The gateway every plug-in runs first: call checks with their fixed messages, input sizes
// and data, output creation in slot order, and the output-slot rule.
#pragma once

#include <cstdint>

#include "families.h"
#include "messages.h"
#include "mex_api.h"

struct plugin_signature {
    int required_inputs;
    int max_outputs;
    const char* input_count_message;
};

// The signature table: one row per public plug-in of the registry, signature::NAME.
namespace signature {
#define PLUGIN_FAMILY(family, contents_heading, index_heading)
#define PUBLIC_PLUGIN(name, family, inputs, outputs, input_count_message, summary) \
    const plugin_signature name = {inputs, outputs, input_count_message};
#define PRIVATE_PLUGIN(name, family, inputs, outputs, summary)
#include "registry.def"
#undef PLUGIN_FAMILY
#undef PUBLIC_PLUGIN
#undef PRIVATE_PLUGIN
}  // namespace signature

// Raises the host's error; the host never returns control to the plug-in.
[[noreturn]] void raise_error(const char* message);

// The three checks, in their fixed order: input count, output count, class of input 1.
void check_call(const plugin_signature& sig, int nlhs, int nrhs, const mxArray* prhs[]);

int32_t row_count(const mxArray* a);
int32_t column_count(const mxArray* a);
const double* input_data(const mxArray* a);

// The column count of an input whose data may still be taken, once its class has passed.
// Octave holds eye(n) as a diagonal matrix and a:b:c as a range, and makes a full copy at the
// first data request; dimensions read before that request are cached with the lazy value and
// never freed, so mxGetN must not come first. The count comes from the element count, which
// caches nothing; without rows to divide by, from mxGetN after the data request, whose copy
// then holds no element. The copy of a large input is still only made once its sizes pass.
size_t columns_before_data(const mxArray* a);

// The host provides max(nlhs, 1) output slots.
inline bool has_slot(int slot, int nlhs)
{
    return slot < (nlhs > 1 ? nlhs : 1);
}

// d*d x 1 gradient, created with the double-matrix call, stored into plhs[slot].
double* create_gradient_output(mxArray* plhs[], int slot, int32_t d);

// 1 x 1 loss set to 0. Without a slot the loss is held in *unslotted instead of a host array.
double* create_loss_output(mxArray* plhs[], int slot, int nlhs, double* unslotted);

// K x 1 per-triplet vector (weights or slopes); without a slot it is not materialised and
// null is returned, since nothing else reads it.
double* create_triplet_vector_output(mxArray* plhs[], int slot, int nlhs, int32_t count);

// m x n double matrix (selection outputs), stored only where a slot exists.
double* create_matrix_output(mxArray* plhs[], int slot, int nlhs, int32_t m, int32_t n);

// Raises the scratch error when a family function could not run.
void raise_on_failure(family_status status);

// X (input 1), a general table T (input 2) and M (input 3) with their sizes, after the
// checks that keep the general loop inside its arrays; a failed check raises an error.
triplet_inputs read_general_inputs(const mxArray* prhs[]);

// X, a block table T and, when with_matrix, M, after the block loop's checks.
triplet_inputs read_block_inputs(const mxArray* prhs[], bool with_matrix);

struct selection_inputs {
    const double* A;  // m x n
    int32_t m;
    int32_t n;
    int32_t k;  // 0 or more; 0 selects nothing
};

// A (input 1) and k, the value of input 2's first element truncated toward zero, after the
// checks of both.
selection_inputs read_selection_inputs(const mxArray* prhs[]);
