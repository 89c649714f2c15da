// The messages of the plug-ins' checks, host-free: the MEX gateway raises them, and the Python
// extension raises those that hold in its conventions.
#pragma once

// The fixed messages of the three call checks.
const char* const MSG_THREE_INPUTS = "Exactly three input arguments required.";
const char* const MSG_TWO_INPUTS_EUCLID = "Exactly Two input arguments required.";
const char* const MSG_TWO_INPUTS_SELECT = "Two input arguments required.";
const char* const MSG_TOO_MANY_OUTPUTS = "Too many output arguments.";
const char* const MSG_INPUT_NOT_DOUBLE = "Input array must be of type double.";

// Messages of the input checks that follow the three above. Each names the input and what
// it must be; together they keep every read and write inside its array and every offset
// inside 32 bits.
const char* const MSG_INPUT1_NOT_FULL_REAL = "Input 1 must be a full real matrix.";
const char* const MSG_INPUT1_TOO_LARGE = "Input 1 must be small enough for 32-bit element offsets.";
const char* const MSG_TABLE_NOT_DOUBLE = "Input 2 must be a full real matrix of type double.";
const char* const MSG_INPUT2_TOO_LARGE = "Input 2 must be small enough for 32-bit element offsets.";
const char* const MSG_TABLE_ROWS = "Input 2 must have at least three rows.";
const char* const MSG_BLOCK_TABLE_COLUMNS = "Input 2 must have at least 30 columns per column of input 1.";
const char* const MSG_POINT_NUMBERS = "Input 2 must hold point numbers from 1 to the column count of input 1.";
const char* const MSG_MATRIX_NOT_DOUBLE = "Input 3 must be a full real matrix of type double.";
const char* const MSG_MATRIX_SIZE = "Input 3 must have at least d*d elements, where d is the row count of input 1.";
const char* const MSG_COUNT_NOT_NUMERIC = "Input 2 must be a nonempty, full, real numeric array.";
const char* const MSG_COUNT_RANGE = "Input 2 must truncate to a count from 0 to 2^31 - 1.";
const char* const MSG_NO_SCRATCH = "Not enough memory for the scratch vectors.";

// What the toolbox's own plug-ins raise where the search or the fit cannot have its memory.
const char* const MSG_FIT_NO_MEMORY = "Not enough memory for the neighbour search or the fit.";
