// The neighbour search: references packed once with their quadratic terms, then blocks of
// queries against blocks of references on the call's threads. Every query is taken whole by
// one thread, its references in increasing order, so a later reference at an equal distance
// never displaces an earlier one and no list depends on the thread count.
#include "neighbour_search.h"

#include <atomic>
#include <cmath>
#include <cstdlib>

#include "runtime/call_plan.h"
#include "runtime/float_mode.h"
#include "loop_targets.h"
#include "runtime/platform.h"
#include "runtime/worker_team.h"

namespace {

const int32_t QUERY_BLOCK = 64;       // queries a thread takes at a time
const int32_t REFERENCE_GROUPS = 16;  // groups of the panel in one block of D

struct search_call {
    const neighbour_search* s;
    neighbour_list same, other;
    const family_loops* loops;
    double* S;       // d x d symmetric part
    double* origin;  // the first reference column
    double* panel;   // S times the shifted references, packed
    double* rr;      // their quadratic terms, 0 in the padding
    double* Qs;      // shifted queries, d x n_query
    double* qq;      // their quadratic terms
    double* worker_scratch;
    int32_t groups;
    bool same_points;
    std::atomic<int32_t> next_group{0}, next_query{0}, next_block{0};
    double check[MAX_THREADS];
};

size_t worker_doubles(int32_t d)
{
    return static_cast<size_t>(QUERY_BLOCK) * REFERENCE_GROUPS * NEIGHBOUR_PANEL_WIDTH + 2 * static_cast<size_t>(d);
}

// x = column less the origin, Sx, and x'Sx.
double shifted_quadratic(const search_call& c, const double* column, double* x, double* sx)
{
    const int32_t d = c.s->d;
    for (int32_t i = 0; i < d; ++i) x[i] = column[i] - c.origin[i];
    for (int32_t i = 0; i < d; ++i) sx[i] = 0.0;
    for (int32_t j = 0; j < d; ++j) {
        const double* Sj = c.S + static_cast<int64_t>(j) * d;
        const double xj = x[j];
        for (int32_t i = 0; i < d; ++i) sx[i] += Sj[i] * xj;
    }
    double q = 0.0;
    for (int32_t i = 0; i < d; ++i) q += x[i] * sx[i];
    return q;
}

void pack_references(search_call& c, double* x, double* sx)
{
    const int32_t d = c.s->d, n = c.s->n_ref;
    for (int32_t g; (g = c.next_group.fetch_add(1)) < c.groups;) {
        double* p = c.panel + static_cast<int64_t>(g) * d * NEIGHBOUR_PANEL_WIDTH;
        for (int32_t w = 0; w < NEIGHBOUR_PANEL_WIDTH; ++w) {
            const int32_t r = g * NEIGHBOUR_PANEL_WIDTH + w;
            if (r >= n) {
                for (int32_t i = 0; i < d; ++i) p[i * NEIGHBOUR_PANEL_WIDTH + w] = 0.0;
                c.rr[r] = 0.0;
                continue;
            }
            double* xr = c.same_points ? c.Qs + static_cast<int64_t>(r) * d : x;
            c.rr[r] = shifted_quadratic(c, c.s->R + static_cast<int64_t>(r) * d, xr, sx);
            for (int32_t i = 0; i < d; ++i) p[i * NEIGHBOUR_PANEL_WIDTH + w] = sx[i];
        }
    }
}

void shift_queries(search_call& c, double* sx)
{
    const int32_t d = c.s->d;
    const int32_t blocks = (c.s->n_query + QUERY_BLOCK - 1) / QUERY_BLOCK;
    for (int32_t b; (b = c.next_query.fetch_add(1)) < blocks;) {
        const int32_t end = b * QUERY_BLOCK + QUERY_BLOCK < c.s->n_query ? b * QUERY_BLOCK + QUERY_BLOCK : c.s->n_query;
        for (int32_t q = b * QUERY_BLOCK; q < end; ++q) {
            double* xq = c.Qs + static_cast<int64_t>(q) * d;
            c.qq[q] = shifted_quadratic(c, c.s->Q + static_cast<int64_t>(q) * d, xq, sx);
        }
    }
}

void prepare_share(void* context, int32_t w)
{
    search_call& c = *static_cast<search_call*>(context);
    double* x = c.worker_scratch + w * worker_doubles(c.s->d);
    double* sx = x + c.s->d;
    pack_references(c, x, sx);
    if (!c.same_points) shift_queries(c, sx);
}

// x into a list kept nearest first; only a strictly nearer entry moves one already there.
inline void insert_neighbour(double x, int32_t r, double* distance, int32_t* index, int32_t k)
{
    if (k == 0 || !(x < distance[k - 1])) return;
    int32_t slot = k - 1;
    for (; slot > 0 && x < distance[slot - 1]; --slot) {
        distance[slot] = distance[slot - 1];
        index[slot] = index[slot - 1];
    }
    distance[slot] = x;
    index[slot] = r;
}

inline double list_limit(const neighbour_list& l, int32_t q)
{
    return l.k > 0 ? l.distance[static_cast<int64_t>(q) * l.k + l.k - 1] : -INFINITY;
}

// The distances of one block, D (rows x width), taken into the lists of its queries.
void select_block(const search_call& c, const double* D, int32_t ld, int32_t q0, int32_t rows, int32_t r0,
                  int32_t width)
{
    const neighbour_search& s = *c.s;
    const neighbour_list& a = c.same;
    const neighbour_list& b = c.other;
    for (int32_t h = 0; h < rows; ++h) {
        const int32_t q = q0 + h;
        const double* Dh = D + static_cast<int64_t>(h) * ld;
        double* da = a.distance + static_cast<int64_t>(q) * a.k;
        int32_t* ia = a.index + static_cast<int64_t>(q) * a.k;
        double* db = b.distance + static_cast<int64_t>(q) * b.k;
        int32_t* ib = b.index + static_cast<int64_t>(q) * b.k;
        const int32_t own = s.leave_own_out ? q : -1;
        const int32_t cq = s.class_of != nullptr ? s.class_of[q] : 0;
        double limit = std::fmax(list_limit(a, q), list_limit(b, q));
        for (int32_t w = 0; w < width; ++w) {
            const double x = Dh[w];
            if (!(x < limit)) continue;
            const int32_t r = r0 + w;
            if (r == own) continue;
            if (s.class_of == nullptr || s.class_of[r] == cq) insert_neighbour(x, r, da, ia, a.k);
            else insert_neighbour(x, r, db, ib, b.k);
            limit = std::fmax(list_limit(a, q), list_limit(b, q));
        }
    }
}

void search_share(void* context, int32_t w)
{
    search_call& c = *static_cast<search_call*>(context);
    const neighbour_search& s = *c.s;
    double* D = c.worker_scratch + w * worker_doubles(s.d);
    const double* queries[QUERY_BLOCK];
    const int32_t ld = REFERENCE_GROUPS * NEIGHBOUR_PANEL_WIDTH;
    const int32_t blocks = (s.n_query + QUERY_BLOCK - 1) / QUERY_BLOCK;
    double check = 0.0;
    for (int32_t b; (b = c.next_block.fetch_add(1)) < blocks;) {
        const int32_t q0 = b * QUERY_BLOCK;
        const int32_t rows = s.n_query - q0 < QUERY_BLOCK ? s.n_query - q0 : QUERY_BLOCK;
        for (int32_t h = 0; h < rows; ++h) queries[h] = c.Qs + static_cast<int64_t>(q0 + h) * s.d;
        for (int32_t g0 = 0; g0 < c.groups; g0 += REFERENCE_GROUPS) {
            const int32_t groups = c.groups - g0 < REFERENCE_GROUPS ? c.groups - g0 : REFERENCE_GROUPS;
            const distance_rows_call call{queries,
                                          c.qq + q0,
                                          rows,
                                          c.panel + static_cast<int64_t>(g0) * s.d * NEIGHBOUR_PANEL_WIDTH,
                                          c.rr + g0 * NEIGHBOUR_PANEL_WIDTH,
                                          groups,
                                          s.d,
                                          D,
                                          ld};
            check += c.loops != nullptr ? c.loops->distance_rows(call) : distance_rows_reference(call);
            const int32_t r0 = g0 * NEIGHBOUR_PANEL_WIDTH;
            const int32_t width =
                s.n_ref - r0 < groups * NEIGHBOUR_PANEL_WIDTH ? s.n_ref - r0 : groups * NEIGHBOUR_PANEL_WIDTH;
            select_block(c, D, ld, q0, rows, r0, width);
        }
    }
    c.check[w] = check;
}

void clear_list(const neighbour_list& l, int32_t n_query)
{
    const int64_t n = static_cast<int64_t>(l.k) * n_query;
    for (int64_t e = 0; e < n; ++e) {
        l.distance[e] = INFINITY;
        l.index[e] = -1;
    }
}

// Nanoseconds one query takes against n references of d coordinates, on one thread.
double query_work(int32_t n, int32_t d)
{
    return n * (0.15 * d + 1.0);
}

}  // namespace

