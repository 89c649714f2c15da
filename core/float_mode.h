// The floating-point mode every result is defined in: round to nearest, subnormals kept
// (no flush-to-zero, no denormals-are-zero), exceptions masked. Another library in the
// host process may have changed the mode; a plug-in sets it around its loops and gives the
// caller's mode back afterwards.
#pragma once

#include <cstdint>

typedef uint64_t float_mode;

// Saves the caller's mode and sets the defined one.
float_mode enter_defined_float_mode();

// Restores a mode saved by enter_defined_float_mode.
void restore_float_mode(float_mode saved);
