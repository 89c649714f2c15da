// The neighbour search against a plain loop over all pairs by the difference form, with the same
// order of operations written out literally: lists, ties and distance bits, at several thread
// counts, and whatever the order of the columns and a common offset; the distance rows of every
// target against the reference rows; and the search's pause points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bit_view.h"
#include "loop_targets.h"
#include "neighbour_search.h"
#include "pause_fixture.h"

namespace {

// One case for the search. cls has n_ref entries and is also read by query number when classes is
// set, so a case with classes needs queries that are the references and n_query equal to n_ref.
// Without classes, every candidate goes to the same-class list and k_other is 0.
struct shape {
    const char* name;
    int32_t d, n_ref, n_query, k_same, k_other;
    bool same_points, leave_own_out, classes, integers, duplicates;
};

// The distance of the contract, term by term: the difference form.
double plain_distance(const std::vector<double>& R, const std::vector<double>& Q, const std::vector<double>& M,
                      int32_t d, int32_t r, int32_t q)
{
    // S is the symmetric part of M, so an M that is not symmetric still gives a defined distance:
    // entries 0.2 and 0.1 across the diagonal both count as about 0.15.
    std::vector<double> S(d * d), e(d), se(d, 0.0);
    for (int32_t j = 0; j < d; ++j)
        for (int32_t i = 0; i < d; ++i) S[i + j * d] = (M[i + j * d] + M[j + i * d]) / 2.0;
    for (int32_t i = 0; i < d; ++i) e[i] = Q[q * d + i] - R[r * d + i];
    // The products are added column by column, j on the outside. The tests compare bits, so
    // swapping the loops or gathering terms differently could round otherwise and break them.
    for (int32_t j = 0; j < d; ++j)
        for (int32_t i = 0; i < d; ++i) se[i] += S[i + j * d] * e[j];
    double D = 0.0;
    for (int32_t i = 0; i < d; ++i) D += e[i] * se[i];
    return D;
}

// Both lists are stored query by query: entry a of query q is at q * k + a, nearest first, with k
// being k_same or k_other. Indices are column numbers of the references, from 0.
struct lists {
    std::vector<int32_t> same_index, other_index;
    std::vector<double> same_distance, other_distance;
};

// Makes the expected lists by computing every pair, sorting all candidates and keeping the first
// k. It is slow but has no blocks, threads or pruning that could hide an error shared with the
// search.
lists plain_lists(const shape& s, const std::vector<double>& R, const std::vector<double>& Q,
                  const std::vector<double>& M, const std::vector<int32_t>& cls)
{
    // Slots that no candidate reaches keep -1 and INF, so a class with fewer than k members has a
    // defined expected list too.
    lists out{std::vector<int32_t>(s.k_same * s.n_query, -1), std::vector<int32_t>(s.k_other * s.n_query, -1),
              std::vector<double>(s.k_same * s.n_query, INF), std::vector<double>(s.k_other * s.n_query, INF)};
    for (int32_t q = 0; q < s.n_query; ++q) {
        std::vector<std::pair<double, int32_t>> same, other;
        for (int32_t r = 0; r < s.n_ref; ++r) {
            // This compares column numbers, not coordinates: a copy of the query's point in
            // another column stays a candidate, at distance 0.
            if (s.leave_own_out && r == q) continue;
            // The test of s.classes must come first. In one_column there are 5 queries but one
            // entry in cls, so reading cls[q] there would run past its end.
            const double D = plain_distance(R, s.same_points ? R : Q, M, s.d, r, q);
            (!s.classes || cls[r] == cls[q] ? same : other).push_back({D, r});
        }
        // Candidates were added in rising column order and only distances are compared, so the
        // stable sort leaves ties with the lower column first: distances 2, 1, 1 at columns 0, 1,
        // 2 give the order 1, 2, 0.
        std::stable_sort(same.begin(), same.end(), [](auto a, auto b) { return a.first < b.first; });
        std::stable_sort(other.begin(), other.end(), [](auto a, auto b) { return a.first < b.first; });
        for (int32_t a = 0; a < s.k_same && a < static_cast<int32_t>(same.size()); ++a) {
            out.same_distance[q * s.k_same + a] = same[a].first;
            out.same_index[q * s.k_same + a] = same[a].second;
        }
        for (int32_t a = 0; a < s.k_other && a < static_cast<int32_t>(other.size()); ++a) {
            out.other_distance[q * s.k_other + a] = other[a].first;
            out.other_index[q * s.k_other + a] = other[a].second;
        }
    }
    return out;
}

// Small integers make many distances equal, so the ties are tested; duplicates repeat columns.
std::vector<double> points(std::mt19937_64& rng, int32_t d, int32_t n, bool integers, bool duplicates)
{
    std::vector<double> X(d * n);
    // Integer coordinates are 0 to 3. With the integer cases' diagonal M of whole numbers the
    // distances are exact, so ties are true equalities and not near misses of rounding.
    for (double& x : X) x = integers ? static_cast<double>(rng() % 4) : std::normal_distribution<double>(3.0, 2.0)(rng);
    // Columns 1, 4, 7 and so on copy the column before them: 0 and 1 are equal, 3 and 4 are equal,
    // and 2 has no copy made of it.
    if (duplicates)
        for (int32_t j = 1; j < n; j += 3) std::copy_n(&X[(j - 1) * d], d, &X[j * d]);
    return X;
}

// Rows with same points keep n_ref equal to n_query. k_is_n asks for every reference, and
// leave_one_out_k_all for 10 of 11, which is every reference once the query's own column is left
// out.
const shape SHAPES[] = {
    // name                d  n_ref n_query ks ko  same   own    cls    int    dup
    {"one_column", 3, 1, 5, 1, 0, false, false, false, true, false},
    {"k_is_n", 4, 9, 9, 9, 0, false, false, false, true, false},
    {"leave_one_out_k_all", 2, 11, 11, 10, 0, true, true, false, true, true},
    {"duplicates", 5, 40, 40, 6, 0, true, true, false, false, true},
    {"blocks_cut_midway", 3, 301, 133, 4, 0, false, false, false, true, false},
    {"classes_lists", 6, 150, 150, 3, 10, true, true, true, true, true},
    {"classes_real", 17, 250, 250, 3, 10, true, true, true, false, false},
    {"d_one", 1, 70, 30, 5, 0, false, false, false, true, false},
};

class NeighbourSearch : public ::testing::TestWithParam<shape> {
protected:
    // An ASSERT that fails leaves the test body early, so the variable is cleared here and no
    // later test inherits a thread count.
    void TearDown() override { unsetenv("TRIPLETMEX_NUM_THREADS"); }
};

TEST_P(NeighbourSearch, MatchesThePlainLoopAtEveryThreadCount)
{
    const shape s = GetParam();
    // The seed comes from the shape, so each case repeats the same data on every run: classes_real
    // uses 17 * 1000 + 250 = 17250.
    std::mt19937_64 rng(static_cast<uint64_t>(s.d * 1000 + s.n_ref));
    const std::vector<double> R = points(rng, s.d, s.n_ref, s.integers, s.duplicates);
    const std::vector<double> Q = s.same_points ? R : points(rng, s.d, s.n_query, s.integers, false);
    std::vector<double> M(s.d * s.d);
    // The diagonal is 1, 2 or 3. For real-valued cases the rest is deliberately uneven across the
    // diagonal: row 0, column 1 gets 0.2 while row 1, column 0 gets 0.1, so the search must use
    // the symmetric part as plain_distance does.
    for (int32_t j = 0; j < s.d; ++j)
        for (int32_t i = 0; i < s.d; ++i)
            M[i + j * s.d] =
                i == j ? 1.0 + static_cast<double>(rng() % 3) : (s.integers ? 0.0 : 0.1 * ((i + 2 * j) % 3));
    std::vector<int32_t> cls(s.n_ref);
    for (int32_t r = 0; r < s.n_ref; ++r) cls[r] = static_cast<int32_t>(rng() % 4);
    const lists expected = plain_lists(s, R, Q, M, cls);

    for (const char* threads : {"1", "2", "5"}) {
        setenv("TRIPLETMEX_NUM_THREADS", threads, 1);
        // These buffers start at zero, not at -1 and INF, so the search has to write the unused
        // slots of a short list itself to match.
        lists got{std::vector<int32_t>(s.k_same * s.n_query), std::vector<int32_t>(s.k_other * s.n_query),
                  std::vector<double>(s.k_same * s.n_query), std::vector<double>(s.k_other * s.n_query)};
        const neighbour_search search{R.data(), s.n_ref,  s.same_points ? R.data() : Q.data(), s.n_query,
                                      s.d,      M.data(), s.classes ? cls.data() : nullptr,    s.leave_own_out};
        ASSERT_EQ(fit_status::done, find_neighbours(search, {s.k_same, got.same_index.data(), got.same_distance.data()},
                                                    {s.k_other, got.other_index.data(), got.other_distance.data()}));
        EXPECT_EQ(expected.same_index, got.same_index) << threads << " threads";
        EXPECT_EQ(expected.other_index, got.other_index) << threads << " threads";
        // Distances are compared by bits, not by value or tolerance, so a last-digit change or a
        // zero of the other sign counts as a difference.
        EXPECT_EQ(bit_difference(expected.same_distance, got.same_distance), "") << threads << " threads";
        EXPECT_EQ(bit_difference(expected.other_distance, got.other_distance), "") << threads << " threads";
    }
}

// The name becomes part of the test's name, so a new shape needs a unique one made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Shapes, NeighbourSearch, ::testing::ValuesIn(SHAPES),
                         [](const auto& info) { return std::string(info.param.name); });

