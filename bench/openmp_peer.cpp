// The OpenMP peer of the plug-ins (openmp_peer.h): straightforward loops over triplets or
// points, the loss and the gradient summed by OpenMP reductions.
#include "openmp_peer.h"

#include <cstddef>
#include <limits>
#include <vector>

namespace {

// Column numbers arrive as doubles counted from 1, so with d = 64 number 3 gives X + 128. The
// number must lie between 1 and the point count; nothing here checks it.
const double* point(const peer_inputs& in, double number)
{
    return in.X + (static_cast<ptrdiff_t>(number) - 1) * in.d;
}

void difference(const double* a, const double* b, double* out, int32_t d)
{
#pragma omp simd
    for (int32_t r = 0; r < d; ++r) out[r] = a[r] - b[r];
}

// z' M z.
double quad_form(const double* z, const double* M, int32_t d)
{
    // Takes M one column at a time, so each inner loop reads consecutive entries and the column's
    // dot product with z is then weighted by z[s].
    double sum = 0.0;
    for (int32_t s = 0; s < d; ++s) {
        const double* column = M + static_cast<ptrdiff_t>(s) * d;
        double inner = 0.0;
#pragma omp simd reduction(+ : inner)
        for (int32_t r = 0; r < d; ++r) inner += column[r] * z[r];
        sum += z[s] * inner;
    }
    return sum;
}

double squared_distance(const double* a, const double* b, int32_t d)
{
    double sum = 0.0;
#pragma omp simd reduction(+ : sum)
    for (int32_t r = 0; r < d; ++r) {
        const double e = a[r] - b[r];
        sum += e * e;
    }
    return sum;
}

// Two pieces that meet at v = 0 with value 0.5 and slope -1: v = -1 gives 1.5, v = 0.5 gives
// 0.125. The quadratic rises again past v = 1, so callers must drop such margins first.
double hinge_loss(double v)
{
    return v <= 0.0 ? 0.5 - v : 0.5 * (1.0 - v) * (1.0 - v);
}
// Derivative of hinge_loss in v, under the same precondition: -1 on the linear piece, then rising
// to 0 at v = 1.
double hinge_slope(double v)
{
    return v <= 0.0 ? -1.0 : v - 1.0;
}

// G += g (u u' - w w').
void add_outer_difference(double* G, const double* u, const double* w, int32_t d, double g)
{
    for (int32_t s = 0; s < d; ++s) {
        double* column = G + static_cast<ptrdiff_t>(s) * d;
        // Folding g into the column's two factors leaves one multiply-subtract per entry and a
        // single pass over G.
        const double gu = g * u[s], gw = g * w[s];
#pragma omp simd
        for (int32_t r = 0; r < d; ++r) column[r] += gu * u[r] - gw * w[r];
    }
}

void divide(double* a, size_t count, double by)
{
    for (size_t i = 0; i < count; ++i) a[i] /= by;
}

// v = sum_s sum_r (u_s u_r - w_s w_r) M(r, s), one pass over M.
double general_margin(const double* u, const double* w, const double* M, int32_t d)
{
    double v = 0.0;
    for (int32_t s = 0; s < d; ++s) {
        const double* column = M + static_cast<ptrdiff_t>(s) * d;
        const double us = u[s], ws = w[s];
        double inner = 0.0;
#pragma omp simd reduction(+ : inner)
        for (int32_t r = 0; r < d; ++r) inner += (us * u[r] - ws * w[r]) * column[r];
        v += inner;
    }
    return v;
}

// The loss term of general triplet t; adds its gradient to G unless G is null.
double general_triplet(const peer_inputs& in, int32_t t, double* u, double* w, double* G)
{
    // T holds three point numbers per column, so triplet 2 starts at T + 6.
    const double* column = in.T + 3 * static_cast<ptrdiff_t>(t);
    const double* xi = point(in, column[0]);
    difference(xi, point(in, column[1]), w, in.d);
    difference(xi, point(in, column[2]), u, in.d);
    const double v = general_margin(u, w, in.M, in.d);
    // Written as a negation so that a NaN margin also counts as no loss. A margin of exactly 1
    // passes but has loss and slope 0.
    if (!(v <= 1.0)) return 0.0;
    if (G != nullptr) add_outer_difference(G, u, w, in.d, hinge_slope(v));
    return hinge_loss(v);
}

// The loss of point p's 30 block triplets under M; adds their gradient to G unless G is null.
double block_point(const peer_inputs& in, int32_t p, double* u, double* w, double* G)
{
    const int32_t d = in.d;
    const double* xp = in.X + static_cast<ptrdiff_t>(p) * d;
    // Each point owns 30 consecutive columns of T, 90 numbers. The first number of a column is not
    // read: the block's position stands for it.
    const double* block = in.T + 90 * static_cast<ptrdiff_t>(p);
    double loss = 0.0;
    for (int32_t a = 0; a < 3; ++a) {
        // The ten triplets of group a must share their second point, since it is read from the
        // first of them alone. That lets Dj be computed once and reused for all ten.
        difference(xp, point(in, block[30 * a + 1]), w, d);
        const double Dj = quad_form(w, in.M, d);
        for (int32_t b = 0; b < 10; ++b) {
            // Third number of triplet 10a + b: a = 1, b = 2 reads entry 38, in the block's triplet
            // 12.
            difference(xp, point(in, block[30 * a + 3 * b + 2]), u, d);
            const double v = quad_form(u, in.M, d) - Dj;
            if (!(v < 1.0)) continue;
            loss += hinge_loss(v);
            if (G != nullptr) add_outer_difference(G, u, w, d, hinge_slope(v));
        }
    }
    return loss;
}

}  // namespace

