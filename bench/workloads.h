// Benchmark inputs that look like real use: points in clusters, targets from the anchor's
// cluster, and impostors of which about half come from it too (inside the margin) and the rest
// from other clusters (outside it, where the Euclidean sum stops early).
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

struct clustered_points {
    int32_t d, N, clusters;
    std::vector<double> X;  // d x N; point p belongs to cluster p % clusters

    clustered_points(int32_t d_, int32_t N_, std::mt19937_64& rng) : d(d_), N(N_), X(static_cast<size_t>(d_) * N_)
    {
        clusters = N / 200 > 2 ? N / 200 : 2;
        // Within a cluster a squared distance is about 1; between clusters about 5.
        const double spread = std::sqrt(0.5 / d), separation = std::sqrt(2.0 / d);
        std::normal_distribution<double> normal;
        std::vector<double> centres(static_cast<size_t>(d) * clusters);
        for (double& c : centres) c = separation * normal(rng);
        for (int32_t p = 0; p < N; ++p)
            for (int32_t r = 0; r < d; ++r)
                X[static_cast<size_t>(p) * d + r] =
                    centres[static_cast<size_t>(p % clusters) * d + r] + spread * normal(rng);
    }

    // A 1-based point number: another member of p's cluster, or (far) one of another cluster.
    double partner(int32_t p, bool far, std::mt19937_64& rng) const
    {
        const int32_t members = N / clusters;
        const int32_t shift = far ? 1 + static_cast<int32_t>(rng() % (clusters - 1)) : 0;
        const int32_t cluster = (p % clusters + shift) % clusters;
        return cluster + clusters * static_cast<int32_t>(rng() % members) + 1.0;
    }
};

inline std::vector<double> general_table(const clustered_points& pts, int32_t K, std::mt19937_64& rng)
{
    std::vector<double> T(3 * static_cast<size_t>(K));
    for (int32_t t = 0; t < K; ++t) {
        const int32_t i = static_cast<int32_t>(rng() % pts.N);
        T[3 * t] = i + 1.0;
        T[3 * t + 1] = pts.partner(i, false, rng);
        T[3 * t + 2] = pts.partner(i, rng() % 2 == 0, rng);
    }
    return T;
}

// 30 columns per point: 3 targets (row 1 of each group's first column), 10 impostors each.
inline std::vector<double> block_table(const clustered_points& pts, std::mt19937_64& rng)
{
    std::vector<double> T(90 * static_cast<size_t>(pts.N));
    for (int32_t p = 0; p < pts.N; ++p)
        for (int32_t a = 0; a < 3; ++a) {
            const double target = pts.partner(p, false, rng);
            for (int32_t b = 0; b < 10; ++b) {
                double* column = &T[90 * static_cast<size_t>(p) + 30 * a + 3 * b];
                column[0] = p + 1.0;
                column[1] = target;
                column[2] = pts.partner(p, rng() % 2 == 0, rng);
            }
        }
    return T;
}

// A learned-looking metric: the identity plus a small symmetric perturbation.
inline std::vector<double> metric(int32_t d, std::mt19937_64& rng)
{
    std::vector<double> M(static_cast<size_t>(d) * d);
    std::normal_distribution<double> normal(0.0, 0.1 / d);
    for (int32_t s = 0; s < d; ++s)
        for (int32_t r = 0; r <= s; ++r) {
            const double x = (r == s ? 1.0 : 0.0) + normal(rng);
            M[r + static_cast<size_t>(s) * d] = M[s + static_cast<size_t>(r) * d] = x;
        }
    return M;
}
