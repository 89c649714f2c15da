// How much of a table a call takes per round, and the scratch its shares and workers need for
// it: the same for every instruction set, so that the dispatch can allocate the scratch before
// any thread starts.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "runtime/call_plan.h"
#include "runtime/platform.h"
#include "triplet_core.h"

// A share of a call on several threads takes half the room of the one share on one thread: a
// thread's part of a round is then twice as large, and there are fewer rounds to wait at the
// end of, for a scratch of about twice the size.
inline int32_t share_part(int32_t room, int32_t shares, int32_t least)
{
    const int32_t part = shares > 1 ? room / 2 : room;
    return part < least ? least : part;
}

// The units (triplets or points) a share takes per round: the units spread evenly over the
// shares, at most `room`, at least one.
inline int32_t per_share_units(int32_t units, int32_t shares, int32_t room)
{
    const int32_t even = static_cast<int32_t>((int64_t{units} + shares - 1) / shares);
    return even < room ? (even > 0 ? even : 1) : room;
}

// Block triplets in Euclidean space: a run holds 30 loss terms per point, for points of about
// a quarter of a million operations in all on one thread.
inline int32_t euclidean_round_points(int32_t d, int32_t shares)
{
    const int32_t p = static_cast<int32_t>(262144 / (33 * int64_t{d > 4 ? d : 4}));  // d may be near 2^31 here
    return share_part(p < 16 ? 16 : p > 2048 ? 2048 : p, shares, 16);
}

// The general and block loops under M go over the table in rounds. A round is cut into chunks
// of units (16 triplets, whose margins run side by side, or one point), which whichever thread
// is free finds: each chunk keeps its active triplets' loss terms and records in slots of its
// own, so the round's active triplets lie in table order chunk by chunk. Each owner then adds
// the whole round to the cells of G it owns. On several threads two rounds are kept, one being
// added while the next is found. Scratch: per worker, the find's temporaries and a batch of
// differences packed for its cells; then the halves; then the workers' copies of their cells.
const int32_t GENERAL_MARGIN_LANES = 16;  // triplets whose margins run side by side
// The widest vector of any target, in doubles (vector_layer_tpl.h): lane counts divide it.
const int32_t MAX_LANES = 8;
const int32_t FORM_LANES = 40;  // the 33 forms of a point, rounded up to whole vectors of MAX_LANES
static_assert(GENERAL_MARGIN_LANES % MAX_LANES == 0 && FORM_LANES % MAX_LANES == 0, "whole vectors");
// An active triplet's record: three point pointers and a slope.
const size_t ACTIVE_RECORD_DOUBLES = 4;
// A packed batch fills about half the first-level cache; at least this many triplets.
const size_t PACKED_BATCH_DOUBLES = 3072;
const int32_t LEAST_PACKED_BATCH = 4;
const int32_t MAX_PACKED_BATCH = 64;

struct round_layout {
    int32_t chunk_units;                                   // units of a chunk
    int32_t chunk_actives;                                 // active triplets a chunk can keep
    int32_t chunks;                                        // chunks of a full round
    int32_t halves;                                        // rounds kept
    size_t workers;                                        // workers the scratch has room for
    size_t temporaries;                                    // a worker's find temporaries, in doubles
    size_t packed_doubles;                                 // its packed batch
    size_t worker_doubles;                                 // a worker's part: temporaries, then the packed batch
    size_t records_at, terms_at, counts_at, half_doubles;  // within a half
    size_t halves_at;                                      // the first half
    size_t cells_at, cells_doubles;                        // the workers' own copies of their cells of G
    size_t cells_bound;                                    // entries of all cells, at most
    size_t doubles;                                        // in all
};

// The entries of the cells of G (gradient_tiles_tpl.h) at most: the lower triangle, and the few
// entries above the diagonal a block of four on it computes too. A worker's cells hold at most
// its equal part and one cell more (CELL_SLACK_DOUBLES).
inline size_t gradient_cells_bound(int32_t d)
{
    const size_t n = d > 0 ? static_cast<size_t>(d) : 0u;
    return n * (n + 1) / 2 + 2 * n + 8;
}
const size_t CELL_SLACK_DOUBLES = 32;

