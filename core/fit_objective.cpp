// The fit's objective and gradient through the products y = M z and sum_p z_p t_p', in phases
// over blocks of points on the call's threads; every sum over points runs in point order.
#include "fit_objective.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "float_mode.h"
#include "families.h"
#include "triplet_core.h"
#include "worker_team.h"

namespace {
#include "triplet_steps.h"

// A point's 30 triplets involve just 13 distances, 3 to its targets and 10 to impostors shared by
// all three groups, so distances and gradient weights are kept per pair instead of per triplet.
const int32_t PAIRS_PER_POINT = TARGETS_PER_POINT + IMPOSTORS_PER_TARGET;
const int32_t POINT_BLOCK = 256;

// State shared by the phases. Within a phase a worker writes just the points or columns it has
// claimed, so the arrays need no lock; b is filled between phases by the calling thread.
struct objective_call {
    const double* Z;
    int32_t d, N;
    const double* T;
    const double* M;
    double* Zs;        // d x N, the points less the first
    double* Y;         // d x N, M z; then t
    double* S;         // d x N, s
    double* terms;     // per point: hinge sum, pull sum, a_p
    double* coefficients;  // per point, its 13 pair coefficients
    int32_t* partners;     // per point, its 13 partners (0-based)
    double* b;         // per point
    double* H;         // d x d
    int32_t blocks;
    // The next unclaimed block or, in product_columns, column. Workers push it past the end as
    // they run out of work, so it must be reset before each phase.
    std::atomic<int32_t> next{0};
};

// One past the block's last point, cut off at N: for N = 600 the three blocks end at 256, 512 and
// 600.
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
            // Distances and gradient depend on differences of points alone, so in exact arithmetic
            // the shift changes nothing; it limits cancellation when the points lie far from the
            // origin. The first point is read from Z because another worker may not have written
            // its column of Zs yet.
            for (int32_t i = 0; i < d; ++i) z[i] = c.Z[static_cast<int64_t>(p) * d + i] - c.Z[i];
            for (int32_t i = 0; i < d; ++i) y[i] = 0.0;
            for (int32_t j = 0; j < d; ++j) {
                const double* Mj = c.M + static_cast<int64_t>(j) * d;
                const double zj = z[j];
                for (int32_t i = 0; i < d; ++i) y[i] += Mj[i] * zj;
            }
        }
}

// (z_p - z_q)' M (z_p - z_q) in d steps instead of d * d, since M is already applied in Y. Y must
// still hold M z here, so this cannot be used once point_vectors has run.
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
            // Impostors are read from the first group alone; the table must repeat them for the
            // other two targets. Point numbers must lie in 1 ... N, as they index Zs and b
            // directly.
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
                    // With v = D_b - D_a, a slope g adds g to the impostor's coefficient and takes
                    // g from the target's. The impostor's coefficient thus gathers one slope from
                    // each of the 3 targets.
                    const double v = D[TARGETS_PER_POINT + b] - D[a];
                    hinge += smooth_hinge_loss(v);
                    const double g = smooth_hinge_slope(v);
                    slopes += g;
                    coefficient[TARGETS_PER_POINT + b] += g;
                }
                // The 1 is the derivative of the pull term, which counts each target distance
                // once, not once per triplet.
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

// t_p = (a_p + b_p) z_p - 2 s_p, into Y.
void point_vectors(void* context, int32_t)
{
    // Summing c_pq (z_p - z_q)(z_p - z_q)' over the pairs gives (a_p + b_p) z_p z_p' - z_p s_p' -
    // s_p z_p' per point. Putting both cross terms into t_p leaves a single product z_p t_p',
    // whose symmetric part is that gradient.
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
    // Sharing out columns rather than points gives each entry of H one writer and one order of
    // summation, so the bits do not depend on the thread count.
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

// Nanoseconds a point takes on one thread, about.
double point_work(int32_t d)
{
    // For d = 100 this is 4000 + 4000 = 8000.
    return 0.4 * d * d + 40.0 * d;
}

}  // namespace

search_status fit_objective(const double* Z, int32_t d, int32_t N, const double* T, const double* M, double* f,
                            double* L, double* G)
{
    const size_t dn = static_cast<size_t>(d) * N;
    const size_t doubles = 3 * dn + 3 * static_cast<size_t>(N) + static_cast<size_t>(N) * PAIRS_PER_POINT +
                           static_cast<size_t>(N) + static_cast<size_t>(d) * d;
    double* block = static_cast<double*>(std::malloc(doubles * sizeof(double)));
    // The extra byte keeps the request above zero when N is 0, where malloc may return null and
    // look like a failure.
    int32_t* partners = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * N * PAIRS_PER_POINT + 1));
    if (block == nullptr || partners == nullptr) {
        // Either pointer may be null here, which free accepts. The outputs have not been touched.
        std::free(block);
        std::free(partners);
        return search_status::no_memory;
    }
    objective_call c;
    c.Z = Z;
    c.d = d;
    c.N = N;
    c.T = T;
    c.M = M;
    c.Zs = block;
    c.Y = c.Zs + dn;
    c.S = c.Y + dn;
    c.terms = c.S + dn;
    c.coefficients = c.terms + 3 * static_cast<size_t>(N);
    c.b = c.coefficients + static_cast<size_t>(N) * PAIRS_PER_POINT;
    c.H = c.b + N;
    c.partners = partners;
    c.blocks = (N + POINT_BLOCK - 1) / POINT_BLOCK;
    const defined_float_mode mode;
    {
        // The inner scope ends the team before the buffers its workers use are freed.
        const int32_t threads = call_threads(N, point_work(d));
        worker_team team(threads, threads);
        run_phase(team, c, shift_and_multiply);
        run_phase(team, c, point_terms);
        // Added up on the calling thread in point order, so the totals do not depend on which
        // worker took which block.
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
            // b_q collects the coefficients of every pair in which q is the partner. Pairs of
            // different points can hit the same q, so this runs serially, after point_terms and
            // before point_vectors reads b.
            for (int64_t e = 0; e < int64_t{N} * PAIRS_PER_POINT; ++e) c.b[partners[e]] += c.coefficients[e];
            run_phase(team, c, point_vectors);
            run_phase(team, c, product_columns);
            for (int32_t j = 0; j < d; ++j)
                for (int32_t i = j; i < d; ++i) {
                    // H itself is not symmetric, because t_p carries both cross terms on one side.
                    // Averaging mirrored entries restores the gradient: 3 and 5 both become 4,
                    // then are divided by K.
                    const double g = ((c.H[i + j * d] + c.H[j + i * d]) / 2.0) / K;
                    G[i + j * d] = g;
                    G[j + i * d] = g;
                }
        }
    }
    std::free(block);
    std::free(partners);
    return search_status::done;
}
