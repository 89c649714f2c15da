// The optimised column-wise k smallest: rows of a column under one admission test, each
// admitted entry inserted without branches on its position; the columns split between the
// shares of a call. Included by each loops_*.cpp inside its unnamed namespace, after the
// vector layer.

// Vectors of rows under one admission test: 16 or 32 rows, one bit each in `passed`.
const int32_t SELECT_VECTORS = LANES < 4 ? 8 : 32 / LANES;
// Rows of A requested this far ahead of the test: an admission stalls the scan, and the
// hardware prefetcher alone then falls behind.
const int64_t SELECT_PREFETCH_DOUBLES = 1536;

// c ? a : b on the bits, so that the compiler emits no branch.
double pick(bool c, double a, double b)
{
    uint64_t ua, ub;
    __builtin_memcpy(&ua, &a, sizeof ua);
    __builtin_memcpy(&ub, &b, sizeof ub);
    const uint64_t m = 0 - static_cast<uint64_t>(c);
    const uint64_t r = (ua & m) | (ub & ~m);
    double x;
    __builtin_memcpy(&x, &r, sizeof x);
    return x;
}

// The insertion of an admitted entry x without branches on its position: with s the first
// slot where x <= values[s], slot t > s takes slot t - 1 (there x <= values[t - 1]), slot s
// takes x and the slots below s keep theirs. These are the comparisons of the search, so the
// same slots move; lanes hold slots, taken from the top so that every read precedes its write.
void insert_admitted(double x, int32_t i, double* values, double* rows, int32_t k)
{
    const double row = static_cast<double>(i + 1);
    const vd xv = splat(x), rv = splat(row);
    int32_t t = k - LANES;
    for (; t >= 1; t -= LANES) {
        const vd before = loadu(values + t - 1), here = loadu(values + t);
        const vd shift = cmple(xv, before), place = cmple(xv, here);
        const vd rows_before = loadu(rows + t - 1), rows_here = loadu(rows + t);
        storeu(values + t, select(shift, before, select(place, xv, here)));
        storeu(rows + t, select(shift, rows_before, select(place, rv, rows_here)));
    }
    for (t += LANES - 1; t > 0; --t) {
        const bool shift = x <= values[t - 1], place = x <= values[t];
        values[t] = pick(shift, values[t - 1], pick(place, x, values[t]));
        rows[t] = pick(shift, rows[t - 1], pick(place, row, rows[t]));
    }
    const bool place = x <= values[0];
    values[0] = pick(place, x, values[0]);
    rows[0] = pick(place, row, rows[0]);
}

// Lanes hold rows of one column under the admission test against the last slot at the start
// of a group of rows. The last slot only decreases as entries are admitted, so a row that
// fails that test is dropped by the reference too; the rows that pass are taken one by one
// in row order, each tested again against the current last slot.
struct selection_call {
    const double* A;
    int32_t m, n, k;
    double fill;
    double* B;
    double* I;
    int32_t shares;
};

// Columns n*s/S .. n*(s+1)/S - 1, share s of S.
void k_smallest_of_share(void* context, int32_t share)
{
    const selection_call& c = *static_cast<const selection_call*>(context);
    const double* A = c.A;
    const int32_t m = c.m, k = c.k;
    const int32_t step = SELECT_VECTORS * LANES;
    const int64_t size = static_cast<int64_t>(m) * c.n;
    const int32_t first = static_cast<int32_t>(int64_t{c.n} * share / c.shares);
    const int32_t last = static_cast<int32_t>(int64_t{c.n} * (share + 1) / c.shares);
    for (int32_t j = first; j < last; ++j) {
        const double* column = A + j * m;
        double* values = c.B + j * k;
        double* rows = c.I + j * k;
        for (int32_t s = 0; s < k; ++s) values[s] = c.fill;
        int32_t i = 0;
        for (; i + step <= m; i += step) {
            const int64_t ahead = static_cast<int64_t>(j) * m + i + SELECT_PREFETCH_DOUBLES;
            for (int32_t line = 0; line < step; line += 8)
                if (ahead + line < size) __builtin_prefetch(A + ahead + line);
            const vd last = splat(values[k - 1]);
            vd pass[SELECT_VECTORS];
            UNROLL_FULLY
            for (int v = 0; v < SELECT_VECTORS; ++v) pass[v] = cmplt(loadu(column + i + v * LANES), last);
            vd any = pass[0];
            UNROLL_FULLY
            for (int v = 1; v < SELECT_VECTORS; ++v) any = mask_or(any, pass[v]);
            if (movemask(any) == 0) continue;
            unsigned passed = 0;
            UNROLL_FULLY
            for (int v = 0; v < SELECT_VECTORS; ++v) passed |= static_cast<unsigned>(movemask(pass[v])) << (v * LANES);
            while (passed != 0) {
                const int32_t r = i + __builtin_ctz(passed);
                passed &= passed - 1;
                if (column[r] < values[k - 1]) insert_admitted(column[r], r, values, rows, k);
            }
        }
        for (; i < m; ++i) admit(column[i], i, values, rows, k);
    }
}

void k_smallest_by_column(const double* A, int32_t m, int32_t n, int32_t k, double fill, double* B, double* I,
                          worker_team& team)
{
    if (k < 1) return;
    selection_call c{A, m, n, k, fill, B, I, team.shares()};
    team.run(k_smallest_of_share, &c);
}
