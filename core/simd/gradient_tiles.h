// The gradient of the general and block Mahalanobis loops: register tiles of G over the active
// triplets, lower triangle, mirrored. Included by each loops_*.cpp inside its unnamed namespace, after the vector layer.

struct active_triplet {
    const double* u;  // anchor minus impostor, d doubles
    const double* w;  // anchor minus target, d doubles
    double g;         // slope
};

// Lanes hold CB x NR*LANES entries (rows r0.., columns c0..) of G; each adds
// g * ((u[c] * u[r]) - (w[c] * w[r])) for the active triplets in table order, so the sum of
// every entry keeps the reference order. G stays in the tile for the whole list.
template <int CB, int NR>
void gradient_tile(double* G, int32_t d, int32_t c0, int32_t r0, const active_triplet* act, int32_t na)
{
    vd acc[CB][NR];
    UNROLL_FULLY
    for (int c = 0; c < CB; ++c)
        UNROLL_FULLY
        for (int j = 0; j < NR; ++j) acc[c][j] = loadu(G + r0 + j * LANES + (c0 + c) * d);
    for (int32_t a = 0; a < na; ++a) {
        const double* u = act[a].u;
        const double* w = act[a].w;
        const vd g = splat(act[a].g);
        vd ur[NR], wr[NR];
        UNROLL_FULLY
        for (int j = 0; j < NR; ++j) {
            ur[j] = loadu(u + r0 + j * LANES);
            wr[j] = loadu(w + r0 + j * LANES);
        }
        UNROLL_FULLY
        for (int c = 0; c < CB; ++c) {
            const vd uc = splat(u[c0 + c]);
            const vd wc = splat(w[c0 + c]);
            UNROLL_FULLY
            for (int j = 0; j < NR; ++j) acc[c][j] = acc[c][j] + g * ((uc * ur[j]) - (wc * wr[j]));
        }
    }
    UNROLL_FULLY
    for (int c = 0; c < CB; ++c)
        UNROLL_FULLY
        for (int j = 0; j < NR; ++j) storeu(G + r0 + j * LANES + (c0 + c) * d, acc[c][j]);
}

void gradient_entry(double* G, int32_t d, int32_t c, int32_t r, const active_triplet* act, int32_t na)
{
    double x = G[r + c * d];
    for (int32_t a = 0; a < na; ++a) {
        const double* u = act[a].u;
        const double* w = act[a].w;
        x = x + act[a].g * ((u[c] * u[r]) - (w[c] * w[r]));
    }
    G[r + c * d] = x;
}

// Rows c0 .. d-1 of columns c0 .. c0+CB-1.
template <int CB>
void gradient_columns(double* G, int32_t d, int32_t c0, const active_triplet* act, int32_t na)
{
    int32_t r = c0;
    for (; r + 2 * LANES <= d; r += 2 * LANES) gradient_tile<CB, 2>(G, d, c0, r, act, na);
    for (; r + LANES <= d; r += LANES) gradient_tile<CB, 1>(G, d, c0, r, act, na);
    for (; r < d; ++r)
        UNROLL_FULLY
        for (int c = 0; c < CB; ++c) gradient_entry(G, d, c0 + c, r, act, na);
}

// The increment of (r, c) equals that of (c, r) bit for bit: the products commute, and an
// active triplet's differences hold no NaN (it would have made the margin NaN), so no NaN
// payload depends on the operand order. The lower triangle is accumulated and copied to the
// upper one once at the end.
void gradient_lower_triangle(double* G, int32_t d, const active_triplet* act, int32_t na)
{
    int32_t c = 0;
    for (; c + 4 <= d; c += 4) gradient_columns<4>(G, d, c, act, na);
    for (; c < d; ++c) gradient_columns<1>(G, d, c, act, na);
}

void mirror_and_divide(double* G, int32_t d, double K)
{
    for (int32_t c = 0; c < d; ++c)
        for (int32_t r = c + 1; r < d; ++r) G[c + r * d] = G[r + c * d];
    const int32_t entries = d * d;
    const vd k = splat(K);
    int32_t i = 0;
    for (; i + LANES <= entries; i += LANES) storeu(G + i, loadu(G + i) / k);
    for (; i < entries; ++i) G[i] = G[i] / K;
}

// dst[r] = a[r] - b[r], r < d.
void difference(double* dst, const double* a, const double* b, int32_t d)
{
    int32_t r = 0;
    for (; r + LANES <= d; r += LANES) storeu(dst + r, loadu(a + r) - loadu(b + r));
    for (; r < d; ++r) dst[r] = a[r] - b[r];
}
