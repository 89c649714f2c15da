// The neighbour search: references packed once with their quadratic terms, then blocks of
// queries against blocks of references on the call's threads, which find candidates by the
// expanded form; then each query's lists decided by the difference form. Every query is taken
// whole by one thread, its references in increasing order, so a later reference at an equal
// distance never displaces an earlier one and no list depends on the thread count.
#include "neighbour_search.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "fit_memory.h"
#include "loop_targets.h"
#include "runtime/call_plan.h"
#include "runtime/float_mode.h"
#include "runtime/platform.h"
#include "runtime/worker_team.h"

namespace {

const int32_t QUERY_BLOCK = 64;       // queries a thread takes at a time
const int32_t REFERENCE_GROUPS = 16;  // groups of the panel in one block of D
// Candidates beyond the k of a list: the expanded form finds k + CANDIDATE_SLACK, and the
// difference form decides among them.
const int32_t CANDIDATE_SLACK = 8;

struct search_call {
    const neighbour_search* s;
    neighbour_list same, other;      // the lists asked for
    neighbour_list same_c, other_c;  // their candidates by the expanded form
    const family_loops* loops;
    double sigma;              // the points' scale, a power of two: every coordinate below 1 after it
    int32_t restore_exponent;  // a distance is ldexp(that of the scaled points and S, restore_exponent)
    double* S;                 // d x d symmetric part, scaled by a power of two to entries below 1
    double* origin;            // the first reference column, scaled
    double* panel;             // S times the shifted references, packed
    double* rr;                // their quadratic terms, 0 in the padding
    double* nr;                // their squared norms
    double* Qs;                // shifted queries, d x n_query
    double* qq;                // their quadratic terms
    double* nq;                // their squared norms
    double* worker_scratch;
    int32_t* worker_indices;
    // Bounds the expanded form's error and the difference form's together: bound_per_norm
    // (|x_q|^2 + |x_r|^2) + bound_floor.
    double bound_per_norm;
    double bound_floor;
    double largest_nr;
    int32_t groups;
    bool same_points;
    std::atomic<int32_t> next_group{0}, next_query{0}, next_block{0};
    int32_t block_end = 0;  // the query blocks of this piece of the search end here
    double check[MAX_THREADS] = {};
};

int32_t candidates_of(int32_t k)
{
    return k > 0 ? k + CANDIDATE_SLACK : 0;
}

size_t worker_doubles(const search_call& c)
{
    return static_cast<size_t>(QUERY_BLOCK) * REFERENCE_GROUPS * NEIGHBOUR_PANEL_WIDTH +
           2 * static_cast<size_t>(c.s->d) + c.same_c.k + c.other_c.k;
}

size_t worker_ints(const search_call& c)
{
    return static_cast<size_t>(c.same_c.k) + c.other_c.k;
}

// x = column less the origin (both scaled), Sx, x'Sx and |x|^2.
double shifted_quadratic(const search_call& c, const double* column, double* x, double* sx, double* norm)
{
    const int32_t d = c.s->d;
    for (int32_t i = 0; i < d; ++i) x[i] = c.sigma * column[i] - c.origin[i];
    for (int32_t i = 0; i < d; ++i) sx[i] = 0.0;
    for (int32_t j = 0; j < d; ++j) {
        const double* Sj = c.S + static_cast<int64_t>(j) * d;
        const double xj = x[j];
        for (int32_t i = 0; i < d; ++i) sx[i] += Sj[i] * xj;
    }
    double q = 0.0, n = 0.0;
    for (int32_t i = 0; i < d; ++i) q += x[i] * sx[i];
    for (int32_t i = 0; i < d; ++i) n += x[i] * x[i];
    *norm = n;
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
            c.rr[r] = shifted_quadratic(c, c.s->R + static_cast<int64_t>(r) * d, xr, sx, &c.nr[r]);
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
            c.qq[q] = shifted_quadratic(c, c.s->Q + static_cast<int64_t>(q) * d, xq, sx, &c.nq[q]);
        }
    }
}

