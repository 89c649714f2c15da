// How much of a table one share of a call takes per round, and the scratch a share needs for
// it: the same for every instruction set, so that the dispatch can allocate the scratch of all
// shares before any thread starts. Per share it stays a small multiple of d doubles.
#pragma once

#include <cstddef>
#include <cstdint>

#include "triplet_core.h"
#include "worker_team.h"

// The shares of a call on `threads` threads (SHARES_PER_THREAD). A share of a call on several
// threads takes half the room of the one share on one thread: a thread's part of a round is
// then twice as large, and there are fewer rounds to wait at the end of, for a scratch of
// about twice the size.
inline int32_t shares_for_threads(int32_t threads)
{
    return threads > 1 ? threads * SHARES_PER_THREAD : 1;
}

inline int32_t share_part(int32_t room, int32_t shares, int32_t least)
{
    const int32_t part = shares > 1 ? room / 2 : room;
    return part < least ? least : part;
}

// The rounds the general and block loops under M keep at once: on several threads one is added
// to the gradient while the next is formed; on one thread the one share does both in turn.
inline int32_t round_halves(int32_t shares)
{
    return shares > 1 ? 2 : 1;
}

// The units (triplets or points) a share takes per round: the units spread evenly over the
// shares, at most `room`, at least one.
inline int32_t per_share_units(int32_t units, int32_t shares, int32_t room)
{
    const int32_t even = static_cast<int32_t>((int64_t{units} + shares - 1) / shares);
    return even < room ? (even > 0 ? even : 1) : room;
}

// Units begin .. end - 1, of `units`, are share s's part of the round from round_begin, with
// per_share units a share (none past the last).
inline void share_units(int32_t round_begin, int32_t per_share, int32_t s, int32_t units, int32_t& begin,
                        int32_t& end)
{
    begin = round_begin + s * per_share;
    end = units - begin < per_share ? units : begin + per_share;
}

// General triplets: one share's round holds its active triplets' two differences, 2 x d
// doubles each, in about 128 KiB on one thread.
const int32_t GENERAL_MARGIN_LANES = 16;  // triplets whose margins run side by side
inline int32_t general_round_triplets(int32_t d, int32_t shares)
{
    const int32_t c = 8192 / (d > 0 ? d : 1) / GENERAL_MARGIN_LANES * GENERAL_MARGIN_LANES;
    return share_part(c < GENERAL_MARGIN_LANES ? GENERAL_MARGIN_LANES : c > 1024 ? 1024 : c, shares, GENERAL_MARGIN_LANES);
}

// Block triplets under M: a share's round holds up to 33 differences of d doubles per point.
inline int32_t block_round_points(int32_t d, int32_t shares)
{
    const int32_t p = static_cast<int32_t>(16384 / (33 * int64_t{d > 0 ? d : 1}));
    return share_part(p < 1 ? 1 : p > 64 ? 64 : p, shares, 1);
}

// Block triplets in Euclidean space: a share's round holds 30 loss terms per point, for points
// of about a quarter of a million operations in all on one thread.
inline int32_t euclidean_round_points(int32_t d, int32_t shares)
{
    const int32_t p = static_cast<int32_t>(262144 / (33 * int64_t{d > 4 ? d : 4}));  // d may be near 2^31 here
    return share_part(p < 16 ? 16 : p > 2048 ? 2048 : p, shares, 16);
}

// A share's scratch in the general and block loops under M, in doubles: the differences of
// its round, from 0; the active triplets' loss terms, from terms_at; their records, from
// records_at; `doubles` in all. An active triplet's record (two pointers and a slope) takes
// three doubles.
const size_t ACTIVE_RECORD_DOUBLES = 3;
const int32_t FORM_LANES = 36;  // the 33 forms of a point, rounded up to whole vectors of four
struct share_layout {
    size_t terms_at;
    size_t records_at;
    size_t doubles;
};

// A share's active triplets, `room` at most, after `differences` doubles.
inline share_layout layout_after(size_t differences, size_t room)
{
    return {differences, differences + room, differences + room + ACTIVE_RECORD_DOUBLES * room};
}

// General triplets: a batch's two differences by coordinate (d rows of GENERAL_MARGIN_LANES
// each), then the two differences of each active triplet of the round, a row of d each.
inline share_layout general_share_layout(int32_t d, int32_t shares)
{
    const size_t n = d > 0 ? static_cast<size_t>(d) : 0u, c = static_cast<size_t>(general_round_triplets(d, shares));
    return layout_after(2 * GENERAL_MARGIN_LANES * n + 2 * c * n, c);
}

// Block triplets under M: a point's 33 differences by coordinate (d rows of FORM_LANES), then
// each point's 33 differences of the round, a row of d each.
inline share_layout block_share_layout(int32_t d, int32_t shares)
{
    const size_t n = d > 0 ? static_cast<size_t>(d) : 0u, p = static_cast<size_t>(block_round_points(d, shares));
    return layout_after(FORM_LANES * n + p * (TARGETS_PER_POINT + TRIPLETS_PER_POINT) * n, p * TRIPLETS_PER_POINT);
}

// A run of points' loss terms (block_euclidean_loops.h): the scratch holds two runs per share,
// and a double more per share for the runs' ready flags.
inline size_t euclidean_share_doubles(int32_t d, int32_t shares)
{
    return static_cast<size_t>(euclidean_round_points(d, shares)) * TRIPLETS_PER_POINT;
}
