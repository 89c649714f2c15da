// euclidloss, euclidweightsloss and euclidlossslopes through the stand-in host: the kernels'
// orders and early stop as the outputs show them, the margin classes at their edges, sizes at
// their edges, unread table entries, output slots, and the agreement of the three plug-ins.
#include "host_fixture.h"

namespace {

const double P27 = 134217728.0;  // 2^27; doubles near its square 2^54 are 4 apart

// A block table for N points and K >= 30N columns. Entries the loops must never read (row 0,
// row 1 of all but a group's first column, columns from 30N on) hold `unread`.
struct block_table {
    int32_t K;
    std::vector<double> T;
    block_table(int32_t K, double unread = 1.0) : K(K), T(3 * static_cast<size_t>(K), unread) {}
    // Group (p, a), 0-based, names 1-based point numbers: its target and all ten impostors.
    block_table& group(int p, int a, double target, double impostor)
    {
        T[90 * p + 30 * a + 1] = target;
        for (int b = 0; b < 10; ++b) T[90 * p + 30 * a + 3 * b + 2] = impostor;
        return *this;
    }
    block_table& point(int p, double target, double impostor)
    {
        for (int a = 0; a < 3; ++a) group(p, a, target, impostor);
        return *this;
    }
};

struct euclid_outputs {
    double loss = 0.0;
    std::vector<double> weights, slopes;
};

bool is_power_of_two(int32_t K)
{
    return K > 0 && (K & (K - 1)) == 0;
}

// Runs all three plug-ins with every output, checks the output sizes and that they agree:
// the same loss bits and, where it is exact (K a power of two), weight = 2 * slope * K.
euclid_outputs run_family(int32_t d, int32_t N, const std::vector<double>& X, const block_table& table)
{
    const host_array x = make_matrix(d, N, X);
    const host_array t = make_matrix(3, table.K, table.T);
    const call_result l = call_ok("euclidloss", 1, {x.get(), t.get()});
    const call_result w = call_ok("euclidweightsloss", 2, {x.get(), t.get()});
    const call_result s = call_ok("euclidlossslopes", 2, {x.get(), t.get()});
    euclid_outputs out;
    if (l.outputs.size() != 1 || w.outputs.size() != 2 || s.outputs.size() != 2) {
        ADD_FAILURE() << "missing outputs";
        return out;
    }
    for (const mxArray* v : {w.outputs[0].get(), s.outputs[1].get()}) {
        EXPECT_EQ(static_cast<size_t>(table.K), standin::rows(v));
        EXPECT_EQ(1u, standin::columns(v));
    }
    out.loss = scalar_of(l.outputs[0].get());
    EXPECT_EQ(bits(out.loss), bits(scalar_of(w.outputs[1].get()))) << "euclidweightsloss loss";
    EXPECT_EQ(bits(out.loss), bits(scalar_of(s.outputs[0].get()))) << "euclidlossslopes loss";
    out.weights = values_of(w.outputs[0].get());
    out.slopes = values_of(s.outputs[1].get());
    if (is_power_of_two(table.K) && out.weights.size() == out.slopes.size()) {
        for (size_t i = 0; i < out.weights.size(); ++i)
            EXPECT_EQ(bits(out.weights[i]), bits(out.slopes[i] * table.K * 2.0)) << "entry " << i;
    }
    return out;
}

// K entries, zero except `count` entries from `first` set to `value`, for each run given.
struct run {
    int first, count;
    double value;
};
std::vector<double> entries(int32_t K, std::initializer_list<run> runs)
{
    std::vector<double> v(K, 0.0);
    for (const run& r : runs)
        for (int i = r.first; i < r.first + r.count; ++i) v[i] = r.value;
    return v;
}

void expect_outputs(double loss, const std::vector<double>& weights, const std::vector<double>& slopes,
                    const euclid_outputs& got)
{
    EXPECT_BITS_EQ(loss, got.loss);
    expect_same_doubles(weights, got.weights, "weights");
    expect_same_doubles(slopes, got.slopes, "slopes");
}

TEST(EuclidFamily, SamePointAsTargetAndImpostorCanHaveAPositiveMargin)
{
    // d = 4: from the origin, the four-lane target distance is the double below 4.03 and the
    // block impostor distance 4.03, so v = 2^-50 and the ten triplets take the quadratic class.
    const std::vector<double> X = {0, 0, 0, 0, 0.1, 0.1, 0.1, 2};
    block_table t(64);
    t.group(0, 0, 2, 2).group(0, 1, 1, 2).group(0, 2, 1, 2).point(1, 2, 1);
    const euclid_outputs got = run_family(4, 2, X, t);
    // Weight (2^-50 - 1) * 2, slope (2^-50 - 1) / 64; each loss term is 0.5 - 2^-50, and ten
    // of them sum exactly to 5 - 5 * 2^-49 before the division by 64.
    expect_outputs(0x1.3fffffffffff6p-4, entries(64, {{0, 10, -0x1.ffffffffffff8p+0}}),
                   entries(64, {{0, 10, -0x1.ffffffffffff8p-7}}), got);
}

TEST(EuclidFamily, ImpostorPastTheMarginStopsBeforeItsNaNs)
{
    // d = 8, impostor (2, 0, 0, 0, NaN x 4) against Dt = 0: 4 after the first block, so weight 0
    // and slope 0, and no NaN reaches the loss. Point 2 as anchor has NaN in every distance.
    std::vector<double> X(16, 0.0);
    X[8] = 2;
    for (int i = 12; i < 16; ++i) X[i] = QNAN;
    block_table t(64);
    t.group(0, 0, 1, 2).group(0, 1, 1, 1).group(0, 2, 1, 2).group(1, 0, 1, 1).group(1, 1, 1, 2).group(1, 2, 2, 2);
    expect_outputs(5.0 / 64, entries(64, {{10, 10, -2.0}}), entries(64, {{10, 10, -1.0 / 64}}), run_family(8, 2, X, t));
}

TEST(EuclidFamily, PartialSumEqualToTheBoundKeepsSumming)
{
    // d = 8. Point 2 is (2^27, 0...), point 3 adds (4, 4) in the second block.
    // Group (0, 0): Dt = 2^54 and the bound 2^54 + 1 rounds to 2^54; the impostor's first block
    // equals it, summing goes on to 2^54 + 32: v = 32, nothing. Stopping there would give v = 0.
    // Group (0, 1): Dt = 2^54 + 32, impostor 2^54: v = -32, loss term 32.5.
    std::vector<double> X(24, 0.0);
    X[8] = P27;
    X[16] = P27;
    X[20] = 4;
    X[21] = 4;
    block_table t(128);
    t.group(0, 0, 2, 3).group(0, 1, 3, 2).group(0, 2, 1, 2).point(1, 2, 1).point(2, 3, 1);
    expect_outputs(325.0 / 128, entries(128, {{10, 10, -2.0}}), entries(128, {{10, 10, -1.0 / 128}}),
                   run_family(8, 3, X, t));
}

TEST(EuclidFamily, BelowFourCoordinatesTheSamePointGivesAZeroMargin)
{
    // Both kernels add the squares one by one in the same order: v = +0 for every triplet.
    const double anchor[] = {0.7, 0.5, 0.3}, other[] = {0.1, 0.2, 0.9};
    for (int32_t d = 1; d <= 3; ++d) {
        SCOPED_TRACE("d = " + std::to_string(d));
        std::vector<double> X(anchor, anchor + d);
        X.insert(X.end(), other, other + d);
        block_table t(64);
        t.point(0, 2, 2).point(1, 1, 1);
        expect_outputs(30.0 / 64, entries(64, {{0, 60, -2.0}}), entries(64, {{0, 60, -1.0 / 64}}),
                       run_family(d, 2, X, t));
    }
}

// d = 1: the anchor, the target and the impostor of ten triplets, with the loss term, weight
// and slope times K that each of them gives.
struct class_case {
    const char* what;
    double anchor, target, impostor;
    double term, weight, slope_times_K;
};

TEST(EuclidFamily, MarginClassesAtTheirEdges)
{
    const class_case cases[] = {
        {"v = 0", 0, 1, 1, 0.5, -2, -1},
        {"v = -3", 0, 2, 1, 3.5, -2, -1},
        {"v = 0.75", 0, 0.5, 1, 0.03125, -0.5, -0.25},
        {"v = 0.5625", 0, 0, 0.75, 0.095703125, -0.875, -0.4375},
        {"v = 1", 0, 0, 1, 0, 0, 0},
        {"v = +inf", 0, 1, INF, 0, 0, 0},
        {"Dt = +inf, v = -inf", 0, INF, 1, INF, -2, -1},
        {"NaN anchor", QNAN, 1, 1, 0, 0, 0},
        {"NaN target", 0, QNAN, 1, 0, 0, 0},
        {"NaN impostor", 0, 1, QNAN, 0, 0, 0},
    };
    // K = 123 > 30N; it makes -0.4375 / K differ from -0.4375 * (1 / K).
    const int32_t K = 123;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every other triplet measures against the far point 4 (100): nothing.
        const std::vector<double> X = {c.anchor, c.target, c.impostor, 100};
        block_table t(K);
        t.group(0, 0, 2, 3).group(0, 1, 1, 4).group(0, 2, 1, 4).point(1, 2, 4).point(2, 3, 4).point(3, 4, 1);
        expect_outputs(10 * c.term / K, entries(K, {{0, 10, c.weight}}), entries(K, {{0, 10, c.slope_times_K / K}}),
                       run_family(1, 4, X, t));
    }
}

