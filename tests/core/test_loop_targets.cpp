// Differential test of the optimised family loops: every instruction set built in, called
// directly, against the reference loops, bit for bit, on random inputs of every shape.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bit_view.h"
#include "loop_targets.h"
#include "triplet_core.h"
#include "runtime/worker_team.h"

// Test output names a target by the word TRIPLETMEX_TARGET takes for it.
void PrintTo(loop_target t, std::ostream* out)
{
    *out << loop_target_name(t);
}

namespace {

// Exact comparison: the optimised loops must give the same bits, NaN payloads included.
::testing::AssertionResult same_bits(const std::vector<double>& expected, const std::vector<double>& actual)
{
    const std::string difference = bit_difference(expected, actual);
    if (difference.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << difference;
}

// How the data of a case are drawn.
enum class data_kind {
    small_integers,  // exact sums: margins land on 0 and 1 exactly, partial sums on the bound
    gaussian,        // margins spread around the hinge
    special,         // gaussian with NaN, +-Inf, -0 and huge values sprinkled in
};

struct random_source {
    std::mt19937_64 rng;
    explicit random_source(uint64_t seed) : rng(seed) {}

    int32_t below(int32_t n) { return static_cast<int32_t>(rng() % static_cast<uint64_t>(n)); }
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
    double normal(double sigma) { return std::normal_distribution<double>(0.0, sigma)(rng); }
    data_kind kind() { return static_cast<data_kind>(below(3)); }

    double special()
    {
        const double choices[] = {QNAN, INF, -INF, -0.0, 0.0, 1e200, -1e200, MIN_SUBNORMAL};
        return choices[below(8)];
    }

    // One coordinate or matrix entry; sigma sets the spread of the gaussian kinds.
    double value(data_kind kind, double sigma)
    {
        if (kind == data_kind::small_integers) return static_cast<double>(below(5) - 2);
        if (kind == data_kind::special && below(40) == 0) return special();
        return normal(sigma);
    }

    // A stored 1-based point number in 1..N, sometimes with a fraction that truncation drops.
    double point_number(int32_t N)
    {
        const double fractions[] = {0.0, 0.0, 0.0, 0.5, 0.9};
        return static_cast<double>(1 + below(N)) + fractions[below(5)];
    }
};

std::vector<double> random_points(random_source& src, data_kind kind, int32_t d, int32_t N)
{
    std::vector<double> X(static_cast<size_t>(d) * N);
    const double sigma = d > 0 ? 1.0 / std::sqrt(static_cast<double>(d)) : 1.0;
    for (double& x : X) x = src.value(kind, sigma);
    return X;
}

// Near the identity, so that margins stay near the hinge; never symmetric.
std::vector<double> random_matrix(random_source& src, data_kind kind, int32_t d)
{
    std::vector<double> M(static_cast<size_t>(d) * d);
    for (int32_t s = 0; s < d; ++s)
        for (int32_t r = 0; r < d; ++r) {
            double& m = M[r + static_cast<size_t>(s) * d];
            m = src.value(kind, 0.3 / (d > 0 ? d : 1));
            if (r == s && kind != data_kind::small_integers) m += src.below(8) == 0 ? -1.0 : 1.0;
        }
    return M;
}

std::string target_name(const ::testing::TestParamInfo<loop_target>& info)
{
    return loop_target_name(info.param);
}

// Scratch poisoned with NaN, so that a read before a write shows in the outputs.
std::vector<double> poisoned_scratch(loop_family family, int32_t d, int32_t shares)
{
    return std::vector<double>(optimised_scratch_doubles(family, d, shares), QNAN);
}

// The cases cycle through these numbers of shares, each share on a thread of its own: one, and
// teams that cut the rounds unevenly, more shares than units of work included.
int32_t shares_of_case(int c)
{
    const int32_t counts[] = {1, 2, 3, 7};
    return counts[c % 4];
}

// Which branches the random inputs reached; each must be reached for the test to mean much.
struct margin_coverage {
    int below_zero = 0, zero = 0, inside = 0, one = 0, above_one = 0, nan = 0, minus_inf = 0;

    void count(double v)
    {
        if (std::isnan(v)) ++nan;
        else if (v == -INF) ++minus_inf;
        else if (v < 0.0) ++below_zero;
        else if (v == 0.0) ++zero;
        else if (v < 1.0) ++inside;
        else if (v == 1.0) ++one;
        else ++above_one;
    }

    void expect_all_reached() const
    {
        EXPECT_GT(below_zero, 0);
        EXPECT_GT(zero, 0);
        EXPECT_GT(inside, 0);
        EXPECT_GT(one, 0);
        EXPECT_GT(above_one, 0);
        EXPECT_GT(nan, 0);
        EXPECT_GT(minus_inf, 0);
    }
};

class LoopTarget : public ::testing::TestWithParam<loop_target> {
protected:
    const family_loops* loops = nullptr;

    void SetUp() override
    {
        loops = optimised_loops(GetParam());
        if (loops == nullptr) GTEST_SKIP() << "not built for this platform or not supported by this CPU";
    }
};

// Output selections of a loop with a gradient: both, gradient only, loss only.
struct gradient_outputs {
    bool gradient, loss;
};
const gradient_outputs GRADIENT_OUTPUTS[] = {{true, true}, {true, false}, {false, true}};

TEST_P(LoopTarget, GeneralTripletsMatchTheReference)
{
    random_source src(1);
    margin_coverage coverage;
    for (int c = 0; c < 700; ++c) {
        const data_kind kind = src.kind();
        // Now and then enough triplets for several passes over the gradient, at small d.
        const bool long_table = src.below(10) == 0;
        const int32_t d = long_table ? src.below(21) : src.below(71);
        const int32_t N = 1 + src.below(12);
        const int32_t K = long_table ? 100 + src.below(200) : src.below(4) == 0 ? src.below(3) : src.below(60);
        const std::vector<double> X = random_points(src, kind, d, N);
        const std::vector<double> M = random_matrix(src, kind, d);
        std::vector<double> T(3 * static_cast<size_t>(K));
        for (double& t : T) t = src.point_number(N);
        const triplet_inputs in{X.data(), d, N, T.data(), K, M.data()};
        for (int32_t t = 0; t < K; ++t) {
            std::vector<double> u(d), w(d);
            const double* xi = X.data() + general_point_offset(T[3 * t], d);
            for (int32_t r = 0; r < d; ++r) {
                w[r] = xi[r] - X[general_point_offset(T[3 * t + 1], d) + r];
                u[r] = xi[r] - X[general_point_offset(T[3 * t + 2], d) + r];
            }
            coverage.count(quad_form_margin(u.data(), w.data(), M.data(), d));
        }
        for (const gradient_outputs& out : GRADIENT_OUTPUTS) {
            std::vector<double> G0(static_cast<size_t>(d) * d), G1(G0), L0(1), L1(1), w(d + 1), u(d + 1);
            const int32_t shares = shares_of_case(c);
            std::vector<double> scratch = poisoned_scratch(loop_family::general, d, shares);
            worker_team team(shares, shares);
            general_triplet_objective_reference(in, out.gradient ? G0.data() : nullptr, out.loss ? L0.data() : nullptr,
                                                w.data(), u.data());
            loops->general(in, out.gradient ? G1.data() : nullptr, out.loss ? L1.data() : nullptr, scratch.data(),
                           team);
            ASSERT_TRUE(same_bits(G0, G1))
                << "gradient, case " << c << ", d " << d << ", K " << K << ", shares " << shares;
            ASSERT_TRUE(same_bits(L0, L1)) << "loss, case " << c << ", d " << d << ", K " << K;
        }
    }
    coverage.expect_all_reached();
}

// A block table for N points: 30N columns of point numbers, then `extra` more.
std::vector<double> random_block_table(random_source& src, int32_t N, int32_t extra)
{
    std::vector<double> T(3 * static_cast<size_t>(TRIPLETS_PER_POINT * N + extra));
    for (double& t : T) t = src.below(20) == 0 ? QNAN : src.point_number(N > 0 ? N : 1);
    for (int32_t t = 0; t < TRIPLETS_PER_POINT * N; ++t) {
        T[3 * t + 1] = src.point_number(N);
        T[3 * t + 2] = src.point_number(N);
    }
    return T;
}

TEST_P(LoopTarget, BlockQuadFormMatchesTheReference)
{
    random_source src(2);
    margin_coverage coverage;
    for (int c = 0; c < 400; ++c) {
        const data_kind kind = src.kind();
        const int32_t d = src.below(4) == 0 ? src.below(71) : src.below(24);
        const int32_t N = src.below(6);
        const int32_t extra = src.below(3) == 0 ? src.below(40) : 0;
        const std::vector<double> X = random_points(src, kind, d, N);
        const std::vector<double> M = random_matrix(src, kind, d);
        const std::vector<double> T = random_block_table(src, N, extra);
        const triplet_inputs in{X.data(), d, N, T.data(), TRIPLETS_PER_POINT * N + extra, M.data()};
        for (int32_t t = 0; t < TRIPLETS_PER_POINT * N; ++t) {
            const double* xp = X.data() + (t / TRIPLETS_PER_POINT) * d;
            const int32_t group = t / IMPOSTORS_PER_TARGET * IMPOSTORS_PER_TARGET;
            const double Dj = quad_form_distance(xp, X.data() + point_offset(T[3 * group + 1], d), d, M.data());
            coverage.count(quad_form_distance(xp, X.data() + point_offset(T[3 * t + 2], d), d, M.data()) - Dj);
        }
        for (const gradient_outputs& out : GRADIENT_OUTPUTS) {
            if (!out.loss) continue;  // the block loops always return the loss
            std::vector<double> G0(static_cast<size_t>(d) * d), G1(G0), L0(1), L1(1), w(d + 1), u(d + 1);
            const int32_t shares = shares_of_case(c);
            std::vector<double> scratch = poisoned_scratch(loop_family::block_quad_form, d, shares);
            worker_team team(shares, shares);
            block_quad_form_objective_reference(in, out.gradient ? G0.data() : nullptr, L0.data(), w.data(), u.data());
            loops->block_quad_form(in, out.gradient ? G1.data() : nullptr, L1.data(), scratch.data(), team);
            ASSERT_TRUE(same_bits(G0, G1))
                << "gradient, case " << c << ", d " << d << ", N " << N << ", shares " << shares;
            ASSERT_TRUE(same_bits(L0, L1)) << "loss, case " << c << ", d " << d << ", N " << N;
        }
    }
    coverage.expect_all_reached();
}

// The sizes the benchmarks run, on teams as large as the machines they run on: there the
// gradient's cells are cut among many owners, in panels of several widths, over several rounds,
// which the small cases above never reach.
TEST_P(LoopTarget, LargeDimensionsOnManyThreadsMatchTheReference)
{
    random_source src(4);
    for (const int32_t d : {64, 67, 128}) {
        for (const int32_t shares : {4, 15}) {
            const int32_t N = 150, K = 3000;  // several rounds on either team
            const std::vector<double> X = random_points(src, data_kind::gaussian, d, N);
            const std::vector<double> M = random_matrix(src, data_kind::gaussian, d);
            std::vector<double> T(3 * static_cast<size_t>(K));
            for (double& t : T) t = src.point_number(N);
            const triplet_inputs general{X.data(), d, N, T.data(), K, M.data()};
            const std::vector<double> B = random_block_table(src, N, 0);
            const triplet_inputs block{X.data(), d, N, B.data(), TRIPLETS_PER_POINT * N, M.data()};
            for (const bool is_block : {false, true}) {
                const triplet_inputs& in = is_block ? block : general;
                const loop_family family = is_block ? loop_family::block_quad_form : loop_family::general;
                std::vector<double> G0(static_cast<size_t>(d) * d), G1(G0), L0(1), L1(1), w(d + 1), u(d + 1);
                std::vector<double> scratch = poisoned_scratch(family, d, shares);
                worker_team team(shares, shares);
                if (is_block) {
                    block_quad_form_objective_reference(in, G0.data(), L0.data(), w.data(), u.data());
                    loops->block_quad_form(in, G1.data(), L1.data(), scratch.data(), team);
                } else {
                    general_triplet_objective_reference(in, G0.data(), L0.data(), w.data(), u.data());
                    loops->general(in, G1.data(), L1.data(), scratch.data(), team);
                }
                EXPECT_NE(G0, std::vector<double>(G0.size(), 0.0)) << "no active triplet, d " << d;
                ASSERT_TRUE(same_bits(G0, G1))
                    << (is_block ? "block" : "general") << ", d " << d << ", shares " << shares;
                ASSERT_TRUE(same_bits(L0, L1))
                    << (is_block ? "block" : "general") << ", d " << d << ", shares " << shares;
            }
        }
    }
}

// Points in a few clusters: targets and many impostors near the anchor, so that about half of
// the impostors fall inside the margin and the rest stop summing after a few blocks.
std::vector<double> clustered_points(random_source& src, data_kind kind, int32_t d, int32_t N)
{
    std::vector<double> X = random_points(src, kind, d, N);
    if (kind == data_kind::small_integers) return X;
    const double spread = d > 0 ? 4.0 / std::sqrt(static_cast<double>(d)) : 0.0;
    for (int32_t p = 0; p < N; ++p)
        for (int32_t r = 0; r < d; ++r) X[p * d + r] += (p % 3) * spread;
    return X;
}

struct euclid_outputs {
    bool weights, slopes;
};

TEST_P(LoopTarget, BlockEuclideanMatchesTheReference)
{
    random_source src(3);
    int stops = 0, ties_at_bound = 0;
    margin_coverage coverage;
    const euclid_outputs selections[] = {{false, false}, {true, false}, {false, true}};
    for (int c = 0; c < 1500; ++c) {
        const data_kind kind = src.kind();
        const int32_t d = src.below(71);
        const int32_t N = src.below(7);
        const int32_t extra = src.below(3) == 0 ? src.below(40) : 0;
        const int32_t K = TRIPLETS_PER_POINT * N + extra;
        const std::vector<double> X = clustered_points(src, kind, d, N);
        const std::vector<double> T = random_block_table(src, N, extra);
        const triplet_inputs in{X.data(), d, N, T.data(), K, nullptr};
        for (int32_t t = 0; t < TRIPLETS_PER_POINT * N; ++t) {
            const double* xp = X.data() + (t / TRIPLETS_PER_POINT) * d;
            const int32_t group = t / IMPOSTORS_PER_TARGET * IMPOSTORS_PER_TARGET;
            const double Dt = sq_euclidean_4lane(xp, X.data() + point_offset(T[3 * group + 1], d), d);
            const double* xl = X.data() + point_offset(T[3 * t + 2], d);
            const double bounded = sq_euclidean_bounded(xp, xl, d, Dt + 1.0);
            const double full = sq_euclidean_bounded(xp, xl, d, INF);
            stops += bits(bounded) != bits(full);
            ties_at_bound += d >= 8 && sq_euclidean_bounded(xp, xl, 4, INF) == Dt + 1.0;
            coverage.count(bounded - Dt);
        }
        for (const euclid_outputs& out : selections) {
            // Entries past 30N are never written: a sentinel there must survive.
            std::vector<double> L0(1), L1(1), V0(K, -7.25), V1(V0);
            double* v0 = out.weights || out.slopes ? V0.data() : nullptr;
            double* v1 = out.weights || out.slopes ? V1.data() : nullptr;
            block_euclidean_objective_reference(in, L0.data(), out.weights ? v0 : nullptr, out.slopes ? v0 : nullptr);
            const int32_t shares = shares_of_case(c);
            std::vector<double> scratch = poisoned_scratch(loop_family::block_euclidean, d, shares);
            worker_team team(shares, shares);
            loops->block_euclidean(in, L1.data(), out.weights ? v1 : nullptr, out.slopes ? v1 : nullptr, scratch.data(),
                                   team);
            ASSERT_TRUE(same_bits(L0, L1)) << "loss, case " << c << ", d " << d << ", N " << N;
            ASSERT_TRUE(same_bits(V0, V1)) << "weights " << out.weights << ", case " << c << ", d " << d;
        }
    }
    EXPECT_GT(stops, 0);
    EXPECT_GT(ties_at_bound, 0);
    coverage.expect_all_reached();
}

// A partial sum equal to the bound must not stop the sum. Target differences
// (0.5, 0.5, 0.5, 2^-27, 0, 0, 0, 2^-27) give Dt = 0.75 + 2^-53, whose bound rounds to 1.75; the
// impostor's first block is exactly 1.75 and its second adds 0.25. Stopping there would give
// v = 1 - 2^-53 (inside the margin) instead of v = 1.25 - 2^-53 (outside).
TEST_P(LoopTarget, EuclideanSumEqualToTheBoundGoesOn)
{
    const double tiny = std::ldexp(1.0, -27);
    const int32_t d = 8, N = 3;
    std::vector<double> X(d * N, 0.0);
    const double target[] = {0.5, 0.5, 0.5, tiny, 0, 0, 0, tiny};
    const double impostor[] = {1, 0.5, 0.5, 0.5, 0.5, 0, 0, 0};
    for (int32_t r = 0; r < d; ++r) {
        X[d + r] = target[r];
        X[2 * d + r] = impostor[r];
    }
    std::vector<double> T(3 * TRIPLETS_PER_POINT * N, 1.0);
    for (int32_t t = 0; t < TRIPLETS_PER_POINT; ++t) {
        T[3 * t + 1] = 2.0;
        T[3 * t + 2] = 3.0;
    }
    const triplet_inputs in{X.data(), d, N, T.data(), TRIPLETS_PER_POINT * N, nullptr};
    std::vector<double> L0(1), L1(1), V0(in.K), V1(in.K);
    block_euclidean_objective_reference(in, L0.data(), V0.data(), nullptr);
    ASSERT_EQ(0.0, V0[0]) << "the fixture must put the triplet outside the margin";
    std::vector<double> scratch = poisoned_scratch(loop_family::block_euclidean, d, 1);
    worker_team team(1, 1);
    loops->block_euclidean(in, L1.data(), V1.data(), nullptr, scratch.data(), team);
    EXPECT_TRUE(same_bits(V0, V1));
    EXPECT_TRUE(same_bits(L0, L1));
}

TEST_P(LoopTarget, ColumnSelectionMatchesTheReference)
{
    random_source src(4);
    int ties = 0, short_columns = 0;
    for (int c = 0; c < 3000; ++c) {
        const int32_t m = src.below(71);
        const int32_t n = src.below(5);
        const int32_t k = 1 + (src.below(4) == 0 ? src.below(m + 4) : src.below(6));
        const bool few_values = src.below(2) == 0;
        std::vector<double> A(static_cast<size_t>(m) * n);
        for (double& a : A) {
            if (src.below(10) == 0) a = src.special();
            else a = few_values ? static_cast<double>(src.below(4)) : src.uniform(-1.0, 1.0);
        }
        const double fill = src.below(8) == 0 ? 0.5 : INF;
        std::vector<double> B0(static_cast<size_t>(k) * n, -3.0), B1(B0), I0(B0.size()), I1(B0.size());
        column_k_smallest_reference(A.data(), m, n, k, fill, B0.data(), I0.data());
        worker_team team(shares_of_case(c), shares_of_case(c));
        loops->column_k_smallest(A.data(), m, n, k, fill, B1.data(), I1.data(), team);
        ASSERT_TRUE(same_bits(B0, B1)) << "values, case " << c << ", m " << m << ", k " << k;
        ASSERT_TRUE(same_bits(I0, I1)) << "rows, case " << c << ", m " << m << ", k " << k;
        ties += few_values && m > k;
        short_columns += k > m && n > 0;
    }
    EXPECT_GT(ties, 0);
    EXPECT_GT(short_columns, 0);
}

INSTANTIATE_TEST_SUITE_P(AllTargets, LoopTarget, ::testing::ValuesIn(OPTIMISED_LOOP_TARGETS), target_name);

// The functions the plug-ins call pick a target and its scratch themselves.
TEST(LoopDispatch, FamilyFunctionsMatchTheReference)
{
    random_source src(5);
    const int32_t d = 13, N = 7, K = TRIPLETS_PER_POINT * N;
    const std::vector<double> X = clustered_points(src, data_kind::gaussian, d, N);
    const std::vector<double> M = random_matrix(src, data_kind::gaussian, d);
    std::vector<double> T = random_block_table(src, N, 0);
    for (double& t : T) t = std::isnan(t) ? 1.0 : t;  // a general table reads every entry
    const triplet_inputs in{X.data(), d, N, T.data(), K, M.data()};
    std::vector<double> G0(d * d), G1(G0), L0(1), L1(1), w(d), u(d), V0(K), V1(K);

    general_triplet_objective_reference(in, G0.data(), L0.data(), w.data(), u.data());
    ASSERT_EQ(family_status::done, general_triplet_objective(in, G1.data(), L1.data()));
    EXPECT_TRUE(same_bits(G0, G1) && same_bits(L0, L1)) << "general triplets";

    G0.assign(d * d, 0.0);
    G1 = G0;
    block_quad_form_objective_reference(in, G0.data(), L0.data(), w.data(), u.data());
    ASSERT_EQ(family_status::done, block_quad_form_objective(in, G1.data(), L1.data()));
    EXPECT_TRUE(same_bits(G0, G1) && same_bits(L0, L1)) << "block quad form";

    block_euclidean_objective_reference(in, L0.data(), V0.data(), nullptr);
    block_euclidean_objective(in, L1.data(), V1.data(), nullptr);
    EXPECT_TRUE(same_bits(V0, V1) && same_bits(L0, L1)) << "block Euclidean";

    std::vector<double> B0(3 * N), B1(B0), I0(B0.size()), I1(B0.size());
    column_k_smallest_reference(X.data(), d, N, 3, INF, B0.data(), I0.data());
    column_k_smallest(X.data(), d, N, 3, INF, B1.data(), I1.data());
    EXPECT_TRUE(same_bits(B0, B1) && same_bits(I0, I1)) << "column selection";
}

// TRIPLETMEX_TARGET names a target; anything this CPU cannot run, or that names none, gives
// the best one, so that a stray setting never stops a user's call.
TEST(LoopDispatch, SettingNamesATargetOrFallsBackToTheBest)
{
    const loop_target best = best_loop_target();
    const struct {
        const char* setting;
        loop_target expected;
    } cases[] = {
        {nullptr, best},   {"", best},          {"reference", loop_target::reference}, {"AVX2", best}, {"avx2 ", best},
        {"fastest", best}, {"Reference", best},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, loop_target_named(c.setting)) << (c.setting ? c.setting : "(unset)");
    for (const loop_target t : OPTIMISED_LOOP_TARGETS) {
        const std::string name = loop_target_name(t);
        EXPECT_EQ(optimised_loops(t) != nullptr ? t : best, loop_target_named(name.c_str())) << name;
        EXPECT_EQ(best, loop_target_named((name + "x").c_str())) << name;
        EXPECT_EQ(best, loop_target_named(name.substr(1).c_str())) << name;
    }
    EXPECT_NE(nullptr, optimised_loops(best)) << "the best target of a build with vector extensions is optimised";
}

// The dispatch offers what this processor has: an x86 set on x86 (the table's last row the CPU
// runs); elsewhere the portable vector loops (NEON on AArch64), and never an x86 target. Every
// target of every processor is built, and on x86 every x86 one too.
TEST(LoopDispatch, BestTargetIsThisProcessorsOwn)
{
    const loop_target best = best_loop_target();
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_TRUE(loop_target_x86_only(best)) << loop_target_name(best);
    EXPECT_NE(nullptr, optimised_loops(loop_target::sse2)) << "SSE2 is every x86 processor's";
    const bool x86 = true;
#else
    EXPECT_EQ(loop_target::portable, best);
    const bool x86 = false;
#endif
    for (const loop_target t : OPTIMISED_LOOP_TARGETS) {
        EXPECT_EQ(x86 || !loop_target_x86_only(t), loop_target_built(t)) << loop_target_name(t);
        if (!loop_target_built(t)) {
            EXPECT_EQ(nullptr, optimised_loops(t)) << loop_target_name(t);
        }
    }
}

}  // namespace
