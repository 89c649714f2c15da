// The vector layer (vector_layer_tpl.h) in GCC/Clang vector extensions, for any lane count:
// included by a loops_*.cpp inside its unnamed namespace after it has defined vd (LANES
// doubles), vmask (LANES long longs) and LANES. The compiler lowers each operation to the
// processor's own vectors, or to scalar code; every one acts lane by lane.

inline vd loadu(const double* p)
{
    vd v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
inline void storeu(double* p, vd v)
{
    __builtin_memcpy(p, &v, sizeof v);
}
inline vd splat(double x)
{
    double lanes[LANES];
    for (int l = 0; l < LANES; ++l) lanes[l] = x;
    return loadu(lanes);
}
inline vd zero()
{
    return vd{};
}

// Masks: all bits set in a lane where the test holds; comparisons are false with NaN.
inline vd cmpgt(vd a, vd b)
{
    return (vd)(a > b);
}
inline vd cmplt(vd a, vd b)
{
    return (vd)(a < b);
}
inline vd cmple(vd a, vd b)
{
    return (vd)(a <= b);
}
inline vd mask_or(vd a, vd b)
{
    return (vd)((vmask)a | (vmask)b);
}
inline vd mask_andnot(vd m, vd x)
{
    return (vd)(~(vmask)m & (vmask)x);
}  // x and not m
inline vd select(vd m, vd a, vd b)
{
    return (vd)(((vmask)m & (vmask)a) | (~(vmask)m & (vmask)b));
}
inline int movemask(vd m)
{
    const vmask b = (vmask)m;
    int bits = 0;
    for (int l = 0; l < LANES; ++l) bits |= static_cast<int>(b[l] & 1) << l;
    return bits;
}

// rows[k] becomes coordinate k of the lanes: a LANES x LANES transpose.
inline void transpose(vd* rows)
{
    double in[LANES][LANES], out[LANES][LANES];
    for (int l = 0; l < LANES; ++l) storeu(in[l], rows[l]);
    for (int k = 0; k < LANES; ++k)
        for (int l = 0; l < LANES; ++l) out[k][l] = in[l][k];
    for (int k = 0; k < LANES; ++k) rows[k] = loadu(out[k]);
}

// Lane l: ((e0*e0 + e1*e1) + e2*e2) + e3*e3 with e_k = a[i + k] - p[l][i + k].
inline vd block_sq_sums(const double* a, const double* const* p, int32_t i)
{
    vd s[4];
    for (int k = 0; k < 4; ++k) {
        double column[LANES];
        for (int l = 0; l < LANES; ++l) column[l] = p[l][i + k];
        const vd e = splat(a[i + k]) - loadu(column);
        s[k] = e * e;
    }
    return ((s[0] + s[1]) + s[2]) + s[3];
}
