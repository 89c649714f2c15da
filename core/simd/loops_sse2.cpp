// The optimised family loops for SSE2, the baseline of every x86 processor this builds for.
#include "loop_targets.h"

#if defined(__GNUC__) && defined(__SSE2__)
#include <emmintrin.h>

#include "round_sizes.h"
#include "triplet_core.h"
#include "runtime/platform.h"
#include "runtime/worker_team.h"

namespace {
// ---- The vector layer (vector_layer_tpl.h): two doubles per vector ----
using vd = __m128d;
const int LANES = 2;

inline vd loadu(const double* p)
{
    return _mm_loadu_pd(p);
}
inline void storeu(double* p, vd v)
{
    _mm_storeu_pd(p, v);
}
inline vd splat(double x)
{
    return _mm_set1_pd(x);
}
inline vd zero()
{
    return _mm_setzero_pd();
}

// Masks: all bits set in a lane where the test holds. Ordered comparisons: false with NaN.
inline vd cmpgt(vd a, vd b)
{
    return _mm_cmpgt_pd(a, b);
}
inline vd cmplt(vd a, vd b)
{
    return _mm_cmplt_pd(a, b);
}
inline vd cmple(vd a, vd b)
{
    return _mm_cmple_pd(a, b);
}
inline vd mask_or(vd a, vd b)
{
    return _mm_or_pd(a, b);
}
inline vd mask_andnot(vd m, vd x)
{
    return _mm_andnot_pd(m, x);
}  // x and not m
inline vd select(vd m, vd a, vd b)
{
    return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b));
}
inline int movemask(vd m)
{
    return _mm_movemask_pd(m);
}

// rows[k] becomes coordinate k of the two lanes: a 2 x 2 transpose.
inline void transpose(vd* rows)
{
    const vd t0 = _mm_unpacklo_pd(rows[0], rows[1]), t1 = _mm_unpackhi_pd(rows[0], rows[1]);
    rows[0] = t0;
    rows[1] = t1;
}

// Lane l: ((e0*e0 + e1*e1) + e2*e2) + e3*e3 with e_k = a[i + k] - p[l][i + k]; the unpacks
// regroup each lane's squares by coordinate.
inline vd block_sq_sums(const double* a, const double* const* p, int32_t i)
{
    const vd a01 = _mm_loadu_pd(a + i), a23 = _mm_loadu_pd(a + i + 2);
    const vd dx0 = a01 - _mm_loadu_pd(p[0] + i), dx1 = a01 - _mm_loadu_pd(p[1] + i);
    const vd dy0 = a23 - _mm_loadu_pd(p[0] + i + 2), dy1 = a23 - _mm_loadu_pd(p[1] + i + 2);
    const vd qx0 = dx0 * dx0, qx1 = dx1 * dx1, qy0 = dy0 * dy0, qy1 = dy1 * dy1;
    const vd s0 = _mm_unpacklo_pd(qx0, qx1), s1 = _mm_unpackhi_pd(qx0, qx1);
    const vd s2 = _mm_unpacklo_pd(qy0, qy1), s3 = _mm_unpackhi_pd(qy0, qy1);
    return ((s0 + s1) + s2) + s3;
}

// ---- The loops over it ----
#include "family_loops_tpl.h"
}  // namespace

FAMILY_LOOPS_TABLE(sse2_family_loops);

// Every x86 processor this builds for has SSE2.
bool sse2_cpu_runs()
{
    return true;
}
#else
LOOP_TARGET_NOT_BUILT(sse2_family_loops, sse2_cpu_runs)
#endif
