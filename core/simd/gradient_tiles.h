// The gradient of the general and block Mahalanobis loops: register tiles of G over the active
// triplets, lower triangle, mirrored; the triangle cut into pieces that the shares of a call
// own. Included by each loops_*.cpp inside its unnamed namespace, after the vector layer.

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

// Rows rb .. re-1 of columns c0 .. c0+CB-1.
template <int CB>
void gradient_columns(double* G, int32_t d, int32_t c0, int32_t rb, int32_t re, const active_triplet* act,
                      int32_t na)
{
    int32_t r = rb;
    for (; r + 2 * LANES <= re; r += 2 * LANES) gradient_tile<CB, 2>(G, d, c0, r, act, na);
    for (; r + LANES <= re; r += LANES) gradient_tile<CB, 1>(G, d, c0, r, act, na);
    for (; r < re; ++r)
        UNROLL_FULLY
        for (int c = 0; c < CB; ++c) gradient_entry(G, d, c0 + c, r, act, na);
}

// The lower triangle in pieces: groups of GROUP_COLUMNS columns (blocks of four, single
// columns for the last d % 4), each group cut into runs of PIECE_ROWS rows from its diagonal
// on; within a piece each block takes the rows on or below its own diagonal. Every entry is in
// one piece, and every piece adds to its entries the increments of the active triplets in
// table order. A piece several blocks wide reads each triplet's rows once for all its blocks:
// for the shares of a call those rows lie in another core's cache, and fetching them, not the
// arithmetic, bounded the gradient.
//
// The increment of (r, c) equals that of (c, r) bit for bit: the products commute, and an
// active triplet's differences hold no NaN (it would have made the margin NaN), so no NaN
// payload depends on the operand order. The lower triangle is accumulated and copied to the
// upper one once at the end.
const int32_t GROUP_COLUMNS = 8;
const int32_t PIECE_ROWS = 16;

// Calls f(c, cb, first_row) for the blocks of the group of columns g0 .. that reach rows
// before re: first_row is the block's first row at or after rb.
template <class F>
void for_piece_blocks(int32_t d, int32_t g0, int32_t rb, int32_t re, F&& f)
{
    const int32_t group_end = d - g0 > GROUP_COLUMNS ? g0 + GROUP_COLUMNS : d;
    for (int32_t c = g0; c < group_end;) {
        const int32_t cb = group_end - c >= 4 ? 4 : 1;
        const int32_t first_row = rb > c ? rb : c;
        if (first_row < re) f(c, cb, first_row);
        c += cb;
    }
}

int64_t piece_work(int32_t d, int32_t g0, int32_t rb, int32_t re)
{
    int64_t work = 0;
    for_piece_blocks(d, g0, rb, re, [&](int32_t, int32_t cb, int32_t first_row) { work += cb * int64_t{re - first_row}; });
    return work;
}

// Calls f(g0, rb, re) for the pieces of share s of S: the pieces in order of their groups, then
// rows, the share taking those that start in its equal part of the work (entries x triplets).
template <class F>
void for_share_pieces(int32_t d, int32_t s, int32_t S, F&& f)
{
    int64_t total = 0;
    for (int32_t g0 = 0; g0 < d; g0 += GROUP_COLUMNS) total += piece_work(d, g0, g0, d);
    const int64_t lo = total * s / S, hi = total * (s + 1) / S;
    int64_t w = 0;
    for (int32_t g0 = 0; g0 < d && w < hi; g0 += GROUP_COLUMNS) {
        const int64_t group = piece_work(d, g0, g0, d);
        if (w + group <= lo) {
            w += group;
            continue;
        }
        for (int32_t rb = g0; rb < d && w < hi; rb += PIECE_ROWS) {
            const int32_t re = d - rb > PIECE_ROWS ? rb + PIECE_ROWS : d;
            if (w >= lo) f(g0, rb, re);
            w += piece_work(d, g0, rb, re);
        }
    }
}

// Adds the increments of act[0 .. na-1] to the pieces of share s of S.
void gradient_share_pieces(double* G, int32_t d, int32_t s, int32_t S, const active_triplet* act, int32_t na)
{
    for_share_pieces(d, s, S, [&](int32_t g0, int32_t rb, int32_t re) {
        for_piece_blocks(d, g0, rb, re, [&](int32_t c, int32_t cb, int32_t first_row) {
            if (cb == 4) gradient_columns<4>(G, d, c, first_row, re, act, na);
            else gradient_columns<1>(G, d, c, first_row, re, act, na);
        });
    });
}




