// Several metrics through fit_cluster_metrics, on two groups of points far apart that need
// different metrics: one cluster is the single metric; two find the groups, and each cluster's
// metric is the fit a plain replay of its definition makes (the block table under the metric
// before, the columns anchored in the cluster, a fit from the metric before) and weights its
// group's own feature; the same bits on one thread and on several; and a pause stops the fit
// at any of its pause points with nothing held. The block table's rows of some anchors, which
// those fits are made of, are the whole table's columns.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cluster_fit.h"
#include "metric_fit.h"
#include "neighbour_tables.h"
#include "pause_fixture.h"
#include "symmetric_eigen.h"
#include "triplet_core.h"

namespace {

// Group A (classes 0 and 1) tells its classes apart by feature 0 and has noise of a larger
// scale on feature 1; group B (classes 2 and 3) the other way round; feature 2 puts the groups
// far apart. 30 points per class, in the order of their number.
struct two_groups {
    int32_t d = 3, N = 120;
    std::vector<double> X;
    std::vector<int32_t> class_of;
    two_groups()
    {
        for (int32_t q = 0; q < N; ++q) {
            const int32_t c = q % 4, group = c / 2, side = c % 2;
            const double tell = 2.0 * side + 0.1 * ((q * 7) % 5), noise = 1.5 * (((q * 13) % 11) - 5);
            class_of.push_back(c);
            const double shift = group == 0 ? -60.0 : 60.0;
            X.insert(X.end(), {group == 0 ? tell : noise, group == 0 ? noise : tell, shift + 0.5 * ((q * 3) % 4)});
        }
    }
    bool in_group_a(int32_t q) const { return class_of[q] < 2; }
    fit_data data() const { return {X.data(), d, N, class_of.data(), nullptr, 0}; }
};

fit_options options()
{
    return {nullptr, 3, 6, 5, 0.0, 0.0};
}

std::vector<double> block_of(const double* metrics, int32_t d, int32_t c)
{
    return std::vector<double>(metrics + int64_t{c} * d * d, metrics + int64_t{c + 1} * d * d);
}

bool same_bits(const double* a, const double* b, int64_t count)
{
    return std::memcmp(a, b, sizeof(double) * static_cast<size_t>(count)) == 0;
}

TEST(ClusterFit, OneClusterIsTheSingleMetric)
{
    const two_groups g;
    fit_result single;
    ASSERT_EQ(fit_status::done, fit_metric(g.data(), options(), nullptr, nullptr, single));
    cluster_fit_result fit;
    ASSERT_EQ(fit_status::done, fit_cluster_metrics(g.data(), options(), {1, 2}, nullptr, nullptr, fit));
    EXPECT_TRUE(same_bits(single.M, fit.global.M, 9));
    EXPECT_TRUE(same_bits(single.M, fit.metrics, 9));
    for (int32_t q = 0; q < g.N; ++q) EXPECT_EQ(0, fit.cluster_of[q]);
}

TEST(ClusterFit, FindsTheGroupsAndFitsEachFromTheTripletsAnchoredInIt)
{
    const two_groups g;
    cluster_fit_result fit;
    ASSERT_EQ(fit_status::done, fit_cluster_metrics(g.data(), options(), {2, 1}, nullptr, nullptr, fit));
    ASSERT_EQ(2, fit.clusters);
    const int32_t cluster_a = fit.cluster_of[0];
    for (int32_t q = 0; q < g.N; ++q) EXPECT_EQ(g.in_group_a(q), fit.cluster_of[q] == cluster_a) << q;

    // Each metric as its definition makes it.
    const labelled_points points{g.X.data(), g.d, g.N, g.class_of.data()};
    std::vector<double> targets(3 * g.N), T(90 * g.N);
    ASSERT_EQ(fit_status::done, block_table(points, fit.global.M, nullptr, targets.data(), T.data()));
    for (int32_t c = 0; c < 2; ++c) {
        std::vector<double> table;
        for (int32_t q = 0; q < g.N; ++q)
            if (fit.cluster_of[q] == c) table.insert(table.end(), T.begin() + 90 * q, T.begin() + 90 * (q + 1));
        std::vector<double> start(9);
        ASSERT_EQ(fit_status::done, project_psd_rank(fit.global.M, 3, 3, start.data()));
        fit_options from = options();
        from.M0 = start.data();
        fit_result by_hand;
        const fit_data triplets{g.X.data(), g.d, g.N, nullptr, table.data(), static_cast<int32_t>(table.size() / 3)};
        ASSERT_EQ(fit_status::done, fit_metric(triplets, from, nullptr, nullptr, by_hand));
        EXPECT_TRUE(same_bits(by_hand.M, fit.metrics + 9 * c, 9)) << "cluster " << c;
        EXPECT_EQ(by_hand.iteration_count, fit.iterations[c]);
    }
    // Each weights its own group's feature: feature 0 for A, feature 1 for B, against the other.
    const std::vector<double> A = block_of(fit.metrics, 3, cluster_a), B = block_of(fit.metrics, 3, 1 - cluster_a);
    EXPECT_GT(A[0] / A[4], B[0] / B[4]);

    // The training points' nearest clusters are their clusters (Lloyd's iterations ended).
    std::vector<int32_t> nearest(g.N);
    ASSERT_EQ(fit_status::done,
              nearest_clusters(fit.global.L, fit.rank, g.d, fit.centres, 2, g.X.data(), g.N, nearest.data()));
    EXPECT_EQ(std::vector<int32_t>(fit.cluster_of, fit.cluster_of + g.N), nearest);
}

TEST(ClusterFit, TheSameBitsOnOneThreadAndOnSeveral)
{
    const two_groups g;
    std::vector<std::vector<double>> results;
    for (const char* threads : {"1", "4"}) {
        setenv("TRIPLETMEX_NUM_THREADS", threads, 1);
        cluster_fit_result fit;
        ASSERT_EQ(fit_status::done, fit_cluster_metrics(g.data(), options(), {2, 2}, nullptr, nullptr, fit));
        std::vector<double> all(fit.metrics, fit.metrics + 18);
        all.insert(all.end(), fit.centres, fit.centres + 3 * 2);
        results.push_back(all);
    }
    unsetenv("TRIPLETMEX_NUM_THREADS");
    ASSERT_EQ(results[0].size(), results[1].size());
    EXPECT_TRUE(same_bits(results[0].data(), results[1].data(), static_cast<int64_t>(results[0].size())));
}

TEST(ClusterFit, APauseStopsItAtAnyPausePointWithNothingHeld)
{
    const two_groups g;
    counting_pause going_on;
    {
        const paused_scope scope(going_on);
        cluster_fit_result fit;
        ASSERT_EQ(fit_status::done, fit_cluster_metrics(g.data(), options(), {2, 2}, nullptr, nullptr, fit));
    }
    EXPECT_EQ(0, blocks_held());
    ASSERT_GE(going_on.calls, 3 * 6);  // the single metric's and two rounds in each of two clusters
    for (int32_t at = 1; at <= going_on.calls; ++at) {
        counting_pause pause;
        pause.go_on_for = at - 1;
        const paused_scope scope(pause);
        {
            cluster_fit_result fit;
            EXPECT_EQ(fit_status::interrupted, fit_cluster_metrics(g.data(), options(), {2, 2}, nullptr, nullptr, fit))
                << "at pause point " << at;
        }
        EXPECT_EQ(0, blocks_held()) << "at pause point " << at;
    }
}

}  // namespace

