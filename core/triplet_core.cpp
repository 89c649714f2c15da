// The distance and margin kernels, written in the exact order of their sums: each is one
// dependency chain, so every build that rounds each operation on its own gives these bits.
#include "triplet_core.h"

// Computes quadratic forms over a d by d matrix and squared distances between points, and tests
// stored point numbers before they serve as column offsets. The sums run strictly left to right as
// bracketed; regrouping terms, or fusing a product with its addition, can change the last bits.
double quad_form_margin(const double* u, const double* w, const double* M, int32_t d)
{
    double v = 0.0;
    for (int32_t s = 0; s < d; ++s) {
        const double* column = M + s * d;
        for (int32_t r = 0; r < d; ++r) v = v + ((u[s] * u[r]) - (w[s] * w[r])) * column[r];
    }
    return v;
}

double quad_form_distance(const double* a, const double* b, int32_t d, const double* M)
{
    double acc = 0.0;
    for (int32_t r = 0; r < d; ++r) {
        const double o = a[r] - b[r];
        const double* column = M + r * d;
        for (int32_t s = 0; s < d; ++s) acc = acc + ((a[s] - b[s]) * o) * column[s];
    }
    return acc;
}

double sq_euclidean_4lane(const double* a, const double* b, int32_t d)
{
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int32_t i = 0;
    // Whole blocks only: with d = 6 this takes entries 0 to 3 and leaves 4 and 5 to the tail; with
    // d below 4 it does not run.
    for (; i < d - 3; i += 4) {
        const double e0 = a[i] - b[i];
        const double e1 = a[i + 1] - b[i + 1];
        const double e2 = a[i + 2] - b[i + 2];
        const double e3 = a[i + 3] - b[i + 3];
        s0 = s0 + e0 * e0;
        s1 = s1 + e1 * e1;
        s2 = s2 + e2 * e2;
        s3 = s3 + e3 * e3;
    }
    for (; i < d; ++i) {
        const double e = a[i] - b[i];
        s2 = s2 + e * e;
    }
    return (s0 + s1) + (s2 + s3);
}

double sq_euclidean_bounded(const double* a, const double* b, int32_t d, double bound)
{
    double sum = 0.0;
    int32_t i = 0;
    for (; i < d - 3; i += 4) {
        const double e0 = a[i] - b[i];
        const double e1 = a[i + 1] - b[i + 1];
        const double e2 = a[i + 2] - b[i + 2];
        const double e3 = a[i + 3] - b[i + 3];
        // The block's four squares are summed before joining the total, so the last bits can
        // differ from sq_euclidean_4lane.
        sum = sum + (((e0 * e0 + e1 * e1) + e2 * e2) + e3 * e3);
        // Squares are never negative, so a partial sum above the bound already proves the full
        // distance is above it. A NaN sum fails the test and runs to the end.
        if (sum > bound) return sum;
    }
    for (; i < d; ++i) {
        const double e = a[i] - b[i];
        sum = sum + e * e;
    }
    return sum;
}

bool general_numbers_in_range(const double* T, int32_t begin, int32_t end, int32_t N)
{
    // Adding in double avoids integer overflow at the largest N. With N = 5 the limit is 6: 5.9
    // passes, as it truncates to 5, and 6.0 fails.
    const double limit = static_cast<double>(N) + 1.0;
    bool all = true;
    // The single & evaluates both comparisons without branching; an empty range gives true.
    for (int32_t i = begin; i < end; ++i) all &= (T[i] >= 1.0) & (T[i] < limit);
    return all;
}

bool block_numbers_in_range(const double* T, int32_t begin, int32_t end, int32_t N)
{
    const double limit = static_cast<double>(N) + 1.0;
    bool all = true;
    // Steps through target groups of 30 doubles: for point 1 alone, base is 90, 120 and 150. In
    // each group the target is read at base + 1 and the impostors at base + 2, 5, up to 29.
    for (int32_t base = begin * TABLE_DOUBLES_PER_POINT; base < end * TABLE_DOUBLES_PER_POINT;
         base += TABLE_DOUBLES_PER_GROUP) {
        all &= (T[base + 1] >= 1.0) & (T[base + 1] < limit);
        for (int32_t b = 0; b < IMPOSTORS_PER_TARGET; ++b) {
            const double x = T[base + 3 * b + 2];
            all &= (x >= 1.0) & (x < limit);
        }
    }
    return all;
}
