// The fit's objective and gradient, formed from the pairs of the table, against the plain sum
// over its triplets: f = (1/K) (sum_t h(v_t) + the targets' distances), G = df/dM term by
// term. The two orders differ, so they agree to rounding; the pair form itself gives the same
// bits at every thread count and without the gradient. The general-table form is held to the
// same plain sum, on the block table and on a shuffled general table. The neighbourhood
// objective is held to its plain definition (std::exp and std::log, each point's sums over its
// list as written) and to finite differences of its own f, and e^ and log of fixed_math.h to
// the C library's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "bit_view.h"
#include "fixed_math.h"
#include "neighbour_search.h"
#include "neighbour_tables.h"
#include "objectives.h"
#include "triplet_core.h"

namespace {

struct shape {
    const char* name;
    int32_t d, N, classes;
    bool integers;  // small integer points and M: margins land on the hinge's corners
};

const shape SHAPES[] = {
    {"one_feature", 1, 11, 2, false},
    {"integers", 3, 40, 2, true},
    {"blocks_cut_midway", 7, 600, 3, false},
};

double hinge(double v)
{
    return v <= 0.0 ? 0.5 - v : v < 1.0 ? 0.5 * (1.0 - v) * (1.0 - v) : 0.0;
}
double slope(double v)
{
    return v <= 0.0 ? -1.0 : v < 1.0 ? v - 1.0 : 0.0;
}

struct plain_result {
    double f, L;
    std::vector<double> G;
    int32_t misordered;
};

// Every column of T read as a triplet (anchor, target, impostor); each target pair is named
// by IMPOSTORS_PER_TARGET triplets and counted once in the pull.
plain_result plain_objective(const std::vector<double>& X, int32_t d, const std::vector<double>& T,
                             const std::vector<double>& M)
{
    auto difference = [&](int32_t p, int32_t q) {
        std::vector<double> e(d);
        for (int32_t i = 0; i < d; ++i) e[i] = X[p * d + i] - X[q * d + i];
        return e;
    };
    auto distance = [&](const std::vector<double>& e) {
        double D = 0.0;
        for (int32_t j = 0; j < d; ++j)
            for (int32_t i = 0; i < d; ++i) D += e[i] * M[i + j * d] * e[j];
        return D;
    };
    const int32_t K = static_cast<int32_t>(T.size() / 3);
    plain_result r{0.0, 0.0, std::vector<double>(d * d, 0.0), 0};
    double pull = 0.0;
    for (int32_t t = 0; t < K; ++t) {
        const auto u = difference(static_cast<int32_t>(T[3 * t]) - 1, static_cast<int32_t>(T[3 * t + 1]) - 1);
        const auto w = difference(static_cast<int32_t>(T[3 * t]) - 1, static_cast<int32_t>(T[3 * t + 2]) - 1);
        const double Du = distance(u), v = distance(w) - Du, g = slope(v);
        r.L += hinge(v);
        r.misordered += !(v > 0.0);
        pull += Du / IMPOSTORS_PER_TARGET;
        for (int32_t j = 0; j < d; ++j)
            for (int32_t i = 0; i < d; ++i)
                r.G[i + j * d] += g * (w[i] * w[j] - u[i] * u[j]) + u[i] * u[j] / IMPOSTORS_PER_TARGET;
    }
    r.f = (r.L + pull) / K;
    r.L /= K;
    for (double& g : r.G) g /= K;
    return r;
}

class FitObjective : public ::testing::TestWithParam<shape> {
protected:
    void TearDown() override { unsetenv("TRIPLETMEX_NUM_THREADS"); }
};

TEST_P(FitObjective, MatchesThePlainSumOverTriplets)
{
    const shape s = GetParam();
    std::mt19937_64 rng(20261226);
    std::normal_distribution<double> normal;
    std::uniform_int_distribution<int> small(-3, 3);
    std::vector<double> X(static_cast<size_t>(s.d) * s.N), A(s.d * s.d), M(s.d * s.d, 0.0);
    std::vector<int32_t> cls(s.N);
    for (int32_t p = 0; p < s.N; ++p) {
        cls[p] = p % s.classes;
        for (int32_t i = 0; i < s.d; ++i)
            X[p * s.d + i] = s.integers ? small(rng) : normal(rng) + 1.5 * (i == 0 ? cls[p] : 0);
    }
    for (double& a : A) a = s.integers ? small(rng) : normal(rng);
    for (int32_t j = 0; j < s.d; ++j)  // M = A'A + I, exactly symmetric
        for (int32_t i = 0; i < s.d; ++i) {
            for (int32_t k = 0; k < s.d; ++k) M[i + j * s.d] += A[k + i * s.d] * A[k + j * s.d];
            M[i + j * s.d] += i == j ? 1.0 : 0.0;
        }
    const labelled_points points{X.data(), s.d, s.N, cls.data()};
    std::vector<double> targets(3 * s.N), T(3 * static_cast<size_t>(TRIPLETS_PER_POINT) * s.N);
    ASSERT_EQ(block_table(points, M.data(), nullptr, targets.data(), T.data()), fit_status::done);

    const plain_result expected = plain_objective(X, s.d, T, M);
    double f, L;
    std::vector<double> G(s.d * s.d);
    ASSERT_EQ(fit_objective(X.data(), s.d, s.N, T.data(), M.data(), &f, &L, G.data()), fit_status::done);
    EXPECT_NEAR(f, expected.f, 1e-12 * std::fabs(expected.f));
    EXPECT_NEAR(L, expected.L, 1e-12 * std::fabs(expected.f));
    double largest = 0.0;
    for (double g : expected.G) largest = std::fmax(largest, std::fabs(g));
    for (int32_t j = 0; j < s.d; ++j)
        for (int32_t i = 0; i < s.d; ++i) {
            EXPECT_NEAR(G[i + j * s.d], expected.G[i + j * s.d], 1e-12 * largest) << i << ", " << j;
            EXPECT_EQ(bits(G[i + j * s.d]), bits(G[j + i * s.d])) << "not symmetric at " << i << ", " << j;
        }

    for (const char* threads : {"1", "2", "5"}) {
        setenv("TRIPLETMEX_NUM_THREADS", threads, 1);
        double f_t, L_t, f_alone, L_alone;
        std::vector<double> G_t(s.d * s.d);
        ASSERT_EQ(fit_objective(X.data(), s.d, s.N, T.data(), M.data(), &f_t, &L_t, G_t.data()), fit_status::done);
        ASSERT_EQ(fit_objective(X.data(), s.d, s.N, T.data(), M.data(), &f_alone, &L_alone, nullptr), fit_status::done);
        EXPECT_EQ(bits(f_t), bits(f)) << threads << " threads";
        EXPECT_EQ(bits(L_t), bits(L)) << threads << " threads";
        EXPECT_EQ(bit_difference(G_t, G), "") << threads << " threads";
        EXPECT_EQ(bits(f_alone), bits(f)) << "without G, " << threads << " threads";
        EXPECT_EQ(bits(L_alone), bits(L)) << "without G, " << threads << " threads";
    }
}

// Both forms against the plain sum, and the general form's bits at 1, 2 and 5 threads.
void expect_general_form(const std::vector<double>& X, int32_t d, int32_t N, const std::vector<double>& T,
                         const std::vector<double>& M, const char* what)
{
    const plain_result expected = plain_objective(X, d, T, M);
    const int32_t K = static_cast<int32_t>(T.size() / 3);
    double f, L;
    int32_t misordered = -1;
    std::vector<double> G(d * d);
    ASSERT_EQ(triplet_objective(X.data(), d, N, T.data(), K, M.data(), &f, &L, G.data(), &misordered),
              fit_status::done);
    EXPECT_NEAR(f, expected.f, 1e-12 * std::fabs(expected.f)) << what;
    EXPECT_NEAR(L, expected.L, 1e-12 * std::fabs(expected.f)) << what;
    EXPECT_EQ(misordered, expected.misordered) << what;
    double largest = 0.0;
    for (double g : expected.G) largest = std::fmax(largest, std::fabs(g));
    for (int32_t e = 0; e < d * d; ++e) EXPECT_NEAR(G[e], expected.G[e], 1e-12 * largest) << what << " entry " << e;
    for (const char* threads : {"1", "2", "5"}) {
        setenv("TRIPLETMEX_NUM_THREADS", threads, 1);
        double f_t, L_t;
        int32_t misordered_t = -1;
        std::vector<double> G_t(d * d);
        ASSERT_EQ(triplet_objective(X.data(), d, N, T.data(), K, M.data(), &f_t, &L_t, G_t.data(), &misordered_t),
                  fit_status::done);
        EXPECT_EQ(bits(f_t), bits(f)) << what << ", " << threads << " threads";
        EXPECT_EQ(bits(L_t), bits(L)) << what << ", " << threads << " threads";
        EXPECT_EQ(bit_difference(G_t, G), "") << what << ", " << threads << " threads";
        EXPECT_EQ(misordered_t, misordered) << what << ", " << threads << " threads";
    }
    unsetenv("TRIPLETMEX_NUM_THREADS");
}

TEST_P(FitObjective, GeneralTableFormMatchesThePlainSum)
{
    const shape s = GetParam();
    std::mt19937_64 rng(1226);
    std::normal_distribution<double> normal;
    std::vector<double> X(static_cast<size_t>(s.d) * s.N), M(s.d * s.d, 0.0);
    std::vector<int32_t> cls(s.N);
    for (int32_t p = 0; p < s.N; ++p) {
        cls[p] = p % s.classes;
        for (int32_t i = 0; i < s.d; ++i) X[p * s.d + i] = s.integers ? static_cast<int>(p % 7) - 3 : normal(rng);
    }
    for (int32_t i = 0; i < s.d; ++i) M[i + i * s.d] = 1.0 + i;
    const labelled_points points{X.data(), s.d, s.N, cls.data()};
    std::vector<double> targets(3 * s.N), T(3 * static_cast<size_t>(TRIPLETS_PER_POINT) * s.N);
    ASSERT_EQ(block_table(points, M.data(), nullptr, targets.data(), T.data()), fit_status::done);
    expect_general_form(X, s.d, s.N, T, M, "block table");

    // The block table's triplets shuffled, a third dropped (some points then anchor none).
    std::vector<int32_t> keep(T.size() / 3);
    for (size_t t = 0; t < keep.size(); ++t) keep[t] = static_cast<int32_t>(t);
    std::shuffle(keep.begin(), keep.end(), rng);
    keep.resize(keep.size() * 2 / 3);
    std::vector<double> shuffled;
    for (int32_t t : keep)
        for (int r = 0; r < 3; ++r) shuffled.push_back(T[3 * static_cast<size_t>(t) + r]);
    expect_general_form(X, s.d, s.N, shuffled, M, "shuffled table");
}

// The k nearest other points of every point under M, of any class.
std::vector<int32_t> neighbour_lists(const std::vector<double>& X, int32_t d, int32_t N, const std::vector<double>& M,
                                     int32_t k)
{
    std::vector<int32_t> index(static_cast<size_t>(k) * N);
    std::vector<double> distance(index.size());
    const neighbour_search search{X.data(), N, X.data(), N, d, M.data(), nullptr, true};
    EXPECT_EQ(find_neighbours(search, {k, index.data(), distance.data()}, {0, nullptr, nullptr}), fit_status::done);
    return index;
}

// f, L and G by the definition: P_p = sum_same e^-D / sum_all e^-D over p's list.
plain_result plain_neighbourhood(const std::vector<double>& X, int32_t d, int32_t N, const std::vector<int32_t>& cls,
                                 const std::vector<int32_t>& lists, int32_t k, const std::vector<double>& M)
{
    plain_result r{0.0, 0.0, std::vector<double>(d * d, 0.0), 0};
    for (int32_t p = 0; p < N; ++p) {
        std::vector<double> D(k), w(k);
        double all = 0.0, same = 0.0;
        for (int32_t n = 0; n < k; ++n) {
            const int32_t q = lists[p * k + n];
            for (int32_t j = 0; j < d; ++j)
                for (int32_t i = 0; i < d; ++i)
                    D[n] += (X[p * d + i] - X[q * d + i]) * M[i + j * d] * (X[p * d + j] - X[q * d + j]);
            w[n] = std::exp(-D[n]);
            all += w[n];
            same += cls[q] == cls[p] ? w[n] : 0.0;
        }
        if (same == 0.0) {
            r.L += 1.0;
            continue;
        }
        r.f -= std::log(same / all);
        r.L += 1.0 - same / all;
        for (int32_t n = 0; n < k; ++n) {
            const int32_t q = lists[p * k + n];
            const double c = (cls[q] == cls[p] ? w[n] / same : 0.0) - w[n] / all;
            for (int32_t j = 0; j < d; ++j)
                for (int32_t i = 0; i < d; ++i)
                    r.G[i + j * d] += c * (X[p * d + i] - X[q * d + i]) * (X[p * d + j] - X[q * d + j]);
        }
    }
    r.f /= N;
    r.L /= N;
    for (double& g : r.G) g /= N;
    return r;
}

TEST_P(FitObjective, NeighbourhoodMatchesItsDefinitionAndItsDifferences)
{
    const shape s = GetParam();
    std::mt19937_64 rng(20270103);
    std::normal_distribution<double> normal;
    std::vector<double> X(static_cast<size_t>(s.d) * s.N), M(s.d * s.d, 0.0);
    std::vector<int32_t> cls(s.N);
    for (int32_t p = 0; p < s.N; ++p) {
        cls[p] = p % s.classes;
        for (int32_t i = 0; i < s.d; ++i) X[p * s.d + i] = s.integers ? static_cast<int>(p % 7) - 3 : normal(rng);
    }
    for (int32_t j = 0; j < s.d; ++j)
        for (int32_t i = 0; i < s.d; ++i) M[i + j * s.d] = i == j ? 0.5 + 0.1 * i : 0.02;
    const int32_t k = s.N - 1 < 10 ? s.N - 1 : 10;
    const std::vector<int32_t> lists = neighbour_lists(X, s.d, s.N, M, k);
    double f, L;
    std::vector<double> G(s.d * s.d);
    ASSERT_EQ(neighbourhood_objective(X.data(), s.d, s.N, cls.data(), lists.data(), k, M.data(), &f, &L, G.data()),
              fit_status::done);
    const plain_result expected = plain_neighbourhood(X, s.d, s.N, cls, lists, k, M);
    EXPECT_NEAR(f, expected.f, 1e-12 * std::fabs(expected.f));
    EXPECT_NEAR(L, expected.L, 1e-12);
    double largest = 0.0;
    for (double g : expected.G) largest = std::fmax(largest, std::fabs(g));
    for (int32_t e = 0; e < s.d * s.d; ++e) EXPECT_NEAR(G[e], expected.G[e], 1e-11 * largest) << "entry " << e;

    // Central differences of f along a symmetric direction E: (f(M + hE) - f(M - hE)) / 2h
    // against <G, E>.
    std::vector<double> E(s.d * s.d);
    for (int32_t j = 0; j < s.d; ++j)
        for (int32_t i = 0; i <= j; ++i) E[i + j * s.d] = E[j + i * s.d] = normal(rng);
    const double h = 1e-6;
    std::vector<double> up(M), down(M);
    for (int32_t e = 0; e < s.d * s.d; ++e) {
        up[e] += h * E[e];
        down[e] -= h * E[e];
    }
    double f_up, f_down, ignored;
    ASSERT_EQ(neighbourhood_objective(X.data(), s.d, s.N, cls.data(), lists.data(), k, up.data(), &f_up, &ignored,
                                      nullptr),
              fit_status::done);
    ASSERT_EQ(neighbourhood_objective(X.data(), s.d, s.N, cls.data(), lists.data(), k, down.data(), &f_down,
                                      &ignored, nullptr),
              fit_status::done);
    double directional = 0.0, scale = 0.0;
    for (int32_t e = 0; e < s.d * s.d; ++e) {
        directional += G[e] * E[e];
        scale += std::fabs(G[e] * E[e]);
    }
    EXPECT_NEAR((f_up - f_down) / (2 * h), directional, 1e-6 * scale + 1e-9);

    for (const char* threads : {"1", "2", "5"}) {
        setenv("TRIPLETMEX_NUM_THREADS", threads, 1);
        double f_t, L_t, f_alone, L_alone;
        std::vector<double> G_t(s.d * s.d);
        ASSERT_EQ(neighbourhood_objective(X.data(), s.d, s.N, cls.data(), lists.data(), k, M.data(), &f_t, &L_t,
                                          G_t.data()),
                  fit_status::done);
        ASSERT_EQ(neighbourhood_objective(X.data(), s.d, s.N, cls.data(), lists.data(), k, M.data(), &f_alone,
                                          &L_alone, nullptr),
                  fit_status::done);
        EXPECT_EQ(bits(f_t), bits(f)) << threads << " threads";
        EXPECT_EQ(bits(L_t), bits(L)) << threads << " threads";
        EXPECT_EQ(bit_difference(G_t, G), "") << threads << " threads";
        EXPECT_EQ(bits(f_alone), bits(f)) << "without G, " << threads << " threads";
    }
}

// A point whose list holds no point of its class adds 1 to L and nothing to f or G; distances
// far beyond e^-745 relative to the nearest still weigh (the sums are relative to the least).
TEST(NeighbourhoodObjective, LonePointsAndFarNeighbourhoods)
{
    // 1-D: points 0 and 1 of class 0 far from points 2, 3 of class 1; point 4 of class 0 sits
    // among class 1. Lists of 2.
    const std::vector<double> X = {0.0, 1.0, 1000.0, 1001.0, 1000.5};
    const std::vector<int32_t> cls = {0, 0, 1, 1, 0};
    const std::vector<int32_t> lists = {1, 2, 0, 2, 3, 4, 2, 4, 2, 3};
    const double M = 1.0;
    double f, L, G;
    ASSERT_EQ(neighbourhood_objective(X.data(), 1, 5, cls.data(), lists.data(), 2, &M, &f, &L, &G), fit_status::done);
    // Points 0 and 1: the class-1 neighbour at 1000^2 weighs nothing beside the one at 1: f and
    // L 0 from them. Points 2, 3: the class-0 point 4 at 0.25 against a class-1 point at 1.
    // Point 4: no neighbour of its class.
    const double w = std::exp(-1.0) / (std::exp(-1.0) + std::exp(-0.25));
    EXPECT_NEAR(f, 2.0 * -std::log(w) / 5.0, 1e-15);
    EXPECT_NEAR(L, (2.0 * (1.0 - w) + 1.0) / 5.0, 1e-15);
    EXPECT_TRUE(std::isfinite(G));
}

TEST(FixedMath, ExpAndLogAgreeWithTheLibrary)
{
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> below(-707.0, 0.0), above(1e-300, 1e300), near_one(0.5, 2.0);
    for (int n = 0; n < 100000; ++n) {
        const double x = below(rng), e = std::exp(x);
        EXPECT_NEAR(fixed_exp(x), e, 4e-16 * e) << x;
        for (const double y : {above(rng), near_one(rng)})
            EXPECT_NEAR(fixed_log(y), std::log(y), 2e-15 * std::fabs(std::log(y)) + 4e-17) << y;
    }
    EXPECT_EQ(bits(fixed_exp(0.0)), bits(1.0));
    EXPECT_EQ(bits(fixed_log(1.0)), bits(0.0));
    EXPECT_EQ(fixed_exp(-709.0), 0.0);
    EXPECT_EQ(fixed_exp(-INFINITY), 0.0);
    EXPECT_TRUE(std::isnan(fixed_exp(NAN)));
}

INSTANTIATE_TEST_SUITE_P(Shapes, FitObjective, ::testing::ValuesIn(SHAPES),
                         [](const ::testing::TestParamInfo<shape>& info) { return std::string(info.param.name); });

}  // namespace