// Each thread's two difference vectors are made once, so the loops are split from their
// parallel regions; without a gradient there is no array to reduce.
void peer_general_triplets(const peer_inputs& in, double* G, double* L, int threads)
{
    const size_t entries = static_cast<size_t>(in.d) * in.d;
    double loss = 0.0;
#pragma omp parallel num_threads(threads)
    {
        std::vector<double> u(in.d), w(in.d);
        if (G != nullptr) {
#pragma omp for schedule(static) reduction(+ : loss) reduction(+ : G[:entries])
            // Inside the loop G names a thread's own zeroed copy of d x d entries. The copies are
            // added to what the caller's G already held, so it must come in as zeros. The order of
            // these additions depends on the thread count, and so may the last bits.
            for (int32_t t = 0; t < in.K; ++t) loss += general_triplet(in, t, u.data(), w.data(), G);
        } else {
#pragma omp for schedule(static) reduction(+ : loss)
            for (int32_t t = 0; t < in.K; ++t) loss += general_triplet(in, t, u.data(), w.data(), nullptr);
        }
    }
    // Runs after the parallel region, once the copies are combined. The mean is over all K
    // triplets, those without loss included.
    if (G != nullptr) divide(G, entries, in.K);
    if (L != nullptr) *L = loss / in.K;
}

void peer_block_quad_form(const peer_inputs& in, double* G, double* L, int threads)
{
    const size_t entries = static_cast<size_t>(in.d) * in.d;
    // The double constant keeps the product out of 32-bit integer arithmetic. T must hold 30
    // columns for each point.
    const double K = 30.0 * in.N;
    double loss = 0.0;
#pragma omp parallel num_threads(threads)
    {
        std::vector<double> u(in.d), w(in.d);
        if (G != nullptr) {
#pragma omp for schedule(static) reduction(+ : loss) reduction(+ : G[:entries])
            // Splitting by point keeps a whole block, with its shared Dj, on one thread.
            for (int32_t p = 0; p < in.N; ++p) loss += block_point(in, p, u.data(), w.data(), G);
        } else {
#pragma omp for schedule(static) reduction(+ : loss)
            for (int32_t p = 0; p < in.N; ++p) loss += block_point(in, p, u.data(), w.data(), nullptr);
        }
    }
    if (G != nullptr) divide(G, entries, K);
    *L = loss / K;
}

void peer_block_euclidean(const peer_inputs& in, double* L, double* weights, double* slopes, int threads)
{
    const int32_t d = in.d;
    const double K = 30.0 * in.N;
    double loss = 0.0;
#pragma omp parallel for num_threads(threads) schedule(static) reduction(+ : loss)
    for (int32_t p = 0; p < in.N; ++p) {
        const double* xp = in.X + static_cast<ptrdiff_t>(p) * d;
        const double* block = in.T + 90 * static_cast<ptrdiff_t>(p);
        for (int32_t a = 0; a < 3; ++a) {
            const double Dj = squared_distance(xp, point(in, block[30 * a + 1]), d);
            for (int32_t b = 0; b < 10; ++b) {
                const double v = squared_distance(xp, point(in, block[30 * a + 3 * b + 2]), d) - Dj;
                if (!(v < 1.0)) continue;
                // Point 2, a = 1, b = 3 gives t = 73. No two points share a t, so threads write
                // weights and slopes without a reduction. Skipped triplets are not written and
                // keep the caller's value, which must therefore be zero.
                const ptrdiff_t t = 30 * static_cast<ptrdiff_t>(p) + 10 * a + b;
                const double g = hinge_slope(v);
                loss += hinge_loss(v);
                // The weight is twice the slope and not averaged, while the slope output is
                // divided by K.
                if (weights != nullptr) weights[t] = 2.0 * g;
                if (slopes != nullptr) slopes[t] = g / K;
            }
        }
    }
    *L = loss / K;
}

void peer_column_k_smallest(const double* A, int32_t m, int32_t n, int32_t k, double* B, double* I, int threads)
{
    // With no slot to fill, values[k - 1] below would lie before the column's output.
    if (k < 1) return;
    const double inf = std::numeric_limits<double>::infinity();
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int32_t j = 0; j < n; ++j) {
        const double* column = A + static_cast<ptrdiff_t>(j) * m;
        double* values = B + static_cast<ptrdiff_t>(j) * k;
        double* rows = I + static_cast<ptrdiff_t>(j) * k;
        // Infinity marks a free slot, so the first k numbers of a column all enter. If fewer than
        // k enter, the tail stays infinite.
        for (int32_t s = 0; s < k; ++s) values[s] = inf;
        for (int32_t i = 0; i < m; ++i) {
            const double x = column[i];
            // The last slot holds the largest value kept, so one comparison rejects most entries
            // of a long column, and NaN too. Equality passes: for 3, 1, 3 with k = 2 the later 3
            // replaces the earlier, giving values 1, 3 and rows 2, 3.
            if (!(x <= values[k - 1])) continue;
            // Insertion from the end: an equal value goes before its equals.
            int32_t s = k - 1;
            for (; s > 0 && values[s - 1] >= x; --s) {
                values[s] = values[s - 1];
                rows[s] = rows[s - 1];
            }
            values[s] = x;
            // Row numbers are returned counted from 1.
            rows[s] = i + 1.0;
        }
    }
}
