// The gradient of the general and block Mahalanobis loops: register tiles of G over the active
// triplets, lower triangle, mirrored; the triangle cut into cells that the owners of a phase
// (some or all of the workers) share out. What the round pipeline's adders run: included by
// round_pipeline_tpl.h, inside a loops_*.cpp's unnamed namespace, after the vector layer.
#include "gradient_call_tpl.h"

// A batch of active triplets with their differences packed for one worker: triplet b's u at
// packed + b * stride, its w `width` further; coordinate x of a column at x + col_shift, of a
// row at x + row_shift.
struct packed_batch {
    const double* packed;
    const double* g;
    int32_t n;
    int32_t stride;
    int32_t width;
    int32_t col_shift;
    int32_t row_shift;
};

// Lanes hold CB x NR*LANES entries (rows r0.., columns c0..) of G, entry (r0 + i, c0 + c) at
// Gc[i + c * ld]; each adds g * ((u[c] * u[r]) - (w[c] * w[r])) for the batch's triplets in
// table order, so the sum of every entry keeps the reference order. G stays in the tile for the
// whole batch.
template <int CB, int NR>
void gradient_tile(double* Gc, int32_t ld, int32_t c0, int32_t r0, const packed_batch& b)
{
    vd acc[CB][NR];
    UNROLL_FULLY
    for (int c = 0; c < CB; ++c) UNROLL_FULLY
    for (int j = 0; j < NR; ++j) acc[c][j] = loadu(Gc + j * LANES + c * ld);
    const double* u = b.packed;
    const int32_t col = c0 + b.col_shift, row = r0 + b.row_shift, width = b.width;
    for (int32_t a = 0; a < b.n; ++a, u += b.stride) {
        const double* w = u + width;
        const vd g = splat(b.g[a]);
        vd ur[NR], wr[NR];
        UNROLL_FULLY
        for (int j = 0; j < NR; ++j) {
            ur[j] = loadu(u + row + j * LANES);
            wr[j] = loadu(w + row + j * LANES);
        }
        UNROLL_FULLY
        for (int c = 0; c < CB; ++c) {
            const vd uc = splat(u[col + c]);
            const vd wc = splat(w[col + c]);
            UNROLL_FULLY
            for (int j = 0; j < NR; ++j) acc[c][j] = acc[c][j] + g * ((uc * ur[j]) - (wc * wr[j]));
        }
    }
    UNROLL_FULLY
    for (int c = 0; c < CB; ++c) UNROLL_FULLY
    for (int j = 0; j < NR; ++j) storeu(Gc + j * LANES + c * ld, acc[c][j]);
}

void gradient_entry(double* Gc, int32_t c, int32_t r, const packed_batch& b)
{
    double x = *Gc;
    const double* u = b.packed;
    const int32_t col = c + b.col_shift, row = r + b.row_shift, width = b.width;
    for (int32_t a = 0; a < b.n; ++a, u += b.stride)
        x = x + b.g[a] * ((u[col] * u[row]) - (u[width + col] * u[width + row]));
    *Gc = x;
}

// Rows rb .. re-1 of columns c0 .. c0+CB-1, entry (rb + i, c0 + c) at Gc[i + c * ld].
template <int CB>
void gradient_columns(double* Gc, int32_t ld, int32_t c0, int32_t rb, int32_t re, const packed_batch& b)
{
    int32_t r = rb;
    for (; r + 2 * LANES <= re; r += 2 * LANES) gradient_tile<CB, 2>(Gc + (r - rb), ld, c0, r, b);
    for (; r + LANES <= re; r += LANES) gradient_tile<CB, 1>(Gc + (r - rb), ld, c0, r, b);
    for (; r < re; ++r) UNROLL_FULLY
    for (int c = 0; c < CB; ++c) gradient_entry(Gc + (r - rb) + c * ld, c0 + c, r, b);
}

// The lower triangle in cells: blocks of four columns (single columns for the last d % 4), in
// panels of `panel` columns (a multiple of four); each panel cut into bands of CELL_ROWS rows
// from its first column on; a cell is a block's rows of a band on or below the block's own
// diagonal. Cells go panel by panel, band by band, and the owners take runs of equal work
// (entries x triplets): a run is then about a panel's width of columns by as many rows, so that
// an owner packs few coordinates for the entries it owns. Every entry is in one cell.
//
// The increment of (r, c) equals that of (c, r) bit for bit: the products commute, and an
// active triplet's differences hold no NaN (it would have made the margin NaN), so no NaN
// payload depends on the operand order. The lower triangle is accumulated (a block on the
// diagonal also computes the few entries above it, which no one else owns) and copied to the
// upper one once at the end.
const int32_t CELL_ROWS = 8;

