// The general-triplet plug-ins through the stand-in host: exact hand-checkable values, the
// edge cases of the objective, agreement of the three plug-ins, and a literal model of the
// per-triplet procedure on random data.
#include <random>

#include "host_fixture.h"

namespace {

struct general_result {
    std::vector<double> G;
    double L;
};

general_result derivloss(const mxArray* X, const mxArray* T, const mxArray* M)
{
    call_result r = call_ok("tripletderivloss", 2, {X, T, M});
    return {values_of(r.outputs[0].get()), scalar_of(r.outputs[1].get())};
}

// Exact model: with small dyadic data every product and sum below is exact, so the margin
// written as two separate quadratic forms and the gradient as a sum of slope-weighted
// outer-product differences must equal the plug-in's bits.
general_result exact_model(const std::vector<double>& X, int d, const std::vector<double>& T, int K,
                           const std::vector<double>& M)
{
    general_result out{std::vector<double>(d * d, 0.0), 0.0};
    for (int t = 0; t < K; ++t) {
        const double* xi = &X[(int(T[3 * t]) - 1) * d];
        const double* xj = &X[(int(T[3 * t + 1]) - 1) * d];
        const double* xl = &X[(int(T[3 * t + 2]) - 1) * d];
        double Di = 0, Dj = 0;
        for (int r = 0; r < d; ++r)
            for (int s = 0; s < d; ++s) {
                Di += (xi[r] - xl[r]) * M[r + s * d] * (xi[s] - xl[s]);
                Dj += (xi[r] - xj[r]) * M[r + s * d] * (xi[s] - xj[s]);
            }
        const double v = Di - Dj;
        if (v >= 1) continue;
        const double g = v <= 0 ? -1.0 : v - 1.0;
        out.L += v <= 0 ? 0.5 - v : 0.5 * (1 - v) * (1 - v);
        for (int r = 0; r < d; ++r)
            for (int s = 0; s < d; ++s)
                out.G[r + s * d] += g * ((xi[r] - xl[r]) * (xi[s] - xl[s]) - (xi[r] - xj[r]) * (xi[s] - xj[s]));
    }
    for (double& g : out.G) g /= K;
    out.L /= K;
    return out;
}

TEST(GeneralTriplets, HandCheckableValuesUnderANonSymmetricMatrix)
{
    // Four points in the plane, M = [0.25 0.25; 0 0.5] (column-major). Margins of the columns:
    // (1,2,3): u = (0,-1), w = (-1,0): v = 0.5 - 0.25 = 0.25 -> loss 0.28125, slope -0.75
    // (1,3,2): the reverse, v = -0.25 -> loss 0.75, slope -1
    // (1,2,4): u = (-2,-1): u'Mu = 1 + 0.5 + 0.5 = 2, v = 1.75 -> nothing
    // (2,2,1): w = 0, u = (1,0): v = 0.25
    // (1,1,1): v = 0 -> loss 0.5, slope -1, gradient unchanged
    // (4,1,1): u = w: v = 0
    const std::vector<double> X = {0, 0, 1, 0, 0, 1, 2, 1};
    const std::vector<double> M = {0.25, 0, 0.25, 0.5};
    const std::vector<double> T = {1, 2, 3, 1, 3, 2, 1, 2, 4, 2, 2, 1, 1, 1, 1, 4, 1, 1};
    const int K = 6;
    auto x = make_matrix(2, 4, X), t = make_matrix(3, K, T), m = make_matrix(2, 2, M);
    const general_result got = derivloss(x.get(), t.get(), m.get());
    const general_result want = exact_model(X, 2, T, K, M);
    EXPECT_BITS_EQ((0.28125 + 0.75 + 0.28125 + 0.5 + 0.5) / 6, want.L);
    EXPECT_BITS_EQ(want.L, got.L);
    expect_same_doubles(want.G, got.G, "gradient");
    EXPECT_BITS_EQ(got.G[1], got.G[2]);  // symmetric although M is not
}

TEST(GeneralTriplets, EmptyTableGivesNaNEverywhere)
{
    auto x = make_matrix(2, 3, {1, 2, 3, 4, 5, 6}), t = make_matrix(3, 0), m = make_matrix(2, 2, {1, 0, 0, 1});
    const general_result r = derivloss(x.get(), t.get(), m.get());
    EXPECT_TRUE(std::isnan(r.L));
    ASSERT_EQ(4u, r.G.size());
    for (double g : r.G) EXPECT_TRUE(std::isnan(g));
}

TEST(GeneralTriplets, NoRowsGivesHalfPerTripletAndAnEmptyGradient)
{
    auto x = make_matrix(0, 3), t = make_matrix(3, 2, {1, 2, 3, 3, 2, 1}), m = make_matrix(0, 0);
    call_result r = call_ok("tripletderivloss", 2, {x.get(), t.get(), m.get()});
    EXPECT_EQ(0u, standin::rows(r.outputs[0].get()));
    EXPECT_EQ(1u, standin::columns(r.outputs[0].get()));
    EXPECT_BITS_EQ(0.5, scalar_of(r.outputs[1].get()));
}

TEST(GeneralTriplets, NaNInMSilencesEveryTriplet)
{
    auto x = make_matrix(2, 3, {0, 0, 1, 0, 0, 1}), t = make_matrix(3, 2, {1, 2, 3, 1, 1, 1});
    auto m = make_matrix(2, 2, {1, 0, 0, QNAN});
    const general_result r = derivloss(x.get(), t.get(), m.get());
    EXPECT_BITS_EQ(0.0, r.L);
    expect_same_doubles({0, 0, 0, 0}, r.G);
}

TEST(GeneralTriplets, NaNInOneColumnSkipsItsTripletButStillCountsInK)
{
    // Triplet 1: all the same point, v = 0, loss 0.5. Triplet 2 names the NaN point.
    auto x = make_matrix(1, 2, {1, QNAN}), t = make_matrix(3, 2, {1, 1, 1, 1, 2, 1}), m = make_scalar(1);
    EXPECT_BITS_EQ(0.25, derivloss(x.get(), t.get(), m.get()).L);
}

TEST(GeneralTriplets, MarginsOfExactlyZeroAndOne)
{
    // d = 1, M = (1), points 0 and 1: target = impostor gives v = 0; target = anchor with the
    // impostor at 1 gives v = 1.
    auto x = make_matrix(1, 2, {0, 1}), m = make_scalar(1);
    auto zero = make_matrix(3, 1, {1, 2, 2}), one = make_matrix(3, 1, {1, 1, 2});
    const general_result at0 = derivloss(x.get(), zero.get(), m.get());
    EXPECT_BITS_EQ(0.5, at0.L);
    EXPECT_BITS_EQ(0.0, at0.G[0]);  // u = w: increment 1 - 1 = 0 with slope -1
    const general_result at1 = derivloss(x.get(), one.get(), m.get());
    EXPECT_BITS_EQ(0.0, at1.L);
    EXPECT_BITS_EQ(0.0, at1.G[0]);
}

TEST(GeneralTriplets, FractionalPointNumbersTruncate)
{
    auto x = make_matrix(2, 3, {0, 0, 1, 2, 3, 1}), m = make_matrix(2, 2, {0.5, 0, 0.25, 0.125});
    auto whole = make_matrix(3, 1, {1, 2, 3}), frac = make_matrix(3, 1, {1.5, 2.9, 3.999});
    const general_result a = derivloss(x.get(), whole.get(), m.get());
    const general_result b = derivloss(x.get(), frac.get(), m.get());
    EXPECT_BITS_EQ(a.L, b.L);
    expect_same_doubles(a.G, b.G);
}

// Random data, M not symmetric, numbers with fractional parts.
struct random_problem {
    int d, N, K;
    host_array X, T, M;
};

random_problem make_random_problem(int d, int N, int K, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> coord(-1.0, 1.0), frac(0.0, 0.99);
    std::uniform_int_distribution<int> point(1, N);
    std::vector<double> X(d * N), T(3 * K), M(d * d);
    for (double& x : X) x = coord(gen);
    for (double& t : T) t = point(gen) + frac(gen);
    for (double& m : M) m = 0.3 * coord(gen);
    for (int r = 0; r < d; ++r) M[r + r * d] += 0.5;
    return {d, N, K, make_matrix(d, N, X), make_matrix(3, K, T), make_matrix(d, d, M)};
}

// The per-triplet procedure written out literally: two difference vectors, one combined
// margin sum over M in storage order, the hinge branch, the gradient pass, the divisions.
general_result literal_procedure(const random_problem& p)
{
    const double* X = static_cast<const double*>(standin::data(p.X.get()));
    const double* T = static_cast<const double*>(standin::data(p.T.get()));
    const double* M = static_cast<const double*>(standin::data(p.M.get()));
    const int d = p.d;
    general_result out{std::vector<double>(d * d, 0.0), 0.0};
    std::vector<double> u(d), w(d);
    for (int t = 0; t < p.K; ++t) {
        int col[3];
        for (int q = 0; q < 3; ++q) col[q] = int(T[3 * t + q] - 1.0) * d;
        for (int r = 0; r < d; ++r) w[r] = X[col[0] + r] - X[col[1] + r];
        for (int r = 0; r < d; ++r) u[r] = X[col[0] + r] - X[col[2] + r];
        double v = 0.0;
        for (int i = 0; i < d * d; ++i) {
            const int s = i / d, r = i % d;
            v = v + ((u[s] * u[r]) - (w[s] * w[r])) * M[i];
        }
        if (!(v <= 1.0)) continue;
        const double g = v <= 0.0 ? -1.0 : v - 1.0;
        out.L = out.L + (v <= 0.0 ? 0.5 - v : (0.5 * (1.0 - v)) * (1.0 - v));
        for (int i = 0; i < d * d; ++i) {
            const int s = i / d, r = i % d;
            out.G[i] = out.G[i] + g * ((u[s] * u[r]) - (w[s] * w[r]));
        }
    }
    for (double& g : out.G) g = g / double(p.K);
    out.L = out.L / double(p.K);
    return out;
}

TEST(GeneralTriplets, RandomInputsMatchTheLiteralProcedureAndTheThreePluginsAgree)
{
    const int shapes[][3] = {{1, 4, 7}, {3, 10, 50}, {4, 6, 33}, {7, 20, 101}, {16, 30, 64}, {33, 12, 40}};
    unsigned seed = 1;
    for (const auto& s : shapes) {
        const random_problem p = make_random_problem(s[0], s[1], s[2], seed++);
        const std::vector<const mxArray*> in = {p.X.get(), p.T.get(), p.M.get()};
        const general_result want = literal_procedure(p);
        const general_result both = derivloss(in[0], in[1], in[2]);
        const std::string what = "d = " + std::to_string(p.d);
        EXPECT_BITS_EQ(want.L, both.L) << what;
        expect_same_doubles(want.G, both.G, what);
        for (int r = 0; r < p.d; ++r)
            for (int c = 0; c < p.d; ++c) ASSERT_EQ(bits(both.G[r + c * p.d]), bits(both.G[c + r * p.d])) << what;

        expect_same_doubles(both.G, values_of(call_ok("tripletderiv", 1, in).outputs[0].get()), what);
        EXPECT_BITS_EQ(both.L, scalar_of(call_ok("tripletloss", 1, in).outputs[0].get())) << what;
        // Fewer outputs: the gradient alone, with the same bits.
        for (int nlhs : {0, 1}) {
            call_result one = call_ok("tripletderivloss", nlhs, in);
            ASSERT_EQ(1u, one.outputs.size());
            expect_same_doubles(both.G, values_of(one.outputs[0].get()), what);
        }
        EXPECT_BITS_EQ(both.L, scalar_of(call_ok("tripletloss", 0, in).outputs[0].get())) << what;
    }
}

TEST(GeneralTriplets, RepeatedTripletsCountTwice)
{
    auto x = make_matrix(1, 3, {0, 1, 0.5}), m = make_scalar(1);
    auto once = make_matrix(3, 1, {1, 2, 3}), twice = make_matrix(3, 2, {1, 2, 3, 1, 2, 3});
    const general_result a = derivloss(x.get(), once.get(), m.get());
    const general_result b = derivloss(x.get(), twice.get(), m.get());
    EXPECT_BITS_EQ(a.L, b.L);  // (2l)/2 = l exactly
    expect_same_doubles(a.G, b.G);
}

}  // namespace
