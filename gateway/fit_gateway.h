// The gateway of the toolbox's own plug-ins, which only its M-files call, after checking what
// they pass: each input is still checked for what keeps the plug-in inside its arrays, and a
// failed check raises an error naming the input.
#pragma once

#include <cstdint>

#include "fit_status.h"
#include "gateway.h"

// A plug-in's pause goes on (the host abandons the call itself), so this is raised only should
// the fit report a stop it was never asked for.
const char* const MSG_FIT_INTERRUPTED = "The neighbour search or the fit was interrupted.";

struct fit_signature {
    int least_inputs;
    int outputs;
};

// The counts of the toolbox's own plug-ins: one row per private plug-in of the registry,
// fit_signatures::NAME.
namespace fit_signatures {
#define PLUGIN_FAMILY(family, contents_heading, index_heading)
#define PUBLIC_PLUGIN(name, family, inputs, outputs, input_count_message, summary)
#define PRIVATE_PLUGIN(name, family, inputs, outputs, summary) const fit_signature name = {inputs, outputs};
#include "registry.def"
#undef PLUGIN_FAMILY
#undef PUBLIC_PLUGIN
#undef PRIVATE_PLUGIN
}  // namespace fit_signatures

// The call's input count, at least sig.least_inputs, and its output count, exactly sig.outputs
// (the M-files ask for every output, so each has its slot); `usage` is the message otherwise.
void check_fit_call(const fit_signature& sig, int nrhs, int nlhs, const char* usage);

// Raises "Input SLOT must be WHAT.", the slot counted from 1 as the M-files count.
[[noreturn]] void raise_input_error(int slot, const char* what);

// Input `slot` as a full real double matrix of rows x cols (-1: any count); its data.
const double* matrix_input(const mxArray* prhs[], int slot, int32_t rows, int32_t cols);

// Whether input `slot` is empty (0 elements), whatever its class.
bool empty_input(const mxArray* prhs[], int slot);

// Input `slot`'s first double as a whole number from least to most.
int32_t count_input(const mxArray* prhs[], int slot, int32_t least, int32_t most);

// Input `slot`, N class numbers from 1 to `most` (N by default; a row or a column), checked;
// then copied into class_of (0-based, from malloc: the caller frees it), or null when there is
// no memory.
const double* classes_input(const mxArray* prhs[], int slot, int32_t N, int32_t most = -1);
int32_t* class_numbers(const double* classes, int32_t N);

// classes_input for the points of a block table: also at least two classes, and every class
// with at least TARGETS_PER_POINT + 1 points (each point needs its targets and an impostor).
const double* block_classes_input(const mxArray* prhs[], int slot, int32_t N);

// Input `slot` as 3 x N point numbers from 1 to N.
const double* targets_input(const mxArray* prhs[], int slot, int32_t N);

// Input `slot` as a general table: 3 x K point numbers from 1 to N, K at least `least`.
const double* triplets_input(const mxArray* prhs[], int slot, int32_t N, int32_t least);

// A rows x cols double output in plhs[slot].
double* fit_output(mxArray* plhs[], int slot, int32_t rows, int32_t cols);

// Raises MSG_FIT_NO_MEMORY, with the bytes that were asked for, when the status says so.
void raise_on_no_memory(fit_status status);

// Raises where nothing was computed: raise_on_no_memory's error on no_memory, and
// MSG_FIT_INTERRUPTED on interrupted; returns on done and non_finite.
void raise_on_no_result(fit_status status);