namespace {

// The rows of the block table for some of the points are those columns of the whole table, bit
// for bit: with copies of points (ties at distance 0, a copy at a lower number coming first), a
// class with fewer than ten points of other classes (its impostors repeated), anchors in any
// order, and every thread count.
TEST(BlockTableRows, AreTheWholeTablesColumnsOfTheirAnchors)
{
    const int32_t d = 2, N = 40;
    std::vector<double> X;
    std::vector<int32_t> class_of;
    for (int32_t q = 0; q < N; ++q) {
        const int32_t c = q < 34 ? q % 2 : 2;  // class 2: 6 points, of which 34 others are impostors
        const int32_t copy = q % 7 == 3 ? q - 2 : q;  // some points copy an earlier one of their class
        class_of.push_back(c);
        X.insert(X.end(), {0.5 * ((copy * 7) % 9) + c, 0.25 * ((copy * 5) % 11)});
    }
    std::vector<double> M = {2.0, 0.5, 0.5, 1.0};
    const labelled_points points{X.data(), d, N, class_of.data()};
    std::vector<double> targets(3 * N), whole(90 * N);
    ASSERT_EQ(fit_status::done, block_table(points, M.data(), nullptr, targets.data(), whole.data()));
    const std::vector<std::vector<int32_t>> subsets = {{5}, {39, 3, 17, 10, 0}, {34, 35, 36, 37, 38, 39}, {}};
    for (const char* threads : {"1", "3"}) {
        setenv("TRIPLETMEX_NUM_THREADS", threads, 1);
        for (const std::vector<int32_t>& anchors : subsets) {
            std::vector<double> rows(90 * anchors.size() + 1);
            ASSERT_EQ(fit_status::done, block_table_rows(points, M.data(), anchors.data(),
                                                         static_cast<int32_t>(anchors.size()), rows.data()));
            for (size_t a = 0; a < anchors.size(); ++a)
                EXPECT_TRUE(same_bits(rows.data() + 90 * a, whole.data() + 90 * anchors[a], 90))
                    << "anchor " << anchors[a] << " on " << threads << " threads";
        }
    }
    unsetenv("TRIPLETMEX_NUM_THREADS");
}

}  // namespace