// A 2-D cluster of 20 points at offset +- 1 and one outlier at the origin, and 7 queries in the
// cluster, at each offset and in each order of the references (the outlier first, last, in the
// middle, the cluster reversed): the lists are the plain difference form's, ties to the lower
// column, and the same points with the same distance bits in every order.
TEST(NeighbourSearchEdges, NeitherTheColumnOrderNorACommonOffsetChangesTheLists)
{
    const int32_t d = 2, n = 21, m = 7, k = 4;
    const std::vector<double> M = {1.0, 0.25, 0.25, 2.0};
    // At 1e12 the squares are near 1e24, where neighbouring doubles are about 1.3e8 apart.
    // Distances of order 1 would vanish in a form that subtracts such squares, while the
    // differences of coordinates keep them.
    for (double offset : {0.0, 1e3, 1e6, 1e9, 1e12}) {
        // Seeding again for each offset gives the same draws, so the cluster has the same form
        // everywhere up to the rounding of the added offset.
        std::mt19937_64 rng(11);
        std::vector<double> cluster, Q;
        for (int32_t j = 0; j < 2 * (n - 1); ++j)
            cluster.push_back(offset + std::uniform_real_distribution<double>(-1, 1)(rng));
        for (int32_t j = 0; j < 2 * m; ++j) Q.push_back(offset + std::uniform_real_distribution<double>(-1, 1)(rng));
        std::vector<std::vector<int32_t>> orders;  // point numbers: 0 the outlier, 1.. the cluster
        std::vector<int32_t> order(n);
        std::iota(order.begin(), order.end(), 0);
        orders.push_back(order);
        // Point 0 goes from the front to the end: 1 to 20, then 0.
        std::rotate(order.begin(), order.begin() + 1, order.end());
        orders.push_back(order);
        // Turning by 10 gives 11 to 20, then 0, then 1 to 10, with the outlier in the middle. The
        // reversal below leaves it there and turns the cluster round.
        std::rotate(order.begin(), order.begin() + n / 2, order.end());
        orders.push_back(order);
        std::reverse(order.begin(), order.end());
        orders.push_back(order);
        std::vector<std::vector<int32_t>> found_points;
        std::vector<std::vector<double>> found_distances;
        for (const auto& o : orders) {
            std::vector<double> R;
            // Column r of R holds point o[r]. The outlier does not take the offset, so it lies
            // further from the cluster as the offset grows.
            for (int32_t p : o) {
                R.push_back(p == 0 ? 0.0 : cluster[2 * (p - 1)]);
                R.push_back(p == 0 ? 0.0 : cluster[2 * (p - 1) + 1]);
            }
            const shape s{"offsets", d, n, m, k, 0, false, false, false, false, false};
            const lists expected = plain_lists(s, R, Q, M, std::vector<int32_t>(n, 0));
            std::vector<int32_t> index(k * m);
            std::vector<double> distance(k * m);
            const neighbour_search search{R.data(), n, Q.data(), m, d, M.data(), nullptr, false};
            ASSERT_EQ(fit_status::done,
                      find_neighbours(search, {k, index.data(), distance.data()}, {0, nullptr, nullptr}));
            EXPECT_EQ(expected.same_index, index) << "offset " << offset;
            EXPECT_EQ(bit_difference(expected.same_distance, distance), "") << "offset " << offset;
            // Column numbers mean different points in each order, so they are turned into point
            // numbers before the orders are compared. Ties go to the lower column, which depends
            // on the order, so that comparison relies on the listed distances being distinct.
            std::vector<int32_t> points_found;
            for (int32_t r : index) points_found.push_back(o[r]);
            found_points.push_back(points_found);
            found_distances.push_back(distance);
        }
        for (size_t i = 1; i < orders.size(); ++i) {
            EXPECT_EQ(found_points[0], found_points[i]) << "offset " << offset << ", order " << i;
            EXPECT_EQ(bit_difference(found_distances[0], found_distances[i]), "") << "offset " << offset;
        }
    }
}

