// The two squared-Euclidean kernels on hand-made columns: the order of each sum, shown by
// where 1s get lost against 2^54, and where the bounded kernel may stop. First, the bit views
// every bitwise test relies on.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bit_view.h"
#include "triplet_core.h"

namespace {

const double P27 = 134217728.0;          // 2^27
const double P54 = 18014398509481984.0;  // 2^54 = P27^2; doubles near it are 4 apart

// A bit view that compared values instead would let every bitwise test pass on a lost sign
// of zero or NaN payload.
TEST(BitView, TellsApartWhatValueEqualityCannot)
{
    EXPECT_EQ(0x8000000000000000ull, bits(-0.0));
    EXPECT_EQ(0x3FF0000000000000ull, bits(1.0));
    EXPECT_EQ(0x7FF0000000000000ull, bits(INF));
    EXPECT_EQ(0x0000000000000001ull, bits(MIN_SUBNORMAL));
    EXPECT_TRUE(std::isnan(QNAN));
    const double payload_nan = from_bits(0x7FF8000000000001ull);
    EXPECT_EQ(0x7FF8000000000001ull, bits(payload_nan));

    EXPECT_FALSE(same_bits(0.0, -0.0));
    EXPECT_FALSE(same_bits(QNAN, payload_nan));
    EXPECT_TRUE(same_bits(payload_nan, payload_nan));
    EXPECT_FALSE(same_bits_or_both_nan(0.0, -0.0));
    EXPECT_FALSE(same_bits_or_both_nan(QNAN, INF));
    EXPECT_TRUE(same_bits_or_both_nan(QNAN, payload_nan));

    EXPECT_EQ("", bit_difference({1.0, -0.0, QNAN}, {1.0, -0.0, QNAN}));
    EXPECT_NE(std::string::npos, bit_difference({1.0, -0.0}, {1.0, 0.0}).find("entry 1"));
    EXPECT_NE(std::string::npos, bit_difference({P54}, {P54 + 4}).find("entry 0"));
    EXPECT_NE("", bit_difference({1.0}, {1.0, 1.0}));
}

// The anchor holds the differences, the other point is the origin.
struct kernel_case {
    const char* what;
    std::vector<double> diff;
    double bound;  // for the bounded kernel only
    double expected;
};

double four_lane(const std::vector<double>& diff)
{
    const std::vector<double> origin(diff.size(), 0.0);
    return sq_euclidean_4lane(diff.data(), origin.data(), static_cast<int32_t>(diff.size()));
}

double bounded(const std::vector<double>& diff, double bound)
{
    const std::vector<double> origin(diff.size(), 0.0);
    return sq_euclidean_bounded(diff.data(), origin.data(), static_cast<int32_t>(diff.size()), bound);
}

TEST(SqEuclidean4Lane, SumsFourLanesThenPairsThem)
{
    const kernel_case cases[] = {
        {"no coordinates", {}, 0, 0.0},
        {"d = 3, all in lane 2", {1, 2, 2}, 0, 9.0},
        // (1 + 1) + (1 + 2^54): the 2 is a tie and rounds away; one chain would keep 3 -> +4.
        {"lanes, then (s0 + s1) + (s2 + s3)", {1, 1, 1, P27}, 0, P54},
        // The tail 1s meet in lane 2 (3, kept); by index they would go to lanes 0, 1, 2 and
        // the 1 in lane 0 would vanish against 2^54.
        {"tail into lane 2", {P27, 0, 0, 0, 1, 1, 1}, 0, P54 + 4},
        {"tail after blocks into lane 2 alone", {P27, 0, 0, 0, 1, 1, 1, 0}, 0, P54},
    };
    for (const auto& c : cases) EXPECT_EQ(bits(c.expected), bits(four_lane(c.diff))) << c.what;
}

TEST(SqEuclideanBounded, AddsWholeBlocksThenTheTailOneByOne)
{
    const kernel_case cases[] = {
        {"no coordinates", {}, INF, 0.0},
        {"block ((e0 + e1) + e2) + e3", {1, 1, 1, P27}, INF, P54 + 4},
        // Block 2 is summed on its own (3) before it meets 2^54.
        {"block sum added to the running sum", {P27, 0, 0, 0, 1, 1, 1, 0}, INF, P54 + 4},
        {"tail one by one", {P27, 0, 0, 0, 1, 1, 1}, INF, P54},
    };
    for (const auto& c : cases) EXPECT_EQ(bits(c.expected), bits(bounded(c.diff, c.bound))) << c.what;
}

TEST(SqEuclideanKernels, SamePointGivesNeighbouringDoubles)
{
    // Target and impostor (0.1, 0.1, 0.1, 2) from the origin: one unit in the last place apart.
    const std::vector<double> diff = {0.1, 0.1, 0.1, 2.0};
    EXPECT_EQ(bits(std::nextafter(4.03, 0.0)), bits(four_lane(diff)));
    EXPECT_EQ(bits(4.03), bits(bounded(diff, INF)));
}

TEST(SqEuclideanBounded, StopsOnlyAfterAFullBlockThatExceedsTheBound)
{
    const kernel_case cases[] = {
        {"stops before the NaNs", {2, 0, 0, 0, QNAN, QNAN, QNAN, QNAN}, 1.0, 4.0},
        {"equal to the bound goes on", {1, 0, 0, 0, 1, 0, 0, 0}, 1.0, 2.0},
        {"equal to the bound goes on into NaN", {1, 0, 0, 0, QNAN, 0, 0, 0}, 1.0, QNAN},
        {"tested after every block", {1, 0, 0, 0, 1, 0, 0, 0, QNAN, QNAN, QNAN, QNAN}, 1.5, 2.0},
        {"no test in the tail", {0, 0, 0, 0, 2, QNAN}, 1.0, QNAN},
        {"no test below four coordinates", {2, QNAN, 0}, 1.0, QNAN},
        {"NaN bound never stops", {2, 0, 0, 0, QNAN, 0, 0, 0}, QNAN, QNAN},
        {"infinite sum does not exceed an infinite bound", {INF, 0, 0, 0, QNAN, 0, 0, 0}, INF, QNAN},
    };
    for (const auto& c : cases) {
        const double got = bounded(c.diff, c.bound);
        if (std::isnan(c.expected)) EXPECT_TRUE(std::isnan(got)) << c.what << ": " << got;
        else EXPECT_EQ(bits(c.expected), bits(got)) << c.what;
    }
}

}  // namespace