TEST(EuclidFamily, NoCoordinatesGiveZeroMarginsDividedByK)
{
    // d = 0: every distance is +0; the 60 visited triplets each add 0.5; entries 60..63 stay 0.
    block_table t(64);
    t.point(0, 1, 2).point(1, 2, 1);
    expect_outputs(30.0 / 64, entries(64, {{0, 60, -2.0}}), entries(64, {{0, 60, -1.0 / 64}}), run_family(0, 2, {}, t));
}

TEST(EuclidFamily, NoPointsVisitNothing)
{
    for (int32_t K : {0, 5}) {
        SCOPED_TRACE("K = " + std::to_string(K));
        expect_outputs(K == 0 ? QNAN : 0.0, entries(K, {}), entries(K, {}), run_family(2, 0, {}, block_table(K)));
    }
}

// d = 1, points 0 and 3. Per point: group 0 nothing (v = 9), group 1 v = -9, group 2 v = 0.
block_table two_point_table(double unread)
{
    block_table t(64, unread);
    t.group(0, 0, 1, 2).group(0, 1, 2, 1).group(0, 2, 2, 2).group(1, 0, 2, 1).group(1, 1, 1, 2).group(1, 2, 1, 1);
    return t;
}
const std::vector<double> TWO_POINTS = {0, 3};

