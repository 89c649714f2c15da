// The distance rows of the neighbour search (neighbour_search.h): for a tile of queries and a
// block of packed references, every distance (qq + rr) - (c + c) with the cross sum c added in
// coordinate order. Lanes hold references, so each lane adds its own terms in the scalar order
// and no result depends on LANES. Included by each loops_*.cpp inside its unnamed namespace,
// after the vector layer.

const int32_t DISTANCE_TILE_QUERIES = 4;

// One tile of `rows` queries (at most DISTANCE_TILE_QUERIES) against one group of
// NEIGHBOUR_PANEL_WIDTH references; the check gains D - D for every distance D.
template <int32_t ROWS>
void distance_tile(const distance_rows_call& c, int32_t h0, int32_t g, vd& check)
{
    const int32_t NV = NEIGHBOUR_PANEL_WIDTH / LANES;
    const int32_t d = c.d;
    const double* p = c.panel + static_cast<int64_t>(g) * d * NEIGHBOUR_PANEL_WIDTH;
    const double* q[ROWS];
    UNROLL_FULLY
    for (int32_t h = 0; h < ROWS; ++h) q[h] = c.queries[h0 + h];
    vd acc[ROWS][NV];
    UNROLL_FULLY
    for (int32_t h = 0; h < ROWS; ++h) {
        UNROLL_FULLY
        for (int32_t v = 0; v < NV; ++v) acc[h][v] = zero();
    }
    for (int32_t i = 0; i < d; ++i) {
        vd a[NV];
        UNROLL_FULLY
        for (int32_t v = 0; v < NV; ++v) a[v] = loadu(p + i * NEIGHBOUR_PANEL_WIDTH + v * LANES);
        UNROLL_FULLY
        for (int32_t h = 0; h < ROWS; ++h) {
            const vd b = splat(q[h][i]);
            UNROLL_FULLY
            for (int32_t v = 0; v < NV; ++v) acc[h][v] = acc[h][v] + b * a[v];
        }
    }
    UNROLL_FULLY
    for (int32_t h = 0; h < ROWS; ++h) {
        const vd qq = splat(c.qq[h0 + h]);
        double* out = c.D + static_cast<int64_t>(h0 + h) * c.ld + g * NEIGHBOUR_PANEL_WIDTH;
        UNROLL_FULLY
        for (int32_t v = 0; v < NV; ++v) {
            const vd rr = loadu(c.rr + g * NEIGHBOUR_PANEL_WIDTH + v * LANES);
            const vd D = (qq + rr) - (acc[h][v] + acc[h][v]);
            storeu(out + v * LANES, D);
            check = check + (D - D);
        }
    }
}

double distance_rows(const distance_rows_call& c)
{
    vd check = zero();
    int32_t h0 = 0;
    for (; h0 + DISTANCE_TILE_QUERIES <= c.rows; h0 += DISTANCE_TILE_QUERIES)
        for (int32_t g = 0; g < c.groups; ++g) distance_tile<DISTANCE_TILE_QUERIES>(c, h0, g, check);
    for (; h0 < c.rows; ++h0)
        for (int32_t g = 0; g < c.groups; ++g) distance_tile<1>(c, h0, g, check);
    double lanes[LANES];
    storeu(lanes, check);
    double sum = 0.0;
    for (int32_t l = 0; l < LANES; ++l) sum += lanes[l];
    return sum;
}