// Points far from the first column, and points or M whose distances would overflow or
// underflow as they stand: the nearest point, and its distance where that is finite.
TEST(NeighbourSearchEdges, FarOriginsAndExtremeScales)
{
    struct case_ {
        const char* name;
        std::vector<double> R, Q;
        double m;
        std::vector<int32_t> expected;
    };
    // Each expected row holds two columns per query. In the first case 3e9 + 0.4 is 0.4 from
    // column 1 and 0.6 from column 2, giving 1, 2, and the second query gives 2, 1. For the tiny
    // points every squared difference underflows to 0, so ordering by the plain distances would
    // wrongly put column 0 first.
    const std::vector<case_> cases = {
        {"first column far away", {0.0, 3e9, 3e9 + 1}, {3e9 + 0.4, 3e9 + 0.6}, 1.0, {1, 2, 2, 1}},
        {"distance near the largest double", {1e154, 0.0}, {0.0}, 1.0, {1, 0}},
        {"tiny points", {0.0, 3e-200, 1e-200}, {2.9e-200}, 1.0, {1, 2}},
        {"huge M", {0.0, 3.0, 1.0}, {2.9}, 1e300, {1, 2}},
        {"tiny M", {0.0, 3.0, 1.0}, {2.9}, 1e-300, {1, 2}},
    };
    for (const case_& c : cases) {
        const int32_t n = static_cast<int32_t>(c.R.size()), m = static_cast<int32_t>(c.Q.size()), k = 2;
        const std::vector<double> M = {c.m};
        std::vector<int32_t> index(k * m);
        std::vector<double> distance(k * m);
        const neighbour_search search{c.R.data(), n, c.Q.data(), m, 1, M.data(), nullptr, false};
        ASSERT_EQ(fit_status::done, find_neighbours(search, {k, index.data(), distance.data()}, {0, nullptr, nullptr}))
            << c.name;
        // The indices are held to the written-out lists and not to plain_lists, whose order is
        // lost when its distances underflow to equal zeros.
        EXPECT_EQ(c.expected, index) << c.name;
        const shape s{"scales", 1, n, m, k, 0, false, false, false, false, false};
        const lists plain = plain_lists(s, c.R, c.Q, M, std::vector<int32_t>(n, 0));
        // Only finite plain distances of at least DBL_MIN are compared. Zeros, subnormals and
        // overflows are passed over, which leaves the tiny points checked by their indices alone.
        for (int32_t e = 0; e < k * m; ++e)
            if (std::isfinite(plain.same_distance[e]) && std::fabs(plain.same_distance[e]) >= DBL_MIN) {
                EXPECT_TRUE(same_bits(plain.same_distance[e], distance[e])) << c.name << " entry " << e;
            }
    }
}

