// blockderivloss and blockloss through the stand-in host: hand-computed cases, the table entries
// that must not be read, and a per-triplet re-statement of the objective on random data.
#include "host_fixture.h"

#include <functional>
#include <random>

namespace {

struct block_inputs {
    int32_t d, N, K;
    std::vector<double> X, T, M;
};

struct block_outputs {
    std::vector<double> gradient;  // blockderivloss slot 0
    size_t gradient_rows = 0, gradient_columns = 0;
    double loss = 0.0;       // blockderivloss slot 1
    double loss_only = 0.0;  // blockloss
};

// Runs blockderivloss with two outputs and blockloss with one on the same inputs.
block_outputs run_block(const block_inputs& in)
{
    const host_array X = make_matrix(in.d, in.N, in.X);
    const host_array T = make_matrix(3, in.K, in.T);
    const host_array M = make_matrix(in.d, in.d, in.M);
    const call_result both = call_ok("blockderivloss", 2, {X.get(), T.get(), M.get()});
    const call_result single = call_ok("blockloss", 1, {X.get(), T.get(), M.get()});
    block_outputs out;
    if (both.outputs.size() != 2 || single.outputs.size() != 1) {
        ADD_FAILURE() << "missing outputs";
        return out;
    }
    out.gradient = values_of(both.outputs[0].get());
    out.gradient_rows = standin::rows(both.outputs[0].get());
    out.gradient_columns = standin::columns(both.outputs[0].get());
    out.loss = scalar_of(both.outputs[1].get());
    out.loss_only = scalar_of(single.outputs[0].get());
    return out;
}

void expect_outputs(const std::vector<double>& gradient, double loss, const block_outputs& out)
{
    EXPECT_EQ(gradient.size(), out.gradient_rows);
    EXPECT_EQ(1u, out.gradient_columns);
    expect_same_doubles(gradient, out.gradient, "gradient");
    EXPECT_BITS_EQ(loss, out.loss);
    EXPECT_BITS_EQ(loss, out.loss_only);
}

// Only row 1 of a group's first column and row 2 of every column, within the first 30N
// columns, name points.
bool is_read(size_t index, int32_t N)
{
    const size_t column = index / 3, row = index % 3;
    if (column >= static_cast<size_t>(30 * N)) return false;
    return row == 2 || (row == 1 && column % 10 == 0);
}

using target_fn = std::function<double(int32_t p, int32_t a)>;
using impostor_fn = std::function<double(int32_t p, int32_t a, int32_t b)>;

// A 3 x K block table: target(p, a) and impostor(p, a, b) where they are read, `unread` elsewhere.
std::vector<double> block_table(int32_t N, int32_t K, const target_fn& target, const impostor_fn& impostor,
                                double unread)
{
    std::vector<double> T(3 * static_cast<size_t>(K), unread);
    for (size_t i = 0; i < T.size(); ++i) {
        if (!is_read(i, N)) continue;
        const int32_t column = static_cast<int32_t>(i / 3);
        const int32_t p = column / 30, a = column % 30 / 10, b = column % 10;
        T[i] = i % 3 == 1 ? target(p, a) : impostor(p, a, b);
    }
    return T;
}

TEST(BlockQuadForm, WorkedExampleDividesByTheColumnCount)
{
    // d = 1, M = (0.25), X = (0, 1, 2), every triplet: target point 2, impostor point 3. The
    // margins are 0.75, 0.25 and -0.25 for points 1, 2, 3: loss sum 30 * (0.03125 + 0.28125 +
    // 0.75) = 31.875, gradient sum 30 * (3 * -0.25 + 1 * -0.75 + 1) = -15.
    for (int32_t K : {90, 180}) {
        std::vector<double> T(3 * static_cast<size_t>(K), QNAN);  // columns 90 on are never read
        for (size_t c = 0; c < 90; ++c) {
            T[3 * c] = 1.0;
            T[3 * c + 1] = 2.0;
            T[3 * c + 2] = 3.0;
        }
        SCOPED_TRACE(K);
        expect_outputs({-15.0 / K}, 31.875 / K, run_block({1, 3, K, {0, 1, 2}, T, {0.25}}));
    }
}

TEST(BlockQuadForm, OnePointWithEveryNumberOne)
{
    // Every distance is 1 * 0 and every margin 0: loss 0.5 per triplet, u = w = 0.
    const block_outputs out =
        run_block({3, 1, 30, std::vector<double>(3, 1.0), std::vector<double>(90, 1.0), std::vector<double>(9, 1.0)});
    expect_outputs(std::vector<double>(9, 0.0), 0.5, out);
}

TEST(BlockQuadForm, NoRowsGiveZeroDistancesAndAnEmptyGradient)
{
    // d = 0, N = 2: all 60 triplets have margin 0 and add 0.5.
    for (int32_t K : {60, 90}) {
        SCOPED_TRACE(K);
        expect_outputs({}, 30.0 / K, run_block({0, 2, K, {}, std::vector<double>(3 * K, 1.0), {}}));
    }
}

TEST(BlockQuadForm, NoPointsVisitNothing)
{
    struct no_points_case {
        int32_t K;
        double expected;
    };
    for (const no_points_case& c : {no_points_case{5, 0.0}, no_points_case{0, QNAN}}) {
        SCOPED_TRACE(c.K);
        const block_outputs out = run_block({2, 0, c.K, {}, std::vector<double>(3 * c.K, 1.0), {1, 2, 3, 4}});
        expect_outputs(std::vector<double>(4, c.expected), c.expected, out);
    }
}

TEST(BlockQuadForm, EachMarginRegionContributesItsHingeAndSlope)
{
    // d = 1, M = (0.25), X = (0, 1, 2, 100): distances from point 1 are 0, 0.25, 1, 2500. Point 1
    // uses the case's target and impostor in all 30 triplets; points 2..4 name themselves as
    // target and a far point as impostor, margin above 1. Per-triplet loss and gradient term:
    struct margin_case {
        const char* name;
        double target, impostor, loss, gradient;
    };
    const margin_case cases[] = {
        {"margin exactly 1", 1, 3, 0.0, 0.0},
        {"margin above 1", 1, 4, 0.0, 0.0},
        {"margin 0.75", 2, 3, 0.03125, 3 * -0.25},
        {"margin 0.25", 1, 2, 0.28125, 1 * -0.75},
        {"target is impostor", 2, 2, 0.5, 0.0},
        {"margin -0.75", 3, 2, 1.25, 3.0},
        {"margin -1", 3, 1, 1.5, 4.0},
    };
    for (const margin_case& c : cases) {
        SCOPED_TRACE(c.name);
        const target_fn target = [&](int32_t p, int32_t) { return p == 0 ? c.target : p + 1.0; };
        const impostor_fn impostor = [&](int32_t p, int32_t, int32_t) {
            return p == 0 ? c.impostor : p == 3 ? 1.0 : 4.0;
        };
        const std::vector<double> T = block_table(4, 120, target, impostor, 1.0);
        const block_outputs out = run_block({1, 4, 120, {0, 1, 2, 100}, T, {0.25}});
        expect_outputs({30 * c.gradient / 120}, 30 * c.loss / 120, out);
    }
}

TEST(BlockQuadForm, NonSymmetricMatrixIsUsedAsStoredAndFewerOutputsGiveTheGradient)
{
    // M has the single entry M[0 + 1*2] = 1, so D(a, b) = (a0 - b0) * (a1 - b1); a kernel that
    // assumed symmetry and read one triangle would see 0 or 2 * that. X = (0,0), (1,1), (1,-1).
    // Point 1: target 2, impostor 3, v = -1 - 1 = -2. Point 2: target 2, impostor 3, v = 0.
    // Point 3: target 2, impostor 1, v = -1 - 0 = -1. Loss sum 30 * (2.5 + 0.5 + 1.5) = 135;
    // gradient sums G00 = 30 * -1, G01 = G10 = 30 * (2 + 1), G11 = 30 * (-4 + 3).
    const block_inputs in{2,
                          3,
                          90,
                          {0, 0, 1, 1, 1, -1},
                          block_table(
                              3, 90, [](int32_t, int32_t) { return 2.0; },
                              [](int32_t p, int32_t, int32_t) { return p == 2 ? 1.0 : 3.0; }, 1.0),
                          {0, 0, 1, 0}};
    const std::vector<double> gradient = {-30.0 / 90, 1.0, 1.0, -30.0 / 90};
    expect_outputs(gradient, 1.5, run_block(in));

    const host_array X = make_matrix(2, 3, in.X), T = make_matrix(3, 90, in.T), M = make_matrix(2, 2, in.M);
    for (int nlhs : {0, 1}) {
        const call_result r = call_ok("blockderivloss", nlhs, {X.get(), T.get(), M.get()});
        ASSERT_EQ(1u, r.outputs.size());
        EXPECT_EQ(4u, standin::rows(r.outputs[0].get())) << "nlhs " << nlhs;
        expect_same_doubles(gradient, values_of(r.outputs[0].get()), "nlhs " + std::to_string(nlhs));
    }
}

// Coordinates and matrix entries in [-1, 1); every read table entry names a random point.
block_inputs random_inputs(int32_t d, int32_t N, int32_t K, std::mt19937_64& rng)
{
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::uniform_int_distribution<int32_t> point(1, N);
    block_inputs in{d, N, K, {}, {}, {}};
    for (int32_t i = 0; i < d * N; ++i) in.X.push_back(value(rng));
    for (int32_t i = 0; i < d * d; ++i) in.M.push_back(value(rng));
    in.T = block_table(
        N, K, [&](int32_t, int32_t) { return double(point(rng)); },
        [&](int32_t, int32_t, int32_t) { return double(point(rng)); }, 1.0);
    return in;
}

TEST(BlockQuadForm, UnreadEntriesAndFractionalPartsChangeNothing)
{
    std::mt19937_64 rng(7);
    const block_inputs clean = random_inputs(3, 4, 120, rng);
    const block_outputs expected = run_block(clean);
    std::uniform_int_distribution<int32_t> point(1, 4);

    struct variant {
        const char* name;
        std::function<double(double stored, bool read)> change;
    };
    const variant variants[] = {
        {"unread entries NaN", [](double s, bool read) { return read ? s : QNAN; }},
        {"unread entries name other points", [&](double s, bool read) { return read ? s : double(point(rng)); }},
        {"read numbers n + 0.9, so 2.9 names point 2", [](double s, bool read) { return read ? s + 0.9 : s; }},
    };
    for (const variant& v : variants) {
        SCOPED_TRACE(v.name);
        block_inputs in = clean;
        for (size_t i = 0; i < in.T.size(); ++i) in.T[i] = v.change(in.T[i], is_read(i, in.N));
        expect_outputs(expected.gradient, expected.loss, run_block(in));
    }
}

// The objective restated per triplet, column by column, with the target distance recomputed
// for every triplet; every sum in the order the plug-ins define.
struct reference_result {
    std::vector<double> gradient;
    double loss = 0.0;
    int hinge = 0, quadratic = 0, inactive = 0;  // triplets per margin region
};

double reference_distance(const double* a, const double* b, int32_t d, const double* M)
{
    double acc = 0.0;
    for (int32_t r = 0; r < d; ++r)
        for (int32_t s = 0; s < d; ++s) acc = acc + ((a[s] - b[s]) * (a[r] - b[r])) * M[s + r * d];
    return acc;
}

reference_result reference_objective(const block_inputs& in)
{
    const int32_t d = in.d;
    reference_result ref;
    ref.gradient.assign(static_cast<size_t>(d) * d, 0.0);
    const auto column_of = [&](double stored) {
        return in.X.data() + (static_cast<int32_t>(std::trunc(stored)) - 1) * d;
    };
    for (int32_t t = 0; t < 30 * in.N; ++t) {
        const double* xi = in.X.data() + (t / 30) * d;
        const double* xj = column_of(in.T[3 * (t - t % 10) + 1]);
        const double* xl = column_of(in.T[3 * t + 2]);
        const double v = reference_distance(xi, xl, d, in.M.data()) - reference_distance(xi, xj, d, in.M.data());
        if (!(v < 1.0)) {
            ++ref.inactive;
            continue;
        }
        const bool hinge = v <= 0.0;
        ++(hinge ? ref.hinge : ref.quadratic);
        ref.loss = (hinge ? 0.5 - v : ((1.0 - v) * 0.5) * (1.0 - v)) + ref.loss;
        for (int32_t c = 0; c < d; ++c) {
            for (int32_t r = 0; r < d; ++r) {
                const double e = (xi[c] - xl[c]) * (xi[r] - xl[r]) - (xi[c] - xj[c]) * (xi[r] - xj[r]);
                double& g = ref.gradient[r + c * d];
                g = hinge ? g - e : e * (v - 1.0) + g;
            }
        }
    }
    for (double& g : ref.gradient) g = g / in.K;
    ref.loss = ref.loss / in.K;
    return ref;
}

TEST(BlockQuadForm, RandomInputsMatchThePerTripletObjective)
{
    std::mt19937_64 rng(2024);
    reference_result totals;
    for (int32_t d : {1, 2, 3, 5, 8}) {
        for (int32_t N : {1, 2, 7}) {
            for (int32_t extra : {0, 13}) {
                const block_inputs in = random_inputs(d, N, 30 * N + extra, rng);
                SCOPED_TRACE("d " + std::to_string(d) + " N " + std::to_string(N) + " K " + std::to_string(in.K));
                const reference_result ref = reference_objective(in);
                const block_outputs out = run_block(in);
                expect_outputs(ref.gradient, ref.loss, out);
                for (int32_t c = 0; c < d; ++c)
                    for (int32_t r = 0; r < c; ++r) EXPECT_BITS_EQ(out.gradient[r + c * d], out.gradient[c + r * d]);
                totals.hinge += ref.hinge;
                totals.quadratic += ref.quadratic;
                totals.inactive += ref.inactive;
            }
        }
    }
    // The random data must reach every margin region, or the comparison proves little.
    EXPECT_GT(totals.hinge, 100);
    EXPECT_GT(totals.quadratic, 100);
    EXPECT_GT(totals.inactive, 100);
}

}  // namespace
