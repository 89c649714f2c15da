// The optimised family loops over eight-lane vectors in portable vector extensions: the proof
// that the loops hold at the widest lane count the layouts allow (an AVX-512 set would have
// eight lanes too). Built and tested everywhere, never the best target: the compiler lowers
// each vector to as many of the processor's own as it takes.
#include "loop_targets.h"

#if defined(__GNUC__)
#include "round_sizes.h"
#include "triplet_core.h"
#include "worker_team.h"

// Vectors of 64 bytes pass in memory where the processor has no such registers; every function
// here has internal linkage, so no call between builds depends on how.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {
// ---- The vector layer (vector_layer_tpl.h): eight doubles per vector, lane by lane ----
typedef double vd __attribute__((vector_size(64)));
typedef long long vmask __attribute__((vector_size(64)));
const int LANES = 8;

inline vd loadu(const double* p)
{
    vd v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
inline void storeu(double* p, vd v) { __builtin_memcpy(p, &v, sizeof v); }
inline vd splat(double x) { return vd{x, x, x, x, x, x, x, x}; }
inline vd zero() { return vd{}; }

// Masks: all bits set in a lane where the test holds; comparisons are false with NaN.
inline vd cmpgt(vd a, vd b) { return (vd)(a > b); }
inline vd cmplt(vd a, vd b) { return (vd)(a < b); }
inline vd cmple(vd a, vd b) { return (vd)(a <= b); }
inline vd mask_or(vd a, vd b) { return (vd)((vmask)a | (vmask)b); }
inline vd mask_andnot(vd m, vd x) { return (vd)(~(vmask)m & (vmask)x); }  // x and not m
inline vd select(vd m, vd a, vd b) { return (vd)(((vmask)m & (vmask)a) | (~(vmask)m & (vmask)b)); }
inline int movemask(vd m)
{
    const vmask b = (vmask)m;
    int bits = 0;
    for (int l = 0; l < LANES; ++l) bits |= static_cast<int>(b[l] & 1) << l;
    return bits;
}

// rows[k] becomes coordinate k of the eight lanes: an 8 x 8 transpose.
inline void transpose(vd* rows)
{
    vd t[LANES];
    for (int k = 0; k < LANES; ++k)
        for (int l = 0; l < LANES; ++l) t[k][l] = rows[l][k];
    for (int k = 0; k < LANES; ++k) rows[k] = t[k];
}

// Lane l: ((e0*e0 + e1*e1) + e2*e2) + e3*e3 with e_k = a[i + k] - p[l][i + k].
inline vd block_sq_sums(const double* a, const double* const* p, int32_t i)
{
    vd s[4];
    for (int k = 0; k < 4; ++k) {
        vd column;
        for (int l = 0; l < LANES; ++l) column[l] = p[l][i + k];
        const vd e = splat(a[i + k]) - column;
        s[k] = e * e;
    }
    return ((s[0] + s[1]) + s[2]) + s[3];
}

// ---- The loops over it ----
#include "family_loops_tpl.h"
}  // namespace

FAMILY_LOOPS_TABLE(portable8_family_loops);

// Plain code for this processor: every CPU it builds for runs it.
bool portable8_cpu_runs()
{
    return true;
}
#else
LOOP_TARGET_NOT_BUILT(portable8_family_loops, portable8_cpu_runs)
#endif