TEST(NeighbourSearchEdges, AQueryEqualToAReferenceIsAtZero)
{
    std::mt19937_64 rng(7);
    const std::vector<double> R = points(rng, 9, 20, false, false);
    std::vector<double> M(81, 0.0);
    // Entry i * 10 is the diagonal of a 9 by 9 matrix. All weights are positive, 0.5 to 8.5, so
    // any other point is at a distance above zero and a query's nearest is itself.
    for (int32_t i = 0; i < 9; ++i) M[i * 10] = 0.5 + i;
    std::vector<int32_t> index(20);
    std::vector<double> distance(20);
    // The last field is false so that each query's own column stays among the candidates.
    const neighbour_search search{R.data(), 20, R.data(), 20, 9, M.data(), nullptr, false};
    ASSERT_EQ(fit_status::done, find_neighbours(search, {1, index.data(), distance.data()}, {0, nullptr, nullptr}));
    for (int32_t q = 0; q < 20; ++q) {
        EXPECT_EQ(q, index[q]);
        // The bits must be those of +0.0; a tiny rounding residue or -0.0 fails.
        EXPECT_TRUE(same_bits(0.0, distance[q])) << q;
    }
}

// A distance beyond the largest double is +Inf in its right place; a point that is not finite
// is reported.
TEST(NeighbourSearchEdges, OverflowingDistancesAreInfAndNonFinitePointsReported)
{
    const std::vector<double> R = {0.0, 1e154, -1e154};
    const std::vector<double> M = {1.0};
    std::vector<int32_t> index(6);
    std::vector<double> distance(6);
    const neighbour_search search{R.data(), 3, R.data(), 3, 1, M.data(), nullptr, true};
    ASSERT_EQ(fit_status::done, find_neighbours(search, {2, index.data(), distance.data()}, {0, nullptr, nullptr}));
    // Query 0 is equally far from columns 1 and 2, so the lower comes first. Points 1 and 2 are
    // 2e154 apart, whose square, 4e308, overflows; each still lists the other, after column 0 at
    // about 1e308.
    EXPECT_EQ((std::vector<int32_t>{1, 2, 0, 2, 0, 1}), index);
    const double far = 1e154 * 1e154;
    EXPECT_EQ(bit_difference({far, far, far, INF, far, INF}, distance), "");
    const std::vector<double> bad = {0.0, NAN, 1.0};
    const neighbour_search nan_search{bad.data(), 3, bad.data(), 3, 1, M.data(), nullptr, true};
    EXPECT_EQ(fit_status::non_finite,
              find_neighbours(nan_search, {1, index.data(), distance.data()}, {0, nullptr, nullptr}));
}

