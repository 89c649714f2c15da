// The fit's objective and gradient through the products y = M z and sum_p z_p t_p', in phases
// over blocks of points on the call's threads; every sum over points runs in point order.
#include "objectives.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/call_plan.h"
#include "runtime/float_mode.h"
#include "families.h"
#include "fixed_math.h"
#include "fit_memory.h"
#include "triplet_core.h"
#include "runtime/worker_team.h"

namespace {
#include "triplet_steps_tpl.h"

const int32_t PAIRS_PER_POINT = TARGETS_PER_POINT + IMPOSTORS_PER_TARGET;
const int32_t POINT_BLOCK = 256;

struct objective_call {
    const double* Z;
    int32_t d, N;
    const double* T;
    const double* M;
    double* Zs;            // d x N, the points less the first
    double* Y;             // d x N, M z; then t
    double* S;             // d x N, s
    double* terms;         // per point: hinge sum, pull sum, a_p
    double* coefficients;  // per point, its 13 pair coefficients
    int32_t* partners;     // per point, its 13 partners (0-based)
    double* b;             // per point
    double* H;             // d x d
    int32_t blocks;
    std::atomic<int32_t> next{0};
    // A general table: K triplets, their order by anchor (stable) with each anchor's first
    // place in it, and per triplet its hinge, its target distance, its two coefficients and
    // whether it is misordered.
    int32_t K = 0;
    const int32_t* by_anchor = nullptr;
    const int32_t* first_of = nullptr;
    double* triplet_terms = nullptr;
    // The neighbourhood objective: the classes, each point's k candidates, and per pair the
    // weight e^(m_p' - D) among p's class (0 for another class).
    const int32_t* class_of = nullptr;
    const int32_t* neighbours = nullptr;
    int32_t k = 0;
    double* class_weights = nullptr;
};

const int32_t TRIPLET_TERMS = 5;
// The weight of a target distance per triplet: a block table names each target pair in
// IMPOSTORS_PER_TARGET triplets, so a general table weighs it as the block objective does.
const double PULL_PER_TRIPLET = 1.0 / IMPOSTORS_PER_TARGET;

int32_t block_end(const objective_call& c, int32_t block)
{
    const int32_t end = (block + 1) * POINT_BLOCK;
    return end < c.N ? end : c.N;
}

// Zs = Z less the first point, Y = M Zs.
void shift_and_multiply(void* context, int32_t)
{
    objective_call& c = *static_cast<objective_call*>(context);
    const int32_t d = c.d;
    for (int32_t block; (block = c.next.fetch_add(1)) < c.blocks;)
        for (int32_t p = block * POINT_BLOCK; p < block_end(c, block); ++p) {
            double* z = c.Zs + static_cast<int64_t>(p) * d;
            double* y = c.Y + static_cast<int64_t>(p) * d;
            for (int32_t i = 0; i < d; ++i) z[i] = c.Z[static_cast<int64_t>(p) * d + i] - c.Z[i];
            for (int32_t i = 0; i < d; ++i) y[i] = 0.0;
            for (int32_t j = 0; j < d; ++j) {
                const double* Mj = c.M + static_cast<int64_t>(j) * d;
                const double zj = z[j];
                for (int32_t i = 0; i < d; ++i) y[i] += Mj[i] * zj;
            }
        }
}

double pair_distance(const objective_call& c, int32_t p, int32_t q)
{
    const double* zp = c.Zs + static_cast<int64_t>(p) * c.d;
    const double* zq = c.Zs + static_cast<int64_t>(q) * c.d;
    const double* yp = c.Y + static_cast<int64_t>(p) * c.d;
    const double* yq = c.Y + static_cast<int64_t>(q) * c.d;
    double D = 0.0;
    for (int32_t i = 0; i < c.d; ++i) D += (zp[i] - zq[i]) * (yp[i] - yq[i]);
    return D;
}

// Per point: the margins of its 30 triplets, their hinge and slopes, the coefficients of its
// 13 pairs, a_p and s_p.
void point_terms(void* context, int32_t)
{
    objective_call& c = *static_cast<objective_call*>(context);
    const int32_t d = c.d;
    for (int32_t block; (block = c.next.fetch_add(1)) < c.blocks;)
        for (int32_t p = block * POINT_BLOCK; p < block_end(c, block); ++p) {
            const double* column = c.T + static_cast<int64_t>(p) * TABLE_DOUBLES_PER_POINT;
            int32_t* partner = c.partners + static_cast<int64_t>(p) * PAIRS_PER_POINT;
            double* coefficient = c.coefficients + static_cast<int64_t>(p) * PAIRS_PER_POINT;
            for (int32_t a = 0; a < TARGETS_PER_POINT; ++a)
                partner[a] = static_cast<int32_t>(column[a * TABLE_DOUBLES_PER_GROUP + 1]) - 1;
            for (int32_t b = 0; b < IMPOSTORS_PER_TARGET; ++b)
                partner[TARGETS_PER_POINT + b] = static_cast<int32_t>(column[3 * b + 2]) - 1;
            double D[PAIRS_PER_POINT];
            for (int32_t k = 0; k < PAIRS_PER_POINT; ++k) D[k] = pair_distance(c, p, partner[k]);
            double hinge = 0.0, pull = 0.0;
            for (int32_t k = 0; k < PAIRS_PER_POINT; ++k) coefficient[k] = 0.0;
            for (int32_t a = 0; a < TARGETS_PER_POINT; ++a) {
                pull += D[a];
                double slopes = 0.0;
                for (int32_t b = 0; b < IMPOSTORS_PER_TARGET; ++b) {
                    const double v = D[TARGETS_PER_POINT + b] - D[a];
                    hinge += smooth_hinge_loss(v);
                    const double g = smooth_hinge_slope(v);
                    slopes += g;
                    coefficient[TARGETS_PER_POINT + b] += g;
                }
                coefficient[a] = 1.0 - slopes;
            }
            double a_p = 0.0;
            double* s = c.S + static_cast<int64_t>(p) * d;
            for (int32_t i = 0; i < d; ++i) s[i] = 0.0;
            for (int32_t k = 0; k < PAIRS_PER_POINT; ++k) {
                a_p += coefficient[k];
                const double* zq = c.Zs + static_cast<int64_t>(partner[k]) * d;
                const double ck = coefficient[k];
                for (int32_t i = 0; i < d; ++i) s[i] += ck * zq[i];
            }
            c.terms[3 * p] = hinge;
            c.terms[3 * p + 1] = pull;
            c.terms[3 * p + 2] = a_p;
        }
}

// Per anchor p of a general table, its triplets in table order: margins, hinge, slopes and
// the coefficients of the pairs (p, j) and (p, l); a_p and s_p.
void anchor_terms(void* context, int32_t)
{
    objective_call& c = *static_cast<objective_call*>(context);
    const int32_t d = c.d;
    for (int32_t block; (block = c.next.fetch_add(1)) < c.blocks;)
        for (int32_t p = block * POINT_BLOCK; p < block_end(c, block); ++p) {
            double a_p = 0.0;
            double* s = c.S + static_cast<int64_t>(p) * d;
            for (int32_t i = 0; i < d; ++i) s[i] = 0.0;
            for (int32_t place = c.first_of[p]; place < c.first_of[p + 1]; ++place) {
                const int32_t t = c.by_anchor[place];
                const int32_t j = static_cast<int32_t>(c.T[3 * static_cast<int64_t>(t) + 1]) - 1;
                const int32_t l = static_cast<int32_t>(c.T[3 * static_cast<int64_t>(t) + 2]) - 1;
                const double Dj = pair_distance(c, p, j);
                const double v = pair_distance(c, p, l) - Dj;
                const double g = smooth_hinge_slope(v);
                double* terms = c.triplet_terms + static_cast<int64_t>(t) * TRIPLET_TERMS;
                terms[0] = smooth_hinge_loss(v);
                terms[1] = Dj;
                terms[2] = PULL_PER_TRIPLET - g;
                terms[3] = g;
                terms[4] = v > 0.0 ? 0.0 : 1.0;  // misordered: the impostor no farther
                a_p += terms[2];
                a_p += terms[3];
                const double* zj = c.Zs + static_cast<int64_t>(j) * d;
                const double* zl = c.Zs + static_cast<int64_t>(l) * d;
                for (int32_t i = 0; i < d; ++i) s[i] += terms[2] * zj[i];
                for (int32_t i = 0; i < d; ++i) s[i] += terms[3] * zl[i];
            }
            c.terms[3 * p + 2] = a_p;
        }
}

// Per point of the neighbourhood objective: the distances to its candidates, -log P_p, 1 - P_p,
// the coefficients of its pairs, a_p and s_p.
void neighbourhood_terms(void* context, int32_t)
{
    objective_call& c = *static_cast<objective_call*>(context);
    const int32_t d = c.d, k = c.k;
    for (int32_t block; (block = c.next.fetch_add(1)) < c.blocks;)
        for (int32_t p = block * POINT_BLOCK; p < block_end(c, block); ++p) {
            const int32_t* partner = c.neighbours + static_cast<int64_t>(p) * k;
            double* coefficient = c.coefficients + static_cast<int64_t>(p) * k;
            double* class_weight = c.class_weights + static_cast<int64_t>(p) * k;
            const int32_t own = c.class_of[p];
            // The distances first, then their weights, in the coefficients' place.
            double least = INFINITY, least_same = INFINITY;
            bool any_same = false;
            for (int32_t n = 0; n < k; ++n) {
                const double D = pair_distance(c, p, partner[n]);
                coefficient[n] = D;
                least = std::fmin(least, D);
                if (c.class_of[partner[n]] == own) {
                    least_same = std::fmin(least_same, D);
                    any_same = true;
                }
            }
            double* s = c.S + static_cast<int64_t>(p) * d;
            for (int32_t i = 0; i < d; ++i) s[i] = 0.0;
            if (!any_same) {
                for (int32_t n = 0; n < k; ++n) coefficient[n] = 0.0;
                c.terms[3 * p] = 0.0;
                c.terms[3 * p + 1] = 1.0;
                c.terms[3 * p + 2] = 0.0;
                continue;
            }
            double all = 0.0, same = 0.0;
            for (int32_t n = 0; n < k; ++n) {
                const double D = coefficient[n];
                coefficient[n] = fixed_exp(least - D);
                all += coefficient[n];
                class_weight[n] = c.class_of[partner[n]] == own ? fixed_exp(least_same - D) : 0.0;
                same += class_weight[n];
            }
            double share = 0.0, a_p = 0.0;
            for (int32_t n = 0; n < k; ++n) {
                const double weight = coefficient[n] / all;
                const bool in_class = c.class_of[partner[n]] == own;
                if (in_class) share += weight;
                coefficient[n] = (in_class ? class_weight[n] / same : 0.0) - weight;
                a_p += coefficient[n];
                const double* zq = c.Zs + static_cast<int64_t>(partner[n]) * d;
                const double cn = coefficient[n];
                for (int32_t i = 0; i < d; ++i) s[i] += cn * zq[i];
            }
            c.terms[3 * p] = (least_same - least) + (fixed_log(all) - fixed_log(same));
            c.terms[3 * p + 1] = 1.0 - share;
            c.terms[3 * p + 2] = a_p;
        }
}

// t_p = (a_p + b_p) z_p - 2 s_p, into Y.
void point_vectors(void* context, int32_t)
{
    objective_call& c = *static_cast<objective_call*>(context);
    const int32_t d = c.d;
    for (int32_t block; (block = c.next.fetch_add(1)) < c.blocks;)
        for (int32_t p = block * POINT_BLOCK; p < block_end(c, block); ++p) {
            const double w = c.terms[3 * p + 2] + c.b[p];
            const double* z = c.Zs + static_cast<int64_t>(p) * d;
            const double* s = c.S + static_cast<int64_t>(p) * d;
            double* t = c.Y + static_cast<int64_t>(p) * d;
            for (int32_t i = 0; i < d; ++i) t[i] = w * z[i] - 2.0 * s[i];
        }
}

// Column j of H = sum_p z_p t_p', in point order; columns are taken one by one.
void product_columns(void* context, int32_t)
{
    objective_call& c = *static_cast<objective_call*>(context);
    const int32_t d = c.d;
    for (int32_t j; (j = c.next.fetch_add(1)) < d;) {
        double* h = c.H + static_cast<int64_t>(j) * d;
        for (int32_t i = 0; i < d; ++i) h[i] = 0.0;
        for (int32_t p = 0; p < c.N; ++p) {
            const double* z = c.Zs + static_cast<int64_t>(p) * d;
            const double tj = c.Y[static_cast<int64_t>(p) * d + j];
            for (int32_t i = 0; i < d; ++i) h[i] += z[i] * tj;
        }
    }
}

void run_phase(worker_team& team, objective_call& c, share_phase phase)
{
    c.next.store(0);
    team.run_per_worker(phase, &c);
}

// G = sym(sum_p z_p t_p') / K, from a_p (terms), b_p and s_p.
void symmetric_gradient(worker_team& team, objective_call& c, double K, double* G)
{
    const int32_t d = c.d;
    run_phase(team, c, point_vectors);
    run_phase(team, c, product_columns);
    for (int32_t j = 0; j < d; ++j)
        for (int32_t i = j; i < d; ++i) {
            const double g = ((c.H[i + j * d] + c.H[j + i * d]) / 2.0) / K;
            G[i + j * d] = g;
            G[j + i * d] = g;
        }
}

// Nanoseconds a point takes on one thread, about.
double point_work(int32_t d)
{
    return 0.4 * d * d + 40.0 * d;
}

// The call's arrays in one block of doubles (the common ones, then `extra` doubles at `tail`)
// and one of `ints` int32_t; freed with the call. Sizes beyond the address space (on 32-bit
// builds) are not allocated: ok() is then false.
struct call_memory {
    double* block = nullptr;
    int32_t* ints = nullptr;
    call_memory(objective_call& c, const double* Z, int32_t d, int32_t N, const double* T, const double* M,
                uint64_t extra, uint64_t ints_count)
    {
        const uint64_t dn = static_cast<uint64_t>(d) * static_cast<uint64_t>(N);
        const uint64_t doubles = 3 * dn + 4 * static_cast<uint64_t>(N) + static_cast<uint64_t>(d) * d + extra;
        if (doubles <= SIZE_MAX / sizeof(double) && ints_count < SIZE_MAX / sizeof(int32_t)) {
            block = static_cast<double*>(fit_allocate(static_cast<size_t>(doubles) * sizeof(double)));
            ints = static_cast<int32_t*>(fit_allocate(sizeof(int32_t) * static_cast<size_t>(ints_count) + 1));
        }
        c.Z = Z;
        c.d = d;
        c.N = N;
        c.T = T;
        c.M = M;
        c.blocks = (N + POINT_BLOCK - 1) / POINT_BLOCK;
        if (block == nullptr) return;
        c.Zs = block;
        c.Y = c.Zs + dn;
        c.S = c.Y + dn;
        c.terms = c.S + dn;
        c.b = c.terms + 3 * static_cast<size_t>(N);
        c.H = c.b + N;
    }
    ~call_memory()
    {
        fit_free(block);
        fit_free(ints);
    }
    call_memory(const call_memory&) = delete;
    call_memory& operator=(const call_memory&) = delete;
    bool ok() const { return block != nullptr && ints != nullptr; }
    double* tail(const objective_call& c) const { return c.H + static_cast<size_t>(c.d) * c.d; }
};

}  // namespace