void prepare_share(void* context, int32_t w)
{
    search_call& c = *static_cast<search_call*>(context);
    double* x = c.worker_scratch + w * worker_doubles(c);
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

// The distances of one block, D (rows x width), taken into the candidate lists of its queries.
void select_block(const search_call& c, const double* D, int32_t ld, int32_t q0, int32_t rows, int32_t r0,
                  int32_t width)
{
    const neighbour_search& s = *c.s;
    const neighbour_list& a = c.same_c;
    const neighbour_list& b = c.other_c;
    for (int32_t h = 0; h < rows; ++h) {
        const int32_t q = q0 + h;
        const double* Dh = D + static_cast<int64_t>(h) * ld;
        double* da = a.distance + static_cast<int64_t>(q) * a.k;
        int32_t* ia = a.index + static_cast<int64_t>(q) * a.k;
        double* db = b.distance + static_cast<int64_t>(q) * b.k;
        int32_t* ib = b.index + static_cast<int64_t>(q) * b.k;
        const int32_t point = s.query_point != nullptr ? s.query_point[q] : q;
        const int32_t own = s.leave_own_out ? point : -1;
        const int32_t cq = s.class_of != nullptr ? s.class_of[point] : 0;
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

// The difference form of the scaled points and S: e = sigma q - sigma r, (Se)_i = sum_j S_ij e_j
// and D = sum_i e_i (Se)_i, each sum in index order; its rounding error is relative to |e|^2,
// not to the points' distance from the origin.
double difference_form(const search_call& c, int32_t q, int32_t r, double* e, double* se)
{
    const int32_t d = c.s->d;
    const double* xq = c.s->Q + static_cast<int64_t>(q) * d;
    const double* xr = c.s->R + static_cast<int64_t>(r) * d;
    for (int32_t i = 0; i < d; ++i) e[i] = c.sigma * xq[i] - c.sigma * xr[i];
    for (int32_t i = 0; i < d; ++i) se[i] = 0.0;
    for (int32_t j = 0; j < d; ++j) {
        const double* Sj = c.S + static_cast<int64_t>(j) * d;
        const double ej = e[j];
        for (int32_t i = 0; i < d; ++i) se[i] += Sj[i] * ej;
    }
    double D = 0.0;
    for (int32_t i = 0; i < d; ++i) D += e[i] * se[i];
    return D;
}

// Whether reference r belongs in the list of query q: of its class (or another's), not itself.
inline bool eligible(const search_call& c, int32_t q, int32_t r, bool same_class)
{
    const neighbour_search& s = *c.s;
    const int32_t point = s.query_point != nullptr ? s.query_point[q] : q;
    if (s.leave_own_out && r == point) return false;
    if (s.class_of == nullptr) return true;
    return (s.class_of[r] == s.class_of[point]) == same_class;
}

// (D, r) into a list kept in ascending D, then r: a later r of an equal D goes after.
inline void insert_decided(double D, int32_t r, double* distance, int32_t* index, int32_t k)
{
    if (k == 0 || !(D < distance[k - 1] || (D == distance[k - 1] && r < index[k - 1]))) return;
    int32_t slot = k - 1;
    for (; slot > 0 && (D < distance[slot - 1] || (D == distance[slot - 1] && r < index[slot - 1])); --slot) {
        distance[slot] = distance[slot - 1];
        index[slot] = index[slot - 1];
    }
    distance[slot] = D;
    index[slot] = r;
}

// Query q's list `out` by the difference form. Its candidates are the nearest by the expanded
// form, whose error for the pair (q, r) is at most bound_per_norm (|x_q|^2 + |x_r|^2) in the
// scaled coordinates, as is that of the difference form. When the farthest candidate's
// expanded distance less that bound for the farthest reference exceeds the k-th distance found,
// no other reference can come before it; otherwise every reference is weighed, by the
// difference form wherever the expanded form with its bound does not rule it out.
void decide_list(const search_call& c, int32_t q, const neighbour_list& cand, const neighbour_list& out,
                 bool same_class, double* scratch, int32_t* indices)
{
    if (out.k == 0) return;
    const int32_t d = c.s->d;
    double* e = scratch;
    double* se = e + d;
    double* distance = se + d;
    int32_t* index = indices;
    const int32_t k = out.k;
    for (int32_t a = 0; a < k; ++a) {
        distance[a] = INFINITY;
        index[a] = -1;
    }
    const double* cd = cand.distance + static_cast<int64_t>(q) * cand.k;
    const int32_t* ci = cand.index + static_cast<int64_t>(q) * cand.k;
    for (int32_t a = 0; a < cand.k && ci[a] >= 0; ++a)
        insert_decided(difference_form(c, q, ci[a], e, se), ci[a], distance, index, k);
    const bool complete = ci[cand.k - 1] < 0;
    const double farthest = cd[cand.k - 1] - (c.bound_per_norm * (c.nq[q] + c.largest_nr) + c.bound_floor);
    if (!complete && !(farthest > distance[k - 1])) {
        for (int32_t a = 0; a < k; ++a) {
            distance[a] = INFINITY;
            index[a] = -1;
        }
        const double* xq = c.Qs + static_cast<int64_t>(q) * d;
        for (int32_t r = 0; r < c.s->n_ref; ++r) {
            if (!eligible(c, q, r, same_class)) continue;
            const double* p = c.panel + static_cast<int64_t>(r / NEIGHBOUR_PANEL_WIDTH) * d * NEIGHBOUR_PANEL_WIDTH +
                              r % NEIGHBOUR_PANEL_WIDTH;
            double cross = 0.0;
            for (int32_t i = 0; i < d; ++i) cross += xq[i] * p[i * NEIGHBOUR_PANEL_WIDTH];
            const double expanded = (c.qq[q] + c.rr[r]) - (cross + cross);
            if (expanded - (c.bound_per_norm * (c.nq[q] + c.nr[r]) + c.bound_floor) > distance[k - 1]) continue;
            insert_decided(difference_form(c, q, r, e, se), r, distance, index, k);
        }
    }
    double* od = out.distance + static_cast<int64_t>(q) * k;
    int32_t* oi = out.index + static_cast<int64_t>(q) * k;
    for (int32_t a = 0; a < k; ++a) {
        oi[a] = index[a];
        od[a] = index[a] >= 0 ? std::ldexp(distance[a], c.restore_exponent) : INFINITY;
    }
}

void search_share(void* context, int32_t w)
{
    search_call& c = *static_cast<search_call*>(context);
    const neighbour_search& s = *c.s;
    double* D = c.worker_scratch + w * worker_doubles(c);
    double* decide_scratch = D + static_cast<size_t>(QUERY_BLOCK) * REFERENCE_GROUPS * NEIGHBOUR_PANEL_WIDTH;
    int32_t* decide_indices = c.worker_indices + w * worker_ints(c);
    const double* queries[QUERY_BLOCK];
    const int32_t ld = REFERENCE_GROUPS * NEIGHBOUR_PANEL_WIDTH;
    double check = 0.0;
    for (int32_t b; (b = c.next_block.fetch_add(1)) < c.block_end;) {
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
        // Candidates of points or an M that are not finite mean nothing; the check reports them.
        if (check != 0.0) continue;
        for (int32_t q = q0; q < q0 + rows; ++q) {
            decide_list(c, q, c.same_c, c.same, true, decide_scratch, decide_indices);
            decide_list(c, q, c.other_c, c.other, false, decide_scratch, decide_indices + c.same_c.k);
        }
    }
    c.check[w] += check;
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

// The power of two that brings the largest magnitude of the d x n doubles below 1 (1 for none).
int32_t scale_exponent(const double* x, int64_t count)
{
    double largest = 0.0;
    for (int64_t e = 0; e < count; ++e) largest = std::fmax(largest, std::fabs(x[e]));
    if (!(largest > 0.0) || !std::isfinite(largest)) return 0;
    int32_t exponent;
    std::frexp(largest, &exponent);
    return exponent;
}

}  // namespace

fit_status find_neighbours(const neighbour_search& s, neighbour_list same, neighbour_list other)
{
    clear_list(same, s.n_query);
    clear_list(other, s.n_query);
    if (fit_abandoned()) return fit_status::interrupted;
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
    const size_t n_query = static_cast<size_t>(s.n_query);
    c.same_c.k = candidates_of(same.k);
    c.other_c.k = candidates_of(other.k);
    const size_t listed = (static_cast<size_t>(c.same_c.k) + c.other_c.k) * n_query;
    const size_t doubles = d * d + d + padded * d + 2 * padded + d * n_query + 2 * n_query + listed +
                           static_cast<size_t>(threads) * worker_doubles(c);
    const size_t ints = listed + static_cast<size_t>(threads) * worker_ints(c);
    double* block = static_cast<double*>(fit_allocate(doubles * sizeof(double)));
    int32_t* int_block = static_cast<int32_t*>(fit_allocate(ints * sizeof(int32_t) + 1));
    if (block == nullptr || int_block == nullptr) {
        fit_free(block);
        fit_free(int_block);
        return fit_status::no_memory;
    }
    c.S = block;
    c.origin = c.S + d * d;
    c.panel = c.origin + d;
    c.rr = c.panel + padded * d;
    c.nr = c.rr + padded;
    c.Qs = c.nr + padded;
    c.qq = c.same_points ? c.rr : c.Qs + d * n_query;
    c.nq = c.same_points ? c.nr : c.Qs + d * n_query + n_query;
    c.same_c.distance = c.Qs + d * n_query + 2 * n_query;
    c.other_c.distance = c.same_c.distance + static_cast<size_t>(c.same_c.k) * n_query;
    c.worker_scratch = c.other_c.distance + static_cast<size_t>(c.other_c.k) * n_query;
    c.same_c.index = int_block;
    c.other_c.index = int_block + static_cast<size_t>(c.same_c.k) * n_query;
    c.worker_indices = c.other_c.index + static_cast<size_t>(c.other_c.k) * n_query;
    clear_list(c.same_c, s.n_query);
    clear_list(c.other_c, s.n_query);
    {
        const defined_float_mode mode;
        // Powers of two bring the points and S below 1 without rounding, so that no distance of
        // finite points and a finite M overflows or underflows on the way; a distance is then
        // restored by the powers it was scaled by.
        const int32_t point_exponent =
            std::max(scale_exponent(s.R, static_cast<int64_t>(d) * s.n_ref),
                     c.same_points ? 0 : scale_exponent(s.Q, static_cast<int64_t>(d) * s.n_query));
        const int32_t matrix_exponent = scale_exponent(s.M, static_cast<int64_t>(d) * d);
        c.sigma = std::ldexp(1.0, -point_exponent);
        c.restore_exponent = 2 * point_exponent + matrix_exponent;
        const double tau = std::ldexp(1.0, -matrix_exponent);
        double frobenius = 0.0;
        for (size_t j = 0; j < d; ++j)
            for (size_t i = 0; i < d; ++i) {
                c.S[i + j * d] = (tau * s.M[i + j * d] + tau * s.M[j + i * d]) / 2.0;
                frobenius += c.S[i + j * d] * c.S[i + j * d];
            }
        for (size_t i = 0; i < d; ++i) c.origin[i] = c.sigma * s.R[i];
        // The expanded form's sums over d terms err by at most about (2d + 4) eps |S|_F (|x_q|^2 +
        // |x_r|^2) in all, and the difference form's by as much again (|e|^2 <= 2 (|x_q|^2 +
        // |x_r|^2)); four times that leaves room. Products below the normal range add at most a
        // smallest subnormal each.
        c.bound_per_norm = 4.0 * (2.0 * s.d + 4.0) * DBL_EPSILON * std::sqrt(frobenius);
        c.bound_floor = (4.0 * s.d * s.d + 16.0 * s.d) * DBL_TRUE_MIN;
        worker_team team(threads, threads);
        team.run_per_worker(prepare_share, &c);
        c.largest_nr = 0.0;
        for (int32_t r = 0; r < s.n_ref; ++r) c.largest_nr = std::fmax(c.largest_nr, c.nr[r]);
    }
    // Where the caller may take control between pieces, the query blocks go in pieces of
    // about a tenth of a second each, with no thread running and no guard held between them.
    const int32_t blocks = (s.n_query + QUERY_BLOCK - 1) / QUERY_BLOCK;
    int32_t per_piece = blocks;
    if (pauses_set()) {
        const double piece = 1e8 * threads / (QUERY_BLOCK * query_work(s.n_ref, s.d));
        per_piece = piece < 1.0 ? 1 : piece < blocks ? static_cast<int32_t>(piece) : blocks;
    }
    for (int32_t first = 0; first < blocks; first += per_piece) {
        c.next_block = first;
        c.block_end = blocks - first < per_piece ? blocks : first + per_piece;
        {
            const defined_float_mode mode;
            worker_team team(threads, threads);
            team.run_per_worker(search_share, &c);
        }
        if (!pause_point()) break;
    }
    double check = 0.0;
    for (int32_t w = 0; w < threads; ++w) check += c.check[w];
    fit_free(block);
    fit_free(int_block);
    if (fit_abandoned()) return fit_status::interrupted;
    return check == 0.0 ? fit_status::done : fit_status::non_finite;
}