// Every target's distance rows, called directly, give the reference rows' bits; the padding
// lanes of a panel and a tile of fewer queries are in the case.
TEST(DistanceRows, EveryTargetGivesTheReferenceBits)
{
    std::mt19937_64 rng(3);
    const int32_t d = 13, rows = 7, groups = 3, ld = groups * NEIGHBOUR_PANEL_WIDTH;
    std::vector<double> panel(groups * d * NEIGHBOUR_PANEL_WIDTH), rr(ld), qq(rows), Qs(rows * d);
    // The panel, the queries and the values in rr and qq are drawn independently, so the results
    // need not be real distances. The test asks only that each target does the same arithmetic as
    // the reference.
    for (std::vector<double>* v : {&panel, &rr, &qq, &Qs})
        for (double& x : *v) x = std::normal_distribution<double>(0.0, 1.0)(rng);
    std::vector<const double*> queries(rows);
    for (int32_t h = 0; h < rows; ++h) queries[h] = &Qs[h * d];
    std::vector<double> expected(rows * ld), got(rows * ld);
    distance_rows_reference({queries.data(), qq.data(), rows, panel.data(), rr.data(), groups, d, expected.data(), ld});
    for (loop_target t : {loop_target::portable, loop_target::sse2, loop_target::avx2}) {
        const family_loops* loops = optimised_loops(t);
        // A target for which optimised_loops gives null is passed over, so the test covers the
        // targets that have loops here.
        if (loops == nullptr) continue;
        // NaN in every entry shows up any that a target leaves unwritten, and keeps the results of
        // the target before from passing for its own.
        std::fill(got.begin(), got.end(), QNAN);
        const double check =
            loops->distance_rows({queries.data(), qq.data(), rows, panel.data(), rr.data(), groups, d, got.data(), ld});
        EXPECT_TRUE(same_bits(0.0, check));
        EXPECT_EQ(bit_difference(expected, got), "") << static_cast<int>(t);
    }
}

