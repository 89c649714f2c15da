// The floating-point mode every result is defined in: round to nearest, subnormals kept
// (no flush-to-zero, no denormals-are-zero), a NaN's payload carried into results (no
// default-NaN mode), exceptions masked. Another library in the
// host process may have changed the mode; the family functions set it around their loops and
// give the caller's mode back afterwards.
#pragma once

#include <cstdint>

typedef uint64_t float_mode;

// Saves the caller's mode and sets the defined one.
float_mode enter_defined_float_mode();

// Restores a mode saved by enter_defined_float_mode.
void restore_float_mode(float_mode saved);

// The defined mode for the guard's lifetime on this thread; the mode it found afterwards.
class defined_float_mode {
public:
    defined_float_mode() : saved_(enter_defined_float_mode()) {}
    ~defined_float_mode() { restore_float_mode(saved_); }
    defined_float_mode(const defined_float_mode&) = delete;
    defined_float_mode& operator=(const defined_float_mode&) = delete;

private:
    float_mode saved_;
};
