// Control-register access per architecture: MXCSR on x86 (the SSE2 unit does all our
// arithmetic, also on 32-bit builds), FPCR on AArch64, the C floating-point environment
// elsewhere (rounding only: it has no portable flush-to-zero control).
#include "runtime/float_mode.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <xmmintrin.h>

namespace {
const uint32_t MXCSR_STATUS_FLAGS = 0x003F;
const uint32_t MXCSR_DEFINED = 0x1F80;  // all exceptions masked, round to nearest, no FTZ/DAZ
}  // namespace

float_mode enter_defined_float_mode()
{
    const uint32_t saved = _mm_getcsr();
    _mm_setcsr(MXCSR_DEFINED | (saved & MXCSR_STATUS_FLAGS));
    return saved;
}

void restore_float_mode(float_mode saved)
{
    _mm_setcsr(static_cast<uint32_t>(saved));
}

#elif defined(__aarch64__)

namespace {
// FPCR holds controls only (the status flags are in FPSR), and the defined mode is all of them
// off, the value Linux starts every thread with: round to nearest (bits 22-23), no flush-to-zero
// (24; 19 for half precision), no default-NaN mode (25, which would drop the payload of a NaN
// that an input carries into a result), no alternative half precision (26), no trapped
// exceptions (8-12, 15), and the FEAT_AFP controls off where a processor has them: no flushing
// of inputs (FIZ, 0), no alternative NaN and flush handling (AH, 1), scalar results that clear
// a register's other lanes (NEP, 2), as compiled code expects.
const uint64_t FPCR_DEFINED = 0;
}  // namespace

float_mode enter_defined_float_mode()
{
    uint64_t saved;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(saved));
    __asm__ __volatile__("msr fpcr, %0" : : "r"(FPCR_DEFINED));
    return saved;
}

void restore_float_mode(float_mode saved)
{
    __asm__ __volatile__("msr fpcr, %0" : : "r"(saved));
}

#else
#include <cfenv>

float_mode enter_defined_float_mode()
{
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    return static_cast<float_mode>(saved);
}

void restore_float_mode(float_mode saved)
{
    std::fesetround(static_cast<int>(saved));
}
#endif
