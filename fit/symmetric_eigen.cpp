// Cyclic Jacobi on a scaled copy of S, the m/2 rotations of a step applied side by side.
// Under a step's rotations each 2 x 2 block of the matrix (the rows of one pair, the columns of
// another) changes by those two rotations alone, so a block is updated whole, from its own
// entries, by the share that owns it; the eigenvectors are columns owned the same way. No entry
// depends on which thread computed it, nor on the order of the shares.
#include "symmetric_eigen.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fit_memory.h"
#include "runtime/call_plan.h"
#include "runtime/float_mode.h"
#include "runtime/worker_team.h"

namespace {

struct jacobi {
    int32_t d;
    int32_t m;      // d rounded up to even: an odd d gets a last row and column of zeros
    int32_t pairs;  // m / 2, the rotations of a step
    int32_t shares;
    bool both_triangles;  // whether the upper triangle is kept too (on several threads)
    int exponent;         // S = 2^exponent times the matrix iterated on
    double* W;            // m x m column-major: the lower triangle, and the upper one too
                          // where both_triangles holds (then an exact mirror)
    double* U;            // d x m: the rotations so far applied to the identity
    double* cosine;       // per pair of the step
    double* sine;
    double* tangent;
    double* values;  // d: the eigenvalues, ascending
    int32_t* p;      // the step's pairs, p[i] < q[i]
    int32_t* q;
    int32_t* order;        // d: the diagonal's indices by ascending value
    unsigned char* turns;  // whether pair i rotates in this step
    void* block;
};

double* entry(const jacobi& J, int32_t row, int32_t column)
{
    return row >= column ? J.W + row + static_cast<size_t>(column) * J.m
                         : J.W + column + static_cast<size_t>(row) * J.m;
}

bool allocate(jacobi& J, int32_t d)
{
    const uint64_t m = static_cast<uint64_t>(d) + d % 2;
    const uint64_t doubles = m * m + d * m + 3 * (m / 2) + d;
    const uint64_t bytes = doubles * sizeof(double) + (m + d) * sizeof(int32_t) + m / 2;
    if (doubles > SIZE_MAX / 4 / sizeof(double)) return false;
    J.d = d;
    J.m = static_cast<int32_t>(m);
    J.pairs = J.m / 2;
    J.block = fit_allocate(static_cast<size_t>(bytes));
    if (J.block == nullptr) return false;
    double* x = static_cast<double*>(J.block);
    J.W = x;
    J.U = J.W + static_cast<size_t>(m * m);
    J.cosine = J.U + static_cast<size_t>(d) * J.m;
    J.sine = J.cosine + J.pairs;
    J.tangent = J.sine + J.pairs;
    J.values = J.tangent + J.pairs;
    J.p = reinterpret_cast<int32_t*>(J.values + d);
    J.q = J.p + J.pairs;
    J.order = J.q + J.pairs;
    J.turns = reinterpret_cast<unsigned char*>(J.order + d);
    return true;
}

// The exponent e to scale by 2^-e so that the largest |x| lies in [1/2, 1), when it lies
// outside [2^-400, 2^400]; 0 when it lies inside, or is zero. Inside, no sum of squares of the
// convergence test overflows or loses what matters to it; outside, scaling makes it so.
int range_exponent(double largest)
{
    if (largest == 0.0 || (largest >= 0x1p-400 && largest <= 0x1p400)) return 0;
    int e = 0;
    std::frexp(largest, &e);
    return e;
}

// The lower triangle of S, scaled when A's largest entry (so that every a_ij + a_ji is within
// range) or S's is out of range; the scaling is exact but for entries far below the largest.
void load_scaled(jacobi& J, const double* A)
{
    const int32_t d = J.d;
    double largest = 0.0;
    for (size_t k = 0; k < static_cast<size_t>(d) * d; ++k)
        if (std::fabs(A[k]) > largest) largest = std::fabs(A[k]);
    const int first = range_exponent(largest);
    largest = 0.0;
    for (int32_t j = 0; j < d; ++j)
        for (int32_t i = j; i < d; ++i) {
            const double a = std::ldexp(A[i + static_cast<size_t>(j) * d], -first);
            const double b = std::ldexp(A[j + static_cast<size_t>(i) * d], -first);
            const double x = (a + b) * 0.5;
            J.W[i + static_cast<size_t>(j) * J.m] = J.W[j + static_cast<size_t>(i) * J.m] = x;
            if (std::fabs(x) > largest) largest = std::fabs(x);
        }
    const int second = range_exponent(largest);
    if (second != 0)
        for (int32_t j = 0; j < d; ++j)
            for (int32_t i = j; i < d; ++i)
                J.W[i + static_cast<size_t>(j) * J.m] = J.W[j + static_cast<size_t>(i) * J.m] =
                    std::ldexp(J.W[i + static_cast<size_t>(j) * J.m], -second);
    J.exponent = first + second;
    for (int32_t i = d; i < J.m; ++i)
        for (int32_t j = 0; j <= i; ++j)
            J.W[i + static_cast<size_t>(j) * J.m] = J.W[j + static_cast<size_t>(i) * J.m] = 0.0;
    for (size_t k = 0; k < static_cast<size_t>(d) * J.m; ++k) J.U[k] = 0.0;
    for (int32_t j = 0; j < d; ++j) J.U[j + static_cast<size_t>(j) * d] = 1.0;
}

// Sums of squares over the lower triangle in storage order: strictly below the diagonal, and
// the diagonal.
double off_diagonal_squares(const jacobi& J)
{
    double sum = 0.0;
    for (int32_t j = 0; j < J.d; ++j)
        for (int32_t i = j + 1; i < J.d; ++i) {
            const double x = *entry(J, i, j);
            sum += x * x;
        }
    return sum;
}

double diagonal_squares(const jacobi& J)
{
    double sum = 0.0;
    for (int32_t j = 0; j < J.d; ++j) {
        const double x = *entry(J, j, j);
        sum += x * x;
    }
    return sum;
}

// Step k of the round-robin ordering: k with m - 1, and (k + i) with (k - i) mod m - 1.
void pair_step(jacobi& J, int32_t k)
{
    const int32_t last = J.m - 1;
    for (int32_t i = 0; i < J.pairs; ++i) {
        const int32_t a = i == 0 ? k : (k + i) % last;
        const int32_t b = i == 0 ? last : (k - i + last) % last;
        J.p[i] = a < b ? a : b;
        J.q[i] = a < b ? b : a;
    }
}

// The rotation of pair i from the matrix before the step. 2^500 bounds theta^2 away from
// overflow; beyond 2^27 both forms of t give the same double.
void choose_rotation(jacobi& J, int32_t i)
{
    J.turns[i] = 0;
    double* apq = entry(J, J.q[i], J.p[i]);
    if (*apq == 0.0) return;
    const double app = std::fabs(*entry(J, J.p[i], J.p[i]));
    const double aqq = std::fabs(*entry(J, J.q[i], J.q[i]));
    const double g = 100.0 * std::fabs(*apq);
    if (app + g == app && aqq + g == aqq) {
        *apq = 0.0;
        J.W[J.p[i] + static_cast<size_t>(J.q[i]) * J.m] = 0.0;
        return;
    }
    const double theta = (*entry(J, J.q[i], J.q[i]) - *entry(J, J.p[i], J.p[i])) / (2.0 * *apq);
    const double a = std::fabs(theta);
    const double t = (a > 0x1p500 ? 0.5 / a : 1.0 / (a + std::sqrt(a * a + 1.0))) * (theta < 0.0 ? -1.0 : 1.0);
    const double c = 1.0 / std::sqrt(t * t + 1.0);
    J.cosine[i] = c;
    J.sine[i] = t * c;
    J.tangent[i] = t;
    J.turns[i] = 1;
}

struct block {
    double pr, ps, qr, qs;
};

void rotate_rows(block& x, double c, double s)
{
    const block y{c * x.pr - s * x.qr, c * x.ps - s * x.qs, s * x.pr + c * x.qr, s * x.ps + c * x.qs};
    x = y;
}

void rotate_columns(block& x, double c, double s)
{
    const block y{c * x.pr - s * x.ps, s * x.pr + c * x.ps, c * x.qr - s * x.qs, s * x.qr + c * x.qs};
    x = y;
}

// The block of rows p, q (pair i) and columns r, s (pair j), i != j, with the rotation of the
// lower-numbered pair first. Seen from either side (rows i and columns j, or the transpose)
// every entry then comes from the same operations on the same operands, so where both
// triangles are kept they stay exactly symmetric. A pair that does not turn leaves its side.
void rotate_entries(const jacobi& J, int32_t i, int32_t j, double* pr, double* ps, double* qr, double* qs)
{
    const bool rows = J.turns[i] != 0, columns = J.turns[j] != 0;
    block x{*pr, *ps, *qr, *qs};
    if (i < j) {
        if (rows) rotate_rows(x, J.cosine[i], J.sine[i]);
        if (columns) rotate_columns(x, J.cosine[j], J.sine[j]);
    } else {
        if (columns) rotate_columns(x, J.cosine[j], J.sine[j]);
        if (rows) rotate_rows(x, J.cosine[i], J.sine[i]);
    }
    *pr = x.pr, *ps = x.ps, *qr = x.qr, *qs = x.qs;
}

// Pair j's diagonal block, whose off-diagonal entry the rotation zeroes, and its two columns
// of U.
void rotate_own(const jacobi& J, int32_t j)
{
    const int32_t r = J.p[j], s = J.q[j];
    double* srr = J.W + r + static_cast<size_t>(r) * J.m;
    double* sss = J.W + s + static_cast<size_t>(s) * J.m;
    double* ssr = J.W + s + static_cast<size_t>(r) * J.m;
    const double shift = J.tangent[j] * *ssr;
    *srr -= shift;
    *sss += shift;
    *ssr = 0.0;
    J.W[r + static_cast<size_t>(s) * J.m] = 0.0;
    const double c = J.cosine[j], sn = J.sine[j];
    double* __restrict ur = J.U + static_cast<size_t>(r) * J.d;
    double* __restrict us = J.U + static_cast<size_t>(s) * J.d;
    for (int32_t k = 0; k < J.d; ++k) {
        const double x = ur[k], y = us[k];
        ur[k] = c * x - sn * y;
        us[k] = sn * x + c * y;
    }
}

// On one thread, the lower triangle alone: pair j takes the blocks with the pairs
// j + 1 .. j + (n - 1)/2 after it (mod n, the number of pairs), and for even n the one n/2
// after it when j < n/2: every other pair once, with about half of them each.
void rotate_pair_lower(const jacobi& J, int32_t j)
{
    const int32_t n = J.pairs;
    const int32_t owned = (n - 1) / 2 + (n % 2 == 0 && j < n / 2 ? 1 : 0);
    for (int32_t k = 1; k <= owned; ++k) {
        const int32_t i = j + k < n ? j + k : j + k - n;
        if (J.turns[i] == 0 && J.turns[j] == 0) continue;
        rotate_entries(J, i, j, entry(J, J.p[i], J.p[j]), entry(J, J.p[i], J.q[j]), entry(J, J.q[i], J.p[j]),
                       entry(J, J.q[i], J.q[j]));
    }
    if (J.turns[j] != 0) rotate_own(J, j);
}

// On several threads, both triangles: pair j's share reads and writes its own two columns and
// nothing else of W, so no two threads touch one cache line but at the columns' ends; each
// entry is computed twice, once in each triangle, with the same bits as the lower triangle
// alone gets.
void rotate_pair_columns(const jacobi& J, int32_t j)
{
    double* cr = J.W + static_cast<size_t>(J.p[j]) * J.m;
    double* cs = J.W + static_cast<size_t>(J.q[j]) * J.m;
    for (int32_t i = 0; i < J.pairs; ++i) {
        if (i == j || (J.turns[i] == 0 && J.turns[j] == 0)) continue;
        const int32_t p = J.p[i], q = J.q[i];
        rotate_entries(J, i, j, cr + p, cs + p, cr + q, cs + q);
    }
    if (J.turns[j] != 0) rotate_own(J, j);
}

void rotate_share(void* context, int32_t share)
{
    const jacobi& J = *static_cast<const jacobi*>(context);
    const int32_t begin = static_cast<int32_t>(int64_t{J.pairs} * share / J.shares);
    const int32_t end = static_cast<int32_t>(int64_t{J.pairs} * (share + 1) / J.shares);
    for (int32_t j = begin; j < end; ++j) {
        if (J.both_triangles) rotate_pair_columns(J, j);
        else rotate_pair_lower(J, j);
    }
}

// Largest m for which one thread keeps the lower triangle alone. The lower triangle is half
// the work but reads across the whole matrix; beyond about this size (W then takes more than
// a core's 1 MB L2 cache together with U) two columns at a time are faster.
const int32_t LOWER_TRIANGLE_MAX_M = 256;

// Nanoseconds a pair's columns take in one step on one thread, roughly: its blocks and its
// two columns of U.
double pair_step_nanoseconds(int32_t m)
{
    return 3.0 * m;
}

// The sweeps until the tolerance or the count; false where a pause point between sweeps
// abandoned the fit (J is then half converged).
bool run_sweeps(jacobi& J)
{
    const double off = off_diagonal_squares(J);
    const double limit = JACOBI_TOLERANCE * JACOBI_TOLERANCE * (2.0 * off + diagonal_squares(J));
    if (2.0 * off <= limit) return true;
    const call_plan plan = plan_call(J.pairs, pair_step_nanoseconds(J.m), J.pairs);
    J.shares = plan.shares;
    int32_t threads = plan.threads;
    // A team per sweep, so that none is held at the pause point between sweeps. Whether the
    // upper triangle is kept is settled by the first: a matrix kept in its lower triangle
    // alone stays on one thread.
    for (int32_t sweep = 0; sweep < JACOBI_MAX_SWEEPS; ++sweep) {
        if (sweep > 0 && 2.0 * off_diagonal_squares(J) <= limit) return true;
        {
            worker_team team(J.shares, threads);
            if (sweep == 0) {
                J.both_triangles = team.threads() > 1 || J.m > LOWER_TRIANGLE_MAX_M;
                if (!J.both_triangles) threads = 1;
            }
            for (int32_t k = 0; k < J.m - 1; ++k) {
                pair_step(J, k);
                for (int32_t i = 0; i < J.pairs; ++i) choose_rotation(J, i);
                team.run(rotate_share, &J);
            }
        }
        if (!pause_point()) return false;
    }
    return true;
}

// The diagonal's indices by ascending value, ties in index order, and the eigenvalues scaled
// back in that order.
void sort_eigenvalues(jacobi& J)
{
    for (int32_t k = 0; k < J.d; ++k) {
        const double x = *entry(J, k, k);
        int32_t at = k;
        for (; at > 0 && *entry(J, J.order[at - 1], J.order[at - 1]) > x; --at) J.order[at] = J.order[at - 1];
        J.order[at] = k;
    }
    for (int32_t k = 0; k < J.d; ++k) J.values[k] = std::ldexp(*entry(J, J.order[k], J.order[k]), J.exponent);
}

// The decomposition into J: no_memory when its scratch cannot be had, interrupted (its scratch
// freed) when the fit was abandoned before or between its sweeps.
fit_status decompose(jacobi& J, const double* A, int32_t d)
{
    if (fit_abandoned()) return fit_status::interrupted;
    if (!allocate(J, d)) return fit_status::no_memory;
    load_scaled(J, A);
    if (!run_sweeps(J)) {
        fit_free(J.block);
        return fit_status::interrupted;
    }
    sort_eigenvalues(J);
    return fit_status::done;
}

// Projection: shares take blocks of PSD_BLOCK_COLUMNS columns of P's lower triangle in turn,
// each summing over the positive eigenvalues with the block's columns side by side, and each
// mirroring its columns into the rows above the diagonal, which no other share writes.
const int32_t PSD_BLOCK_COLUMNS = 4;

struct projection {
    const jacobi* J;
    double* P;
    int32_t first_positive;
    int32_t blocks;
    int32_t shares;
};

void project_block(const projection& pr, int32_t block)
{
    const jacobi& J = *pr.J;
    const int32_t d = J.d;
    const int32_t begin = block * PSD_BLOCK_COLUMNS;
    const int32_t end = begin + PSD_BLOCK_COLUMNS < d ? begin + PSD_BLOCK_COLUMNS : d;
    for (int32_t j = begin; j < end; ++j)
        for (int32_t i = j; i < d; ++i) pr.P[i + static_cast<size_t>(j) * d] = 0.0;
    for (int32_t k = pr.first_positive; k < d; ++k) {
        const double* __restrict v = J.U + static_cast<size_t>(J.order[k]) * d;
        const double e = J.values[k];
        for (int32_t j = begin; j < end; ++j) {
            const double w = v[j] * e;
            double* __restrict column = pr.P + static_cast<size_t>(j) * d;
            for (int32_t i = j; i < d; ++i) column[i] += w * v[i];
        }
    }
    for (int32_t j = begin; j < end; ++j)
        for (int32_t i = j + 1; i < d; ++i) pr.P[j + static_cast<size_t>(i) * d] = pr.P[i + static_cast<size_t>(j) * d];
}

void project_share(void* context, int32_t share)
{
    const projection& pr = *static_cast<const projection*>(context);
    for (int32_t block = share; block < pr.blocks; block += pr.shares) project_block(pr, block);
}

// Nanoseconds a block of columns takes on one thread, on average over the triangle.
double block_nanoseconds(int32_t d, int32_t positive)
{
    return 0.5 * PSD_BLOCK_COLUMNS * 0.5 * d * positive;
}

}  // namespace

