// The optimised family loops in portable vector extensions: the fast path on processors other
// than x86, built (and tested) on x86 too.
#include "loop_targets.h"

#if defined(__GNUC__)
#include "round_sizes.h"
#include "triplet_core.h"
#include "worker_team.h"

namespace {
// ---- The vector layer (vector_layer_tpl.h): two doubles per vector in GCC/Clang vector
// extensions, lowered by the compiler to the target's own vectors (or to scalar code) ----
typedef double vd __attribute__((vector_size(16)));
typedef long long vmask __attribute__((vector_size(16)));
const int LANES = 2;

inline vd loadu(const double* p)
{
    vd v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
inline void storeu(double* p, vd v) { __builtin_memcpy(p, &v, sizeof v); }
inline vd splat(double x) { return vd{x, x}; }
inline vd zero() { return vd{0.0, 0.0}; }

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
    return static_cast<int>((b[0] & 1) | (b[1] & 2));
}

// rows[k] becomes coordinate k of the two lanes: a 2 x 2 transpose.
inline void transpose(vd* rows)
{
    const vd t0 = {rows[0][0], rows[1][0]}, t1 = {rows[0][1], rows[1][1]};
    rows[0] = t0;
    rows[1] = t1;
}

// Lane l: ((e0*e0 + e1*e1) + e2*e2) + e3*e3 with e_k = a[i + k] - p[l][i + k].
inline vd block_sq_sums(const double* a, const double* const* p, int32_t i)
{
    vd s[4];
    for (int k = 0; k < 4; ++k) {
        const vd e = splat(a[i + k]) - vd{p[0][i + k], p[1][i + k]};
        s[k] = e * e;
    }
    return ((s[0] + s[1]) + s[2]) + s[3];
}

// ---- The loops over it ----
#include "family_loops_tpl.h"
}  // namespace

FAMILY_LOOPS_TABLE(portable_family_loops);

// Plain code for this processor: every CPU it builds for runs it.
bool portable_cpu_runs()
{
    return true;
}
#else
LOOP_TARGET_NOT_BUILT(portable_family_loops, portable_cpu_runs)
#endif