// Room for the workers of a team of `shares` shares (never more threads than shares). A round
// covers, at about `unit_bytes` of points read per unit, half of the second-level caches of
// the threads a call of that many shares plans (shares_for_threads), and at least two chunks
// per share, so that threads slowed by other work only find fewer chunks; but no more than the
// table's `units` need.
inline round_layout gradient_round_layout(int32_t d, int32_t shares, int32_t units, int32_t chunk_units,
                                          int32_t chunk_actives, size_t temporaries, int64_t unit_bytes)
{
    round_layout l;
    const size_t n = d > 0 ? static_cast<size_t>(d) : 0u;
    const int32_t s = shares > 1 ? shares : 1;
    const int64_t threads = threads_for_shares(s);
    // One thread finds and adds in turn: an eighth of its cache keeps the round's points there,
    // in a scratch small enough that the heap keeps it between calls.
    const int64_t cached_bytes = s > 1 ? threads * (level2_cache_bytes() / 2) : level2_cache_bytes() / 8;
    const int64_t cached_units = cached_bytes / (unit_bytes > 0 ? unit_bytes : 1);
    int64_t chunks = cached_units / chunk_units;
    const int64_t least = s > 1 ? 2 * int64_t{s} : 1;
    if (chunks < least) chunks = least;
    const int64_t needed = (int64_t{units > 0 ? units : 1} + chunk_units - 1) / chunk_units;
    if (chunks > needed) chunks = needed;
    if (chunks > 65536) chunks = 65536;
    l.chunk_units = chunk_units;
    l.chunk_actives = chunk_actives;
    l.chunks = static_cast<int32_t>(chunks);
    l.halves = s > 1 ? 2 : 1;
    l.workers = static_cast<size_t>(s);
    l.temporaries = temporaries;
    // A triplet packs two differences of at most 2d coordinates each.
    const size_t fewest = LEAST_PACKED_BATCH * 4 * n, most = MAX_PACKED_BATCH * 4 * n;
    const size_t packed = most < PACKED_BATCH_DOUBLES     ? most
                          : fewest > PACKED_BATCH_DOUBLES ? fewest
                                                          : PACKED_BATCH_DOUBLES;
    l.packed_doubles = packed;
    l.worker_doubles = temporaries + packed;
    const size_t slots = static_cast<size_t>(chunks) * static_cast<size_t>(chunk_actives);
    l.records_at = 0;
    l.terms_at = ACTIVE_RECORD_DOUBLES * slots;
    l.counts_at = l.terms_at + slots;
    l.half_doubles = l.counts_at + (static_cast<size_t>(chunks) + 1) / 2;  // int32 counts, two per double
    l.halves_at = l.workers * l.worker_doubles;
    l.cells_at = l.halves_at + static_cast<size_t>(l.halves) * l.half_doubles;
    l.cells_bound = gradient_cells_bound(d);
    l.cells_doubles = l.cells_bound + (CELL_SLACK_DOUBLES + 1) * l.workers;
    // In 64 bits, and past what a size holds the most it holds, which no allocation gives: on
    // a 32-bit build many workers of a large d would not fit.
    const uint64_t doubles = static_cast<uint64_t>(l.workers) * l.worker_doubles +
                             static_cast<uint64_t>(l.halves) * l.half_doubles + l.cells_doubles + 1;
    const uint64_t largest = SIZE_MAX / sizeof(double);
    l.doubles = doubles < largest ? static_cast<size_t>(doubles) : static_cast<size_t>(largest);
    return l;
}

// General triplets: a worker's temporaries are a batch's two differences by coordinate (d rows
// of GENERAL_MARGIN_LANES each); a triplet reads three points.
inline round_layout general_round_layout(int32_t d, int32_t shares, int32_t triplets)
{
    const size_t n = d > 0 ? static_cast<size_t>(d) : 0u;
    return gradient_round_layout(d, shares, triplets, GENERAL_MARGIN_LANES, GENERAL_MARGIN_LANES,
                                 2 * GENERAL_MARGIN_LANES * n, 3 * 8 * int64_t{d > 1 ? d : 1});
}

// Block triplets under M: a worker's temporaries are a point's 33 differences by coordinate (d
// rows of FORM_LANES); a point reads 34 points.
inline round_layout block_round_layout(int32_t d, int32_t shares, int32_t points)
{
    const size_t n = d > 0 ? static_cast<size_t>(d) : 0u;
    return gradient_round_layout(d, shares, points, 1, TRIPLETS_PER_POINT, FORM_LANES * n,
                                 34 * 8 * int64_t{d > 1 ? d : 1});
}

// A run of points' loss terms (block_euclidean_loops_tpl.h): the scratch holds two runs per share,
// and a double more per share for the runs' ready flags.
inline size_t euclidean_share_doubles(int32_t d, int32_t shares)
{
    return static_cast<size_t>(euclidean_round_points(d, shares)) * TRIPLETS_PER_POINT;
}