fit_status symmetric_eigen(const double* A, int32_t d, double* eigenvalues, double* V)
{
    if (d <= 0) return fit_status::done;
    const defined_float_mode mode;
    jacobi J;
    const fit_status status = decompose(J, A, d);
    if (status != fit_status::done) return status;
    for (int32_t k = 0; k < d; ++k) {
        eigenvalues[k] = J.values[k];
        const double* u = J.U + static_cast<size_t>(J.order[k]) * d;
        double* v = V + static_cast<size_t>(k) * d;
        for (int32_t i = 0; i < d; ++i) v[i] = u[i];
    }
    fit_free(J.block);
    return fit_status::done;
}

fit_status psd_factor(const double* A, int32_t d, int32_t r, double* L)
{
    if (d <= 0) return fit_status::done;
    const defined_float_mode mode;
    jacobi J;
    const fit_status status = decompose(J, A, d);
    if (status != fit_status::done) return status;
    for (int32_t row = 0; row < r; ++row) {
        const int32_t k = d - 1 - row;
        const double root = J.values[k] > 0.0 ? std::sqrt(J.values[k]) : 0.0;
        const double* v = J.U + static_cast<size_t>(J.order[k]) * d;
        for (int32_t i = 0; i < d; ++i) L[row + static_cast<size_t>(i) * r] = root * v[i];
    }
    fit_free(J.block);
    return fit_status::done;
}

fit_status project_psd(const double* A, int32_t d, double* P)
{
    return project_psd_rank(A, d, d, P);
}

fit_status project_psd_rank(const double* A, int32_t d, int32_t r, double* P)
{
    if (d <= 0) return fit_status::done;
    const defined_float_mode mode;
    jacobi J;
    const fit_status status = decompose(J, A, d);
    if (status != fit_status::done) return status;
    int32_t first_positive = r < d ? (r > 0 ? d - r : d) : 0;
    while (first_positive < d && !(J.values[first_positive] > 0.0)) ++first_positive;
    projection pr{&J, P, first_positive, (d + PSD_BLOCK_COLUMNS - 1) / PSD_BLOCK_COLUMNS, 1};
    const call_plan plan = plan_call(pr.blocks, block_nanoseconds(d, d - first_positive), pr.blocks);
    pr.shares = plan.shares;
    {
        worker_team team(pr.shares, plan.threads);
        team.run(project_share, &pr);
    }
    fit_free(J.block);
    return fit_status::done;
}
