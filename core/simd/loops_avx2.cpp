// The optimised family loops compiled for AVX2 through a target attribute on every function
// (no FMA: the attribute names avx2 alone, and -ffp-contract=off holds here too).
#include "loop_targets.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>

#include "round_sizes.h"
#include "triplet_core.h"
#include "runtime/platform.h"
#include "runtime/worker_team.h"

// Only this file's own functions follow, each with internal linkage, so no inline copy
// compiled for AVX2 can be chosen by the linker for code that runs on any x86.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace {
// ---- The vector layer (vector_layer_tpl.h): four doubles per vector, no FMA ----
using vd = __m256d;
const int LANES = 4;

inline vd loadu(const double* p)
{
    return _mm256_loadu_pd(p);
}
inline void storeu(double* p, vd v)
{
    _mm256_storeu_pd(p, v);
}
inline vd splat(double x)
{
    return _mm256_set1_pd(x);
}
inline vd zero()
{
    return _mm256_setzero_pd();
}

// Masks: all bits set in a lane where the test holds. Ordered comparisons: false with NaN.
inline vd cmpgt(vd a, vd b)
{
    return _mm256_cmp_pd(a, b, _CMP_GT_OQ);
}
inline vd cmplt(vd a, vd b)
{
    return _mm256_cmp_pd(a, b, _CMP_LT_OQ);
}
inline vd cmple(vd a, vd b)
{
    return _mm256_cmp_pd(a, b, _CMP_LE_OQ);
}
inline vd mask_or(vd a, vd b)
{
    return _mm256_or_pd(a, b);
}
inline vd mask_andnot(vd m, vd x)
{
    return _mm256_andnot_pd(m, x);
}  // x and not m
inline vd select(vd m, vd a, vd b)
{
    return _mm256_blendv_pd(b, a, m);
}
inline int movemask(vd m)
{
    return _mm256_movemask_pd(m);
}

// rows[k] becomes coordinate k of the four lanes: a 4 x 4 transpose.
inline void transpose(vd* rows)
{
    const vd t0 = _mm256_unpacklo_pd(rows[0], rows[1]), t1 = _mm256_unpackhi_pd(rows[0], rows[1]);
    const vd t2 = _mm256_unpacklo_pd(rows[2], rows[3]), t3 = _mm256_unpackhi_pd(rows[2], rows[3]);
    rows[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
    rows[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
    rows[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
    rows[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
}

// Lane l: ((e0*e0 + e1*e1) + e2*e2) + e3*e3 with e_k = a[i + k] - p[l][i + k]. The squares
// are formed by impostor, four coordinates per vector, and transposed to one vector per
// coordinate, so every lane adds its own four squares in coordinate order.
inline vd block_sq_sums(const double* a, const double* const* p, int32_t i)
{
    const vd av = loadu(a + i);
    const vd e0 = av - loadu(p[0] + i), e1 = av - loadu(p[1] + i);
    const vd e2 = av - loadu(p[2] + i), e3 = av - loadu(p[3] + i);
    vd q[4] = {e0 * e0, e1 * e1, e2 * e2, e3 * e3};
    transpose(q);
    return ((q[0] + q[1]) + q[2]) + q[3];
}

// ---- The loops over it ----
#include "family_loops_tpl.h"
}  // namespace

FAMILY_LOOPS_TABLE(avx2_family_loops);

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// Outside the attribute: this runs on every x86 processor.
bool avx2_cpu_runs()
{
    __builtin_cpu_init();  // a shared library may run before the runtime's own initialisation
    return __builtin_cpu_supports("avx2");
}
#else
LOOP_TARGET_NOT_BUILT(avx2_family_loops, avx2_cpu_runs)
#endif