TEST(EuclidFamily, EntriesThatAreNeverReadChangeNothing)
{
    const std::vector<double> weights = entries(64, {{10, 20, -2.0}, {40, 20, -2.0}});
    const std::vector<double> slopes = entries(64, {{10, 20, -1.0 / 64}, {40, 20, -1.0 / 64}});
    for (double unread : {1.0, 2.0}) {
        SCOPED_TRACE("unread entries " + std::to_string(unread));
        expect_outputs(200.0 / 64, weights, slopes, run_family(1, 2, TWO_POINTS, two_point_table(unread)));
    }
}

TEST(EuclidFamily, StoredNumbersAreTruncated)
{
    // d = 1, points 0, 1, 5: 2.9 and 1.9 name points 2 and 1, so every margin is 0; rounding
    // 2.9 to 3 would make the target distance 25.
    block_table t(90);
    t.group(0, 0, 2.9, 2).group(0, 1, 2, 2.9).group(0, 2, 1.9, 1).point(1, 2.9, 2.5).point(2, 3.99, 3);
    expect_outputs(0.5, entries(90, {{0, 90, -2.0}}), entries(90, {{0, 90, -1.0 / 90}}),
                   run_family(1, 3, {0, 1, 5}, t));
}

TEST(EuclidFamily, FewerOutputsKeepTheFirstSlot)
{
    const host_array x = make_matrix(1, 2, TWO_POINTS);
    const block_table table = two_point_table(1.0);
    const host_array t = make_matrix(3, 64, table.T);
    const euclid_outputs all = run_family(1, 2, TWO_POINTS, table);
    for (int nlhs : {0, 1}) {
        SCOPED_TRACE("nlhs = " + std::to_string(nlhs));
        const call_result w = call_ok("euclidweightsloss", nlhs, {x.get(), t.get()});
        ASSERT_EQ(1u, w.outputs.size());
        expect_same_doubles(all.weights, values_of(w.outputs[0].get()), "weights");
        for (const char* name : {"euclidlossslopes", "euclidloss"}) {
            const call_result l = call_ok(name, nlhs, {x.get(), t.get()});
            ASSERT_EQ(1u, l.outputs.size());
            EXPECT_BITS_EQ(all.loss, scalar_of(l.outputs[0].get())) << name;
        }
    }
}

}  // namespace
