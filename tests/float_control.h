// The floating-point control register, read and written directly as a caller of the plug-ins
// may (the host, or another library in its process): MXCSR on x86, FPCR on AArch64. The modes
// a caller may leave in it that change results, each with a probe: one operation whose result
// shows whether this processor, or the emulator it runs under, honours the mode.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "bit_view.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#define HAVE_FLOAT_CONTROL 1
#elif defined(__aarch64__)
#define HAVE_FLOAT_CONTROL 1
#endif

#if defined(HAVE_FLOAT_CONTROL)

inline uint64_t read_float_control()
{
#if defined(__SSE2__)
    return _mm_getcsr();
#else
    uint64_t v;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(v) : : "memory");
    return v;
#endif
}

inline void write_float_control(uint64_t v)
{
#if defined(__SSE2__)
    _mm_setcsr(static_cast<uint32_t>(v));
#else
    __asm__ __volatile__("msr fpcr, %0" : : "r"(v) : "memory");
#endif
}

#if defined(__SSE2__)
// MXCSR also holds the status flags, which a call may raise: they are the caller's to see.
const uint64_t FLOAT_CONTROL_BITS = 0xFFC0;
// All exceptions masked, round to nearest, no flush-to-zero, no denormals-are-zero.
const uint64_t DEFINED_FLOAT_CONTROL = 0x1F80;
const uint64_t FLOAT_ROUNDING_FIELD = 0x6000;
#else
// FPCR holds controls only; the defined mode is all of them off.
const uint64_t FLOAT_CONTROL_BITS = ~0ull;
const uint64_t DEFINED_FLOAT_CONTROL = 0;
const uint64_t FLOAT_ROUNDING_FIELD = 3ull << 22;  // RMode
// FEAT_AFP's alternative NaN and flush handling (AH) and lane-keeping scalar results (NEP):
// no probe of their own, set by the golden test's caller where the processor has them.
const uint64_t FPCR_AFP_HANDLING = 0x6;
#endif

// x, through memory at this point of the program: the arithmetic that reads it cannot start
// earlier, nor can the arithmetic that makes it end later, than the register writes around it.
inline double opaque(double x)
{
    __asm__ __volatile__("" : "+m"(x));
    return x;
}

// A caller's mode: the bits of `field` set to `value`. Its probe gives defined_bits in the
// defined mode and mode_bits in this one. shows_in_loops: the family loops have inputs whose
// outputs it changes (those of test_float_mode.cpp).
struct caller_float_mode {
    const char* name;
    uint64_t field;
    uint64_t value;
    double (*probe)();
    uint64_t defined_bits;
    uint64_t mode_bits;
    bool shows_in_loops;

    uint64_t applied_to(uint64_t control) const { return (control & ~field) | value; }
};

// The probe's result with this mode set in the control register, the guard bypassed.
inline double probe_under(const caller_float_mode& m)
{
    const uint64_t original = read_float_control();
    write_float_control(m.applied_to(original));
    const double result = m.probe();
    write_float_control(original);
    return result;
}

// Whether the control register keeps `value` in the bits of `field` (a processor without the
// feature reads them as zero; valgrind keeps no MXCSR mode).
inline bool control_keeps(uint64_t field, uint64_t value)
{
    const uint64_t original = read_float_control();
    const uint64_t wanted = (original & ~field) | value;
    write_float_control(wanted);
    const uint64_t kept = read_float_control();
    write_float_control(original);
    return (kept & FLOAT_CONTROL_BITS) == (wanted & FLOAT_CONTROL_BITS);
}

inline bool mode_is_kept(const caller_float_mode& m)
{
    return control_keeps(m.field, m.value);
}

// The probes: a product below the normal range, an addition the rounding direction decides, a
// NaN's payload carried through an addition, a subnormal input scaled into the normal range.
inline double tiny_product()
{
    return opaque(opaque(0x1p-1000) * opaque(0x1p-60));
}
inline double one_plus_a_little()
{
    return opaque(opaque(1.0) + opaque(0x1p-60));
}
inline double one_minus_a_little()
{
    return opaque(opaque(1.0) - opaque(0x1p-60));
}
inline double minus_one_plus_a_little()
{
    return opaque(opaque(-1.0) + opaque(0x1p-60));
}
inline double nan_payload_plus_one()
{
    return opaque(opaque(from_bits(0x7FF8000000000123ull)) + opaque(1.0));
}
inline double subnormal_times_large()
{
    return opaque(opaque(0x1p-1060) * opaque(0x1p100));
}

// Every mode a caller may set here that changes a result.
inline std::vector<caller_float_mode> caller_float_modes()
{
#if defined(__SSE2__)
    const uint64_t ROUNDING = FLOAT_ROUNDING_FIELD;
    return {
        {"flush_to_zero", 0x8040, 0x8040, tiny_product, 0x0000000000004000ull, 0, true},  // FTZ and DAZ
        {"round_up", ROUNDING, 0x4000, one_plus_a_little, 0x3FF0000000000000ull, 0x3FF0000000000001ull, true},
        {"round_down", ROUNDING, 0x2000, one_minus_a_little, 0x3FF0000000000000ull, 0x3FEFFFFFFFFFFFFFull, true},
        {"round_toward_zero", ROUNDING, 0x6000, minus_one_plus_a_little, 0xBFF0000000000000ull, 0xBFEFFFFFFFFFFFFFull,
         true},
    };
#else
    const uint64_t RMODE = FLOAT_ROUNDING_FIELD;
    // No NaN of an input reaches an output through arithmetic (a NaN margin does not count, a
    // selected entry is copied), so the default-NaN mode shows in no output of the loops today;
    // the guard clears it all the same, and its probe shows that.
    return {
        {"flush_to_zero", 1ull << 24, 1ull << 24, tiny_product, 0x0000000000004000ull, 0, true},  // FZ
        {"round_up", RMODE, 1ull << 22, one_plus_a_little, 0x3FF0000000000000ull, 0x3FF0000000000001ull, true},
        {"round_down", RMODE, 2ull << 22, one_minus_a_little, 0x3FF0000000000000ull, 0x3FEFFFFFFFFFFFFFull, true},
        {"round_toward_zero", RMODE, 3ull << 22, minus_one_plus_a_little, 0xBFF0000000000000ull, 0xBFEFFFFFFFFFFFFFull,
         true},
        {"default_nan", 1ull << 25, 1ull << 25, nan_payload_plus_one, 0x7FF8000000000123ull, 0x7FF8000000000000ull,
         false},  // DN
        // FEAT_AFP: FIZ flushes subnormal inputs.
        {"flush_inputs", 1ull << 0, 1ull << 0, subnormal_times_large, 0x03F0000000000000ull, 0, true},
    };
#endif
}

#endif
