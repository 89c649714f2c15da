// Unit tests of the shared core without a host: the smoothed hinge, the per-triplet steps, and
// the margin and distance kernels on cases whose values are known exactly.
#include <gtest/gtest.h>

#include <cmath>

#include "bit_view.h"
#include "families.h"
#include "triplet_core.h"

namespace {
#include "triplet_steps_tpl.h"

struct hinge_case {
    double v, loss, slope;
};

TEST(SmoothHinge, PiecesAndTheirJoins)
{
    const hinge_case cases[] = {
        {0.0, 0.5, -1.0},  {-0.0, 0.5, -1.0}, {0.5, 0.125, -0.5}, {0.75, 0.03125, -0.25}, {1.0, 0.0, 0.0},
        {-2.0, 2.5, -1.0}, {2.0, 0.0, 0.0},   {INF, 0.0, 0.0},    {-INF, INF, -1.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bits(c.loss), bits(smooth_hinge_loss(c.v))) << "v = " << c.v;
        EXPECT_EQ(bits(c.slope), bits(smooth_hinge_slope(c.v))) << "v = " << c.v;
    }
    const double nan = QNAN;
    EXPECT_EQ(bits(0.0), bits(smooth_hinge_loss(nan)));
    EXPECT_EQ(bits(0.0), bits(smooth_hinge_slope(nan)));
}

// The Euclidean step in its one-lane form, as the reference loop and every optimised loop's
// tail run it (the vector form is held to it by the differential test). Outside the margin the
// slope stays what it was, and NaN is outside.
TEST(EuclideanTripletStep, TermWeightAndSlopeOfEachClass)
{
    const double nan = QNAN, K = 4.0, kept = -7.25;
    const struct {
        double v, term, weight, slope;
    } cases[] = {
        {-INF, INF, -2.0, -0.25}, {-1.0, 1.5, -2.0, -0.25}, {-0.0, 0.5, -2.0, -0.25}, {0.5, 0.125, -1.0, -0.125},
        {1.0, 0.0, 0.0, kept},    {3.0, 0.0, 0.0, kept},    {nan, 0.0, 0.0, kept},
    };
    for (const auto& c : cases) {
        double term, weight, slope = kept;
        euclidean_triplet_step(c.v, K, term, weight, slope);
        EXPECT_EQ(bits(c.term), bits(term)) << "v = " << c.v;
        EXPECT_EQ(bits(c.weight), bits(weight)) << "v = " << c.v;
        EXPECT_EQ(bits(c.slope), bits(slope)) << "v = " << c.v;
    }
}

// The general table counts a triplet at v = 1 (term and slope 0), the block table does not;
// neither counts NaN.
TEST(TripletSteps, WhichMarginsCount)
{
    const double nan = QNAN;
    for (double v : {-INF, -1.0, 0.0, 0.5, std::nextafter(1.0, 0.0), 1.0, 2.0, INF, nan}) {
        double term = -1.0, slope = -1.0;
        EXPECT_EQ(v <= 1.0, general_triplet_step(v, term, slope)) << "v = " << v;
        if (v <= 1.0) {
            EXPECT_EQ(bits(smooth_hinge_loss(v)), bits(term)) << "v = " << v;
            EXPECT_EQ(bits(smooth_hinge_slope(v)), bits(slope)) << "v = " << v;
        }
        term = -1.0;
        EXPECT_EQ(v < 1.0, block_triplet_step(v, term)) << "v = " << v;
        if (v < 1.0) {
            EXPECT_EQ(bits(smooth_hinge_loss(v)), bits(term)) << "v = " << v;
        }
    }
}

TEST(PointOffset, TruncatesTowardZeroAndScalesByD)
{
    EXPECT_EQ(5, point_offset(2.0, 5));
    EXPECT_EQ(5, point_offset(2.9, 5));
    EXPECT_EQ(0, point_offset(1.0, 5));
    EXPECT_EQ(5, general_point_offset(2.9, 5));
    EXPECT_EQ(10, general_point_offset(3.0, 5));
}

TEST(QuadFormMargin, IsUMuMinusWMwForAnyM)
{
    // u = (1, 2), w = (1, -1), M = [1 2; 3 4] (column-major 1, 3, 2, 4), not symmetric:
    // u'Mu = 1 + 2*2 + 3*2 + 4*4 = 27, w'Mw = 1 - 2 - 3 + 4 = 0.
    const double u[] = {1.0, 2.0}, w[] = {1.0, -1.0}, M[] = {1.0, 3.0, 2.0, 4.0};
    EXPECT_EQ(bits(27.0), bits(quad_form_margin(u, w, M, 2)));
    EXPECT_EQ(bits(0.0), bits(quad_form_margin(u, w, M, 0)));
}

TEST(QuadFormMargin, FollowsTheRoundingOfTheSingleCombinedSum)
{
    // Terms in storage order: 2^53, 1, -2^53: the one running sum loses the 1 (2^53 + 1
    // rounds to 2^53) and ends at +0, although the exact value is 1.
    const double big = 9007199254740992.0;  // 2^53
    const double u[] = {1.0, 1.0}, w[] = {0.0, 0.0};
    const double M[] = {big, 1.0, -big, 0.0};
    EXPECT_EQ(bits(0.0), bits(quad_form_margin(u, w, M, 2)));
}

TEST(QuadFormDistance, ReadsMTransposedAgainstTheMarginKernel)
{
    // a - b = (1, 2); term order r outer, s inner, entry M[s + r*d]: 1*1*1 + 2*1*3 + 1*2*2 + 2*2*4.
    const double a[] = {1.0, 2.0}, b[] = {0.0, 0.0}, M[] = {1.0, 3.0, 2.0, 4.0};
    EXPECT_EQ(bits(27.0), bits(quad_form_distance(a, b, 2, M)));
    EXPECT_EQ(bits(0.0), bits(quad_form_distance(a, b, 0, M)));
    // The order shows in rounding: terms 2^53, 1 (entry M[1]), -2^53 (entry M[2]), 0.
    const double big = 9007199254740992.0;
    const double c[] = {1.0, 1.0}, N[] = {big, 1.0, -big, 0.0};
    EXPECT_EQ(bits(0.0), bits(quad_form_distance(c, b, 2, N)));
}

}  // namespace