// The cells in order: block c of the band from row r0 of the panel from column p0.
struct cell_cursor {
    int32_t d, panel, p0 = 0, r0 = 0, c = 0;

    cell_cursor(int32_t d_, int32_t panel_) : d(d_), panel(panel_) {}
    bool more() const { return p0 < d; }
    int32_t panel_end() const { return d - p0 > panel ? p0 + panel : d; }
    int32_t width() const { return panel_end() - c >= 4 ? 4 : 1; }
    int32_t first_row() const { return r0 > c ? r0 : c; }
    int32_t row_end() const { return d - r0 > CELL_ROWS ? r0 + CELL_ROWS : d; }
    int64_t work() const { return width() * int64_t{row_end() - first_row()}; }
    void next()
    {
        c += width();
        if (c < panel_end() && c < row_end()) return;
        r0 += CELL_ROWS;
        c = p0;
        if (r0 < d) return;
        p0 += panel;
        r0 = c = p0;
    }
};

// Panels of about the side of a square of a worker's share of the triangle: a multiple of four,
// the whole width on one worker.
int32_t gradient_panel(int32_t d, int32_t workers)
{
    const int64_t entries = int64_t{d} * (int64_t{d} + 1) / 2 / (workers > 0 ? workers : 1);
    int64_t side = 4;
    while (side < d && (side + 2) * (side + 2) <= entries) side += 4;  // the nearer multiple of four
    return static_cast<int32_t>(side);
}

// The cells of owner w of W: those whose work starts in its equal part; the columns and rows
// they read.
struct worker_cells {
    int32_t d;
    cell_cursor first;  // the worker's first cell
    int32_t cells = 0;
    int32_t col_begin = 0, col_end = 0, row_begin = 0, row_end = 0;
    bool any = false;

    worker_cells(int32_t d_, int32_t w, int32_t W) : d(d_), first(d_, gradient_panel(d_, W))
    {
        int64_t total = 0;
        for (cell_cursor at = first; at.more(); at.next()) total += at.work();
        const int64_t lo = total * w / W, hi = total * (w + 1) / W;
        int64_t work = 0;
        for (; first.more() && work < lo; first.next()) work += first.work();
        for (cell_cursor at = first; at.more() && work < hi; at.next(), ++cells) work += at.work();
        any = cells > 0;
        col_begin = first.c;
        row_begin = first.first_row();
        for_own([&](int32_t c, int32_t cb, int32_t first_row, int32_t re) {
            col_begin = c < col_begin ? c : col_begin;
            col_end = c + cb > col_end ? c + cb : col_end;
            row_begin = first_row < row_begin ? first_row : row_begin;
            row_end = re > row_end ? re : row_end;
        });
    }

    // Calls f(c, cb, first_row, row_end) for each of the owner's cells.
    template <class F>
    void for_own(F&& f) const
    {
        cell_cursor at = first;
        for (int32_t i = 0; i < cells; ++i, at.next()) f(at.c, at.width(), at.first_row(), at.row_end());
    }
};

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

// A worker's differences of a triplet, packed: the columns its cells read, then their rows
// (one run when the two meet).
struct difference_packing {
    int32_t first_begin, first_end;    // coordinates of the first run
    int32_t second_begin, second_end;  // of the second; empty when merged
    int32_t width;
    int32_t col_shift, row_shift;

    explicit difference_packing(const worker_cells& cells)
    {
        first_begin = cells.col_begin;
        if (cells.row_begin <= cells.col_end) {
            first_end = cells.row_end > cells.col_end ? cells.row_end : cells.col_end;
            second_begin = second_end = 0;
            row_shift = -first_begin;
        } else {
            first_end = cells.col_end;
            second_begin = cells.row_begin;
            second_end = cells.row_end;
            row_shift = (first_end - first_begin) - second_begin;
        }
        col_shift = -first_begin;
        width = (first_end - first_begin) + (second_end - second_begin);
    }

    // Asks for the lines of t's points the packing will read: a few triplets ahead, their
    // latency overlaps the work on the ones before.
    void prefetch(const active_triplet& t) const
    {
        const double* points[3] = {t.anchor, t.target, t.impostor};
        for (const double* p : points) {
            for (int32_t x = first_begin; x < first_end; x += 8) __builtin_prefetch(p + x);
            __builtin_prefetch(p + first_end - 1);
            for (int32_t x = second_begin; x < second_end; x += 8) __builtin_prefetch(p + x);
            if (second_end > second_begin) __builtin_prefetch(p + second_end - 1);
        }
    }