fit_status find_neighbours(const neighbour_search& s, neighbour_list same, neighbour_list other)
{
    clear_list(same, s.n_query);
    clear_list(other, s.n_query);
    if (s.n_query == 0 || s.n_ref == 0) return fit_status::done;
    const int32_t threads = call_threads(s.n_query, query_work(s.n_ref, s.d));
    search_call c;
    c.s = &s;
    c.same = same;
    c.other = other;
    c.loops = process_loops();
    c.same_points = s.Q == s.R && s.n_query == s.n_ref;
    c.groups = (s.n_ref + NEIGHBOUR_PANEL_WIDTH - 1) / NEIGHBOUR_PANEL_WIDTH;
    const size_t d = static_cast<size_t>(s.d);
    const size_t padded = static_cast<size_t>(c.groups) * NEIGHBOUR_PANEL_WIDTH;
    const size_t doubles = d * d + d + padded * d + padded + d * s.n_query + s.n_query +
                           static_cast<size_t>(threads) * worker_doubles(s.d);
    double* block = static_cast<double*>(std::malloc(doubles * sizeof(double)));
    if (block == nullptr) return fit_status::no_memory;
    c.S = block;
    c.origin = c.S + d * d;
    c.panel = c.origin + d;
    c.rr = c.panel + padded * d;
    c.Qs = c.rr + padded;
    c.qq = c.same_points ? c.rr : c.Qs + d * s.n_query;
    c.worker_scratch = c.Qs + d * s.n_query + s.n_query;
    const defined_float_mode mode;
    for (size_t j = 0; j < d; ++j)
        for (size_t i = 0; i < d; ++i) c.S[i + j * d] = (s.M[i + j * d] + s.M[j + i * d]) / 2.0;
    for (size_t i = 0; i < d; ++i) c.origin[i] = s.R[i];
    {
        worker_team team(threads, threads);
        team.run_per_worker(prepare_share, &c);
        team.run_per_worker(search_share, &c);
        double check = 0.0;
        for (int32_t w = 0; w < team.threads(); ++w) check += c.check[w];
        std::free(block);
        return check == 0.0 ? fit_status::done : fit_status::non_finite;
    }
}