fit_status fit_objective(const double* Z, int32_t d, int32_t N, const double* T, const double* M, double* f, double* L,
                         double* G)
{
    objective_call c;
    const uint64_t pairs = static_cast<uint64_t>(N) * PAIRS_PER_POINT;
    const call_memory memory(c, Z, d, N, T, M, pairs, pairs);
    if (!memory.ok()) return fit_status::no_memory;
    c.coefficients = memory.tail(c);
    c.partners = memory.ints;
    int32_t* partners = c.partners;
    const defined_float_mode mode;
    {
        const int32_t threads = call_threads(N, point_work(d));
        worker_team team(threads, threads);
        run_phase(team, c, shift_and_multiply);
        run_phase(team, c, point_terms);
        double hinge = 0.0, pull = 0.0;
        for (int32_t p = 0; p < N; ++p) {
            hinge += c.terms[3 * p];
            pull += c.terms[3 * p + 1];
        }
        const double K = static_cast<double>(TRIPLETS_PER_POINT) * N;
        *L = hinge / K;
        *f = (hinge + pull) / K;
        if (G != nullptr) {
            for (int32_t p = 0; p < N; ++p) c.b[p] = 0.0;
            for (int64_t e = 0; e < int64_t{N} * PAIRS_PER_POINT; ++e) c.b[partners[e]] += c.coefficients[e];
            symmetric_gradient(team, c, K, G);
        }
    }
    return fit_status::done;
}