    void pack(const active_triplet& t, double* u) const
    {
        double* w = u + width;
        const int32_t n1 = first_end - first_begin, n2 = second_end - second_begin;
        difference(u, t.anchor + first_begin, t.impostor + first_begin, n1);
        difference(w, t.anchor + first_begin, t.target + first_begin, n1);
        if (n2 == 0) return;
        difference(u + n1, t.anchor + second_begin, t.impostor + second_begin, n2);
        difference(w + n1, t.anchor + second_begin, t.target + second_begin, n2);
    }
};

const int32_t PREFETCH_TRIPLETS = 4;

// Owner w of `owners` adds the active triplets of the round in half h, in table order, to its
// cells: a batch at a time, packed once for all its cells. It adds them in a copy of its own,
// cell by cell, so that no line of G that another owner writes too passes between them for
// each batch.
void gradient_round(const gradient_call& c, int32_t h, int32_t w, int32_t owners)
{
    const worker_cells cells(c.in->d, w, owners);
    if (!cells.any) return;
    const difference_packing packing(cells);
    double* packed = worker_scratch(c, w) + c.layout.temporaries;
    const size_t part = (c.layout.cells_bound + owners - 1) / owners + CELL_SLACK_DOUBLES;
    double* own = c.scratch + c.layout.cells_at + static_cast<size_t>(w) * part;
    const int32_t d = cells.d;
    const bool copied = owners > 1;  // one owner writes G itself
    size_t at = 0;
    if (copied)
        cells.for_own([&](int32_t col, int32_t cb, int32_t first, int32_t re) {
            for (int32_t k = 0; k < cb; ++k)
                for (int32_t r = first; r < re; ++r) own[at++] = c.G[r + (col + k) * d];
        });
    const int32_t stride = 2 * packing.width;
    const int32_t fit = static_cast<int32_t>(c.layout.packed_doubles / static_cast<size_t>(stride > 0 ? stride : 1));
    const int32_t batch = fit < LEAST_PACKED_BATCH ? LEAST_PACKED_BATCH
                          : fit > MAX_PACKED_BATCH ? MAX_PACKED_BATCH
                                                   : fit;
    double g[MAX_PACKED_BATCH];
    packed_batch b{packed, g, 0, stride, packing.width, packing.col_shift, packing.row_shift};
    const auto add_batch = [&] {
        double* Gc = own;
        cells.for_own([&](int32_t col, int32_t cb, int32_t first, int32_t re) {
            double* at_cell = copied ? Gc : c.G + first + col * d;
            const int32_t ld = copied ? re - first : d;
            if (cb == 4) gradient_columns<4>(at_cell, ld, col, first, re, b);
            else gradient_columns<1>(at_cell, ld, col, first, re, b);
            Gc += cb * (re - first);
        });
        b.n = 0;
    };
    const int32_t* counts = chunk_counts(c, h);
    // The triplet PREFETCH_TRIPLETS after the one packed: chunk ahead_k, slot ahead_i.
    int32_t ahead_k = 0, ahead_i = 0;
    const auto prefetch_next = [&] {
        while (ahead_k < c.chunks[h] && ahead_i >= counts[ahead_k]) {
            ++ahead_k;
            ahead_i = 0;
        }
        if (ahead_k == c.chunks[h]) return;
        packing.prefetch(chunk_records(c, h, ahead_k)[ahead_i++]);
    };
    // On one thread the points of the round are still in this core's caches from its find.
    const bool ahead = c.workers > 1;
    if (ahead)
        for (int32_t i = 0; i < PREFETCH_TRIPLETS; ++i) prefetch_next();
    for (int32_t k = 0; k < c.chunks[h]; ++k) {
        const active_triplet* records = chunk_records(c, h, k);
        for (int32_t i = 0; i < counts[k]; ++i) {
            if (ahead) prefetch_next();
            packing.pack(records[i], packed + static_cast<size_t>(b.n) * stride);
            g[b.n++] = records[i].g;
            if (b.n == batch) add_batch();
        }
    }
    if (b.n > 0) add_batch();
    if (!copied) return;
    at = 0;
    cells.for_own([&](int32_t col, int32_t cb, int32_t first, int32_t re) {
        for (int32_t k = 0; k < cb; ++k)
            for (int32_t r = first; r < re; ++r) c.G[r + (col + k) * d] = own[at++];
    });
}
