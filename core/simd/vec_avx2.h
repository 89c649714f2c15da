// Vector layer for AVX2 (no FMA): four doubles per vector. Included by kernels_avx2.cpp
// inside its namespace, where every function is compiled for AVX2.
using vd = __m256d;
const int32_t W = 4;

inline vd loadu(const double* p) { return _mm256_loadu_pd(p); }
inline void storeu(double* p, vd v) { _mm256_storeu_pd(p, v); }
inline vd splat(double x) { return _mm256_set1_pd(x); }
inline vd zero() { return _mm256_setzero_pd(); }

// Masks: all bits set in a lane where the test holds. Ordered comparisons: false with NaN.
inline vd all_lanes() { return _mm256_castsi256_pd(_mm256_set1_epi64x(-1)); }
inline vd cmpgt(vd a, vd b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
inline vd cmplt(vd a, vd b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
inline vd cmple(vd a, vd b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
inline vd mask_or(vd a, vd b) { return _mm256_or_pd(a, b); }
inline vd mask_andnot(vd m, vd x) { return _mm256_andnot_pd(m, x); }  // x and not m
inline vd select(vd m, vd a, vd b) { return _mm256_blendv_pd(b, a, m); }
inline int movemask(vd m) { return _mm256_movemask_pd(m); }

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

// Lane l: ((e0*e0 + e1*e1) + e2*e2) + e3*e3 with e_k = a[i + k] - p[l][i + k]. Each pair
// register holds two coordinates of lanes l and l + 2; the unpacks regroup the squares by
// coordinate, so every lane adds its own four squares in coordinate order.
inline vd block_sq_sums(const double* a, const double* const* p, int32_t i)
{
    const vd a01 = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(a + i));
    const vd a23 = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(a + i + 2));
    const vd x02 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p[0] + i)), _mm_loadu_pd(p[2] + i), 1);
    const vd x13 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p[1] + i)), _mm_loadu_pd(p[3] + i), 1);
    const vd y02 =
        _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p[0] + i + 2)), _mm_loadu_pd(p[2] + i + 2), 1);
    const vd y13 =
        _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p[1] + i + 2)), _mm_loadu_pd(p[3] + i + 2), 1);
    const vd dx02 = a01 - x02, dx13 = a01 - x13, dy02 = a23 - y02, dy13 = a23 - y13;
    const vd qx02 = dx02 * dx02, qx13 = dx13 * dx13, qy02 = dy02 * dy02, qy13 = dy13 * dy13;
    const vd s0 = _mm256_unpacklo_pd(qx02, qx13), s1 = _mm256_unpackhi_pd(qx02, qx13);
    const vd s2 = _mm256_unpacklo_pd(qy02, qy13), s3 = _mm256_unpackhi_pd(qy02, qy13);
    return ((s0 + s1) + s2) + s3;
}