fit_status triplet_objective(const double* Z, int32_t d, int32_t N, const double* T, int32_t K, const double* M,
                             double* f, double* L, double* G, int32_t* misordered)
{
    objective_call c;
    const call_memory memory(c, Z, d, N, T, M, static_cast<uint64_t>(K) * TRIPLET_TERMS,
                             static_cast<uint64_t>(K) + N + 1);
    if (!memory.ok()) return fit_status::no_memory;
    c.triplet_terms = memory.tail(c);
    int32_t* order = memory.ints;
    c.K = K;
    // The triplets by anchor, each anchor's in table order (a counting sort).
    int32_t* first_of = order + K;
    for (int32_t p = 0; p <= N; ++p) first_of[p] = 0;
    for (int32_t t = 0; t < K; ++t) ++first_of[static_cast<int32_t>(T[3 * static_cast<int64_t>(t)])];
    for (int32_t p = 0; p < N; ++p) first_of[p + 1] += first_of[p];
    for (int32_t t = 0; t < K; ++t) order[first_of[static_cast<int32_t>(T[3 * static_cast<int64_t>(t)]) - 1]++] = t;
    for (int32_t p = N; p > 0; --p) first_of[p] = first_of[p - 1];
    first_of[0] = 0;
    c.by_anchor = order;
    c.first_of = first_of;
    const defined_float_mode mode;
    {
        const int32_t threads = call_threads(N, point_work(d) + 4.0 * d * (static_cast<double>(K) / N));
        worker_team team(threads, threads);
        run_phase(team, c, shift_and_multiply);
        run_phase(team, c, anchor_terms);
        double hinge = 0.0, pull = 0.0;
        int32_t wrong = 0;
        for (int64_t t = 0; t < K; ++t) {
            hinge += c.triplet_terms[t * TRIPLET_TERMS];
            pull += c.triplet_terms[t * TRIPLET_TERMS + 1];
            wrong += c.triplet_terms[t * TRIPLET_TERMS + 4] != 0.0;
        }
        *L = hinge / K;
        *f = (hinge + pull / IMPOSTORS_PER_TARGET) / K;
        if (misordered != nullptr) *misordered = wrong;
        if (G != nullptr) {
            for (int32_t p = 0; p < N; ++p) c.b[p] = 0.0;
            for (int64_t t = 0; t < K; ++t) {
                const double* terms = c.triplet_terms + t * TRIPLET_TERMS;
                c.b[static_cast<int32_t>(T[3 * t + 1]) - 1] += terms[2];
                c.b[static_cast<int32_t>(T[3 * t + 2]) - 1] += terms[3];
            }
            symmetric_gradient(team, c, K, G);
        }
    }
    return fit_status::done;
}