// dst[r] = a[r] - b[r], r < d.
void difference(double* dst, const double* a, const double* b, int32_t d)
{
    int32_t r = 0;
    for (; r + LANES <= d; r += LANES) storeu(dst + r, loadu(a + r) - loadu(b + r));
    for (; r < d; ++r) dst[r] = a[r] - b[r];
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

// A call of the general or block loop under M, over rounds of its units (triplets or points).
// In each round every share takes the next run of units: it keeps the loss term of each active
// triplet and, for the gradient, its record. Then share 0 adds the terms to the loss in table
// order while every share adds all the round's active triplets, in table order, to its own
// pieces of G. On several threads the two overlap: in one phase each share adds a round to its
// pieces and then finds its part of the next round, in the other half of the scratch, so that
// while some threads wait on the differences other cores formed, others compute.
struct gradient_call {
    const triplet_inputs* in;
    double* G;
    double loss;
    int32_t shares;
    int32_t room;         // units a share's scratch holds
    int32_t per_share;    // units a share takes per round, at most room
    int32_t round_begin;  // the first unit of the round being found
    double* scratch;      // by half, then share: share_doubles each
    share_layout layout;  // of each share's scratch
    int32_t find_half;  // the half the round being found goes to; -1: none this phase
    int32_t add_half;   // the half of the round being added; -1: none this phase
    void (*find)(gradient_call& c, int32_t s);
    int32_t found[2][MAX_SHARES];  // by half: the active triplets each share found
};

double* share_scratch(const gradient_call& c, int32_t half, int32_t s)
{
    return c.scratch + (static_cast<size_t>(half) * c.shares + s) * c.layout.doubles;
}

const active_triplet* share_records(const gradient_call& c, int32_t half, int32_t s)
{
    return reinterpret_cast<const active_triplet*>(share_scratch(c, half, s) + c.layout.records_at);
}


// The active triplets of the round in half h, found by the shares, in table order: share by
// share, each share's in its own order. Every share walks them in the same batches of
// ROUND_ACTIVE_BATCH, which stay in the first cache levels while the share's pieces go over
// them.
const int32_t ROUND_ACTIVE_BATCH = 48;

void gradient_round(const gradient_call& c, int32_t h, int32_t s)
{
    const int32_t d = c.in->d, S = c.shares;
    bool owns_pieces = false;  // with many shares, some own none
    for_share_pieces(d, s, S, [&](int32_t, int32_t, int32_t) { owns_pieces = true; });
    if (!owns_pieces) return;
    active_triplet batch[ROUND_ACTIVE_BATCH];
    int32_t n = 0;
    for (int32_t from = 0; from < S; ++from) {
        const active_triplet* records = share_records(c, h, from);
        for (int32_t i = 0; i < c.found[h][from]; ++i) {
            batch[n++] = records[i];
            if (n < ROUND_ACTIVE_BATCH) continue;
            gradient_share_pieces(c.G, d, s, S, batch, n);
            n = 0;
        }
    }
    if (n > 0) gradient_share_pieces(c.G, d, s, S, batch, n);
}

// Addition commutes exactly and no term is NaN, so this is the general loop's loss + term and
// the block loop's term + loss alike.
template <bool WithGradient, bool WithLoss>
void gradient_add(gradient_call& c, int32_t s)
{
    const int32_t h = c.add_half;
    if (WithLoss && s == 0)
        for (int32_t from = 0; from < c.shares; ++from) {
            const double* terms = share_scratch(c, h, from) + c.layout.terms_at;
            for (int32_t i = 0; i < c.found[h][from]; ++i) c.loss = c.loss + terms[i];
        }
    if (WithGradient) gradient_round(c, h, s);
}

template <bool WithGradient, bool WithLoss>
void gradient_phase(void* context, int32_t s)
{
    gradient_call& c = *static_cast<gradient_call*>(context);
    if (c.add_half >= 0) gradient_add<WithGradient, WithLoss>(c, s);
    if (c.find_half >= 0) c.find(c, s);
}

// The rounds over `units` units, c.find forming each share's part of a round in `room` units
// at most; then G mirrored and divided by K. The loss is left in c.loss.
template <bool WithGradient, bool WithLoss>
void run_gradient_rounds(gradient_call& c, worker_team& team, int32_t units, int32_t room)
{
    c.loss = 0.0;
    c.shares = team.shares();
    const int32_t halves = round_halves(c.shares);
    c.room = room;
    c.per_share = per_share_units(units, c.shares, room);
    const int64_t round = int64_t{c.per_share} * c.shares;
    const int64_t rounds = (units + round - 1) / round;
    for (int64_t r = 0; r <= rounds && rounds > 0; ++r) {  // phase r: add round r - 1, find round r
        c.add_half = r > 0 ? static_cast<int32_t>((r - 1) % halves) : -1;
        c.find_half = r < rounds ? static_cast<int32_t>(r % halves) : -1;
        c.round_begin = static_cast<int32_t>(r < rounds ? r * round : 0);
        team.run(gradient_phase<WithGradient, WithLoss>, &c);
    }
    if (WithGradient) mirror_and_divide(c.G, c.in->d, static_cast<double>(c.in->K));
}