// The pause point after the search's last piece, and one passed before the search: an abandoned
// fit gives interrupted with the scratch freed, a pause that goes on the lists of no pause, and
// use_fit_pause ends the abandonment.
TEST(NeighbourSearchPause, AnAbandonedSearchIsInterruptedAndFreesItsScratch)
{
    std::mt19937_64 rng(11);
    const int32_t d = 4, n = 60, k = 3;
    const std::vector<double> R = points(rng, d, n, false, false);
    std::vector<double> M(d * d, 0.0);
    for (int32_t i = 0; i < d; ++i) M[i * (d + 1)] = 1.0;
    const neighbour_search search{R.data(), n, R.data(), n, d, M.data(), nullptr, true};
    // The plain lists are made before any pause is in use and are what every completed search
    // below must reproduce.
    std::vector<int32_t> plain_index(k * n), index(k * n);
    std::vector<double> plain_distance(k * n), distance(k * n);
    ASSERT_EQ(fit_status::done,
              find_neighbours(search, {k, plain_index.data(), plain_distance.data()}, {0, nullptr, nullptr}));
    struct case_ {
        const char* name;
        // How many calls the pause lets go on before it stops the fit: 0 stops at the first call,
        // and INT32_MAX is never reached here.
        int32_t go_on_for;
        bool abandoned_before;
        fit_status expected;
    };
    const case_ cases[] = {
        {"abandoned at its pause point", 0, false, fit_status::interrupted},
        {"abandoned before", 0, true, fit_status::interrupted},
        {"going on", INT32_MAX, false, fit_status::done},
    };
    for (const case_& c : cases) {
        counting_pause pause;
        pause.go_on_for = c.go_on_for;
        {
            const paused_scope scope(pause);
            // This call uses up the pause's first answer and abandons the fit, so the search
            // starts abandoned and must add no call of its own to the count below.
            if (c.abandoned_before) {
                EXPECT_FALSE(pause_point()) << c.name;
            }
            EXPECT_EQ(c.expected, find_neighbours(search, {k, index.data(), distance.data()}, {0, nullptr, nullptr}))
                << c.name;
            // One call: none once abandoned.
            EXPECT_EQ(1, pause.calls) << c.name;
            EXPECT_EQ(c.expected != fit_status::done, fit_abandoned()) << c.name;
            EXPECT_EQ(0, blocks_held()) << c.name;
            // An interrupted search promises nothing about the contents of its lists, so they are
            // compared only when it is done.
            if (c.expected == fit_status::done) {
                EXPECT_EQ(plain_index, index) << c.name;
                EXPECT_EQ(bit_difference(plain_distance, distance), "") << c.name;
            }
            use_fit_pause(nullptr, nullptr);
            EXPECT_EQ(fit_status::done,
                      find_neighbours(search, {k, index.data(), distance.data()}, {0, nullptr, nullptr}))
                << c.name;
        }
        // These indices come from the second search, run after the pause was taken away, so they
        // must be complete whatever the first search left in the buffer.
        EXPECT_EQ(plain_index, index) << c.name;
    }
}

// With a pause the search goes in pieces (on one thread, two for these 10 000 queries), which
// change no bit.
TEST(NeighbourSearchPause, PiecesGiveTheBitsOfOneRun)
{
    std::mt19937_64 rng(5);
    const int32_t n = 10000, k = 2;
    const std::vector<double> R = points(rng, 1, n, false, false);
    const std::vector<double> M = {0.75};
    const neighbour_search search{R.data(), n, R.data(), n, 1, M.data(), nullptr, true};
    // The number of pieces depends on the thread count, so one thread is fixed for both runs to
    // make the count of pause calls below exact.
    setenv("TRIPLETMEX_NUM_THREADS", "1", 1);
    std::vector<int32_t> whole_index(k * n), index(k * n);
    std::vector<double> whole_distance(k * n), distance(k * n);
    ASSERT_EQ(fit_status::done,
              find_neighbours(search, {k, whole_index.data(), whole_distance.data()}, {0, nullptr, nullptr}));
    counting_pause pause;
    {
        const paused_scope scope(pause);
        EXPECT_EQ(fit_status::done, find_neighbours(search, {k, index.data(), distance.data()}, {0, nullptr, nullptr}));
    }
    unsetenv("TRIPLETMEX_NUM_THREADS");
    // One call follows each of the two pieces. A change to the size of a piece changes this
    // number, though the lists and bits must stay the same.
    EXPECT_EQ(2, pause.calls);
    EXPECT_EQ(whole_index, index);
    EXPECT_EQ(bit_difference(whole_distance, distance), "");
}

}  // namespace