fit_status neighbourhood_objective(const double* Z, int32_t d, int32_t N, const int32_t* class_of,
                                   const int32_t* neighbours, int32_t k, const double* M, double* f, double* L,
                                   double* G)
{
    objective_call c;
    const uint64_t pairs = static_cast<uint64_t>(N) * static_cast<uint64_t>(k);
    const call_memory memory(c, Z, d, N, nullptr, M, 2 * pairs, 0);
    if (!memory.ok()) return fit_status::no_memory;
    c.coefficients = memory.tail(c);
    c.class_weights = c.coefficients + pairs;
    c.class_of = class_of;
    c.neighbours = neighbours;
    c.k = k;
    const defined_float_mode mode;
    {
        const int32_t threads = call_threads(N, point_work(d) + 4.0 * d * k);
        worker_team team(threads, threads);
        run_phase(team, c, shift_and_multiply);
        run_phase(team, c, neighbourhood_terms);
        double log_loss = 0.0, missed = 0.0;
        for (int32_t p = 0; p < N; ++p) {
            log_loss += c.terms[3 * p];
            missed += c.terms[3 * p + 1];
        }
        const double n = static_cast<double>(N);
        *f = log_loss / n;
        *L = missed / n;
        if (G != nullptr) {
            for (int32_t p = 0; p < N; ++p) c.b[p] = 0.0;
            for (int64_t e = 0; e < static_cast<int64_t>(pairs); ++e) c.b[neighbours[e]] += c.coefficients[e];
            symmetric_gradient(team, c, n, G);
        }
    }
    return fit_status::done;
}
