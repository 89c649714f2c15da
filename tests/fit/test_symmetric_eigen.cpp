// The symmetric eigensolver and the projection onto the positive semidefinite matrices: the
// decomposition reconstructs S with orthonormal vectors, exact results where the method fixes
// them (diagonal input, powers of two, the symmetric part, the projection's sum), and the same
// bits on any number of threads; and the pause points between sweeps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bit_view.h"
#include "pause_fixture.h"
#include "symmetric_eigen.h"
#include "runtime/worker_team.h"

namespace {

using matrix = std::vector<double>;  // column-major, d x d

double& at(matrix& A, int32_t d, int32_t i, int32_t j)
{
    return A[i + static_cast<size_t>(j) * d];
}
double at(const matrix& A, int32_t d, int32_t i, int32_t j)
{
    return A[i + static_cast<size_t>(j) * d];
}

matrix random_matrix(int32_t d, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> normal;
    matrix A(static_cast<size_t>(d) * d);
    for (double& a : A) a = normal(rng);
    return A;
}

matrix symmetric_part(const matrix& A, int32_t d)
{
    matrix S(A.size());
    for (int32_t j = 0; j < d; ++j)
        for (int32_t i = 0; i < d; ++i) at(S, d, i, j) = (at(A, d, i, j) + at(A, d, j, i)) * 0.5;
    return S;
}

// Q diag(values) Q' for a random orthogonal Q (Gram-Schmidt, twice, of a random matrix).
matrix with_eigenvalues(const std::vector<double>& values, uint64_t seed)
{
    const int32_t d = static_cast<int32_t>(values.size());
    matrix Q = random_matrix(d, seed);
    for (int32_t k = 0; k < d; ++k)
        for (int pass = 0; pass < 2; ++pass) {
            for (int32_t l = 0; l < k; ++l) {
                double dot = 0.0;
                for (int32_t i = 0; i < d; ++i) dot += at(Q, d, i, l) * at(Q, d, i, k);
                for (int32_t i = 0; i < d; ++i) at(Q, d, i, k) -= dot * at(Q, d, i, l);
            }
            double norm = 0.0;
            for (int32_t i = 0; i < d; ++i) norm += at(Q, d, i, k) * at(Q, d, i, k);
            for (int32_t i = 0; i < d; ++i) at(Q, d, i, k) /= std::sqrt(norm);
        }
    matrix S(Q.size(), 0.0);
    for (int32_t j = 0; j < d; ++j)
        for (int32_t i = 0; i < d; ++i)
            for (int32_t k = 0; k < d; ++k) at(S, d, i, j) += at(Q, d, i, k) * values[k] * at(Q, d, j, k);
    return symmetric_part(S, d);
}

double frobenius(const matrix& A)
{
    double sum = 0.0;
    for (double a : A) sum += a * a;
    return std::sqrt(sum);
}

// What rounding may leave of a d x d result of norm `norm`, with room for the sweeps' rotations.
double rounding_tolerance(int32_t d, double norm)
{
    return 32.0 * d * 0x1p-52 * norm;
}

struct decomposition {
    std::vector<double> values;
    matrix V;
};

decomposition decompose(const matrix& A, int32_t d)
{
    decomposition r{std::vector<double>(d), matrix(A.size())};
    EXPECT_EQ(fit_status::done, symmetric_eigen(A.data(), d, r.values.data(), r.V.data()));
    return r;
}

matrix projected(const matrix& A, int32_t d)
{
    matrix P(A.size());
    EXPECT_EQ(fit_status::done, project_psd(A.data(), d, P.data()));
    return P;
}

struct decomposition_case {
    std::string name;
    int32_t d;
    matrix A;
    std::vector<double> values;  // ascending, when known
};

std::vector<decomposition_case> decomposition_cases()
{
    std::vector<double> v(9);
    std::mt19937_64 rng(5);
    std::normal_distribution<double> normal;
    double length2 = 0.0;
    for (double& x : v) x = normal(rng), length2 += x * x;
    matrix outer(81);
    for (int32_t j = 0; j < 9; ++j)
        for (int32_t i = 0; i < 9; ++i) at(outer, 9, i, j) = v[i] * v[j];
    matrix diagonal(36, 0.0);
    const double diagonal_values[] = {3, -1, 5, 0.5, 3, -4};
    for (int32_t i = 0; i < 6; ++i) at(diagonal, 6, i, i) = diagonal_values[i];
    return {
        {"d = 1", 1, {-2.5}, {-2.5}},
        {"diagonal", 6, diagonal, {-4, -1, 0.5, 3, 3, 5}},
        {"zero", 5, matrix(25, 0.0), {0, 0, 0, 0, 0}},
        {"repeated eigenvalues", 8, with_eigenvalues({2, -3, 1, 2, 1, 1, -3, 2}, 1), {-3, -3, 1, 1, 1, 2, 2, 2}},
        {"rank 1", 9, outer, {0, 0, 0, 0, 0, 0, 0, 0, length2}},
        {"random non-symmetric d = 7", 7, random_matrix(7, 7), {}},
        {"random d = 64", 64, symmetric_part(random_matrix(64, 64), 64), {}},
        {"random non-symmetric d = 200", 200, random_matrix(200, 200), {}},
    };
}

// S = V diag(e) V' and V'V = I up to rounding, the eigenvalues ascending and, where known,
// the known ones up to rounding.
TEST(SymmetricEigen, ReconstructsWithOrthonormalVectors)
{
    for (const decomposition_case& c : decomposition_cases()) {
        SCOPED_TRACE(c.name);
        const int32_t d = c.d;
        const decomposition r = decompose(c.A, d);
        const matrix S = symmetric_part(c.A, d);
        matrix residual = S, gram(S.size());
        for (int32_t j = 0; j < d; ++j)
            for (int32_t i = 0; i < d; ++i)
                for (int32_t k = 0; k < d; ++k) {
                    at(residual, d, i, j) -= at(r.V, d, i, k) * r.values[k] * at(r.V, d, j, k);
                    at(gram, d, i, j) += at(r.V, d, k, i) * at(r.V, d, k, j);
                }
        for (int32_t i = 0; i < d; ++i) at(gram, d, i, i) -= 1.0;
        const double tolerance = rounding_tolerance(d, frobenius(S));
        EXPECT_LE(frobenius(residual), tolerance);
        EXPECT_LE(frobenius(gram), rounding_tolerance(d, 1.0));
        for (int32_t k = 1; k < d; ++k) EXPECT_LE(r.values[k - 1], r.values[k]) << "eigenvalue " << k;
        for (size_t k = 0; k < c.values.size(); ++k)
            EXPECT_NEAR(c.values[k], r.values[k], tolerance) << "eigenvalue " << k;
    }
}

// A diagonal matrix takes no rotation: its diagonal sorted, and V the permutation that sorts it.
TEST(SymmetricEigen, DiagonalInputIsSortedExactly)
{
    const std::vector<double> diagonal = {0.5, -7.0, 0x1p-1060, 3.0, -7.0, -0.0, 1e100};
    const int32_t d = static_cast<int32_t>(diagonal.size());
    matrix A(static_cast<size_t>(d) * d, 0.0);
    for (int32_t i = 0; i < d; ++i) at(A, d, i, i) = diagonal[i];
    const decomposition r = decompose(A, d);
    const int32_t order[] = {1, 4, 5, 2, 0, 3, 6};
    matrix permutation(A.size(), 0.0);
    std::vector<double> sorted(d);
    for (int32_t k = 0; k < d; ++k) {
        sorted[k] = diagonal[order[k]];
        at(permutation, d, order[k], k) = 1.0;
    }
    EXPECT_EQ("", bit_difference(sorted, r.values));
    EXPECT_EQ("", bit_difference(permutation, r.V));
}

// Scaling S by a power of two, within range, scales the eigenvalues and leaves V's bits; the
// non-symmetric A gives the bits of its symmetric part; V may overwrite A.
TEST(SymmetricEigen, ExactRelations)
{
    const int32_t d = 11;
    const matrix A = random_matrix(d, 11);
    const matrix S = symmetric_part(A, d);
    const decomposition base = decompose(S, d);
    const decomposition of_a = decompose(A, d);
    EXPECT_EQ("", bit_difference(base.values, of_a.values));
    EXPECT_EQ("", bit_difference(base.V, of_a.V));
    for (int k : {1000, -1000, 3}) {
        SCOPED_TRACE(k);
        matrix scaled = S;
        for (double& s : scaled) s = std::ldexp(s, k);
        const decomposition r = decompose(scaled, d);
        std::vector<double> values = base.values;
        for (double& v : values) v = std::ldexp(v, k);
        EXPECT_EQ("", bit_difference(values, r.values));
        EXPECT_EQ("", bit_difference(base.V, r.V));
    }
    matrix in_place = A;
    std::vector<double> values(d);
    ASSERT_EQ(fit_status::done, symmetric_eigen(in_place.data(), d, values.data(), in_place.data()));
    EXPECT_EQ("", bit_difference(base.values, values));
    EXPECT_EQ("", bit_difference(base.V, in_place));
}

// A d whose scratch no allocation can give: nothing is read or written.
TEST(SymmetricEigen, TooLargeForScratchWritesNothing)
{
    double a = 1.0, e = 2.0, v = 3.0, p = 4.0;
    EXPECT_EQ(fit_status::no_memory, symmetric_eigen(&a, INT32_MAX, &e, &v));
    EXPECT_EQ(fit_status::no_memory, project_psd(&a, INT32_MAX, &p));
    EXPECT_EQ(1.0, a);
    EXPECT_EQ(2.0, e);
    EXPECT_EQ(3.0, v);
    EXPECT_EQ(4.0, p);
}

// Diagonal input: the negative entries become +0, the rest stay, all bits exact; and a
// negative definite matrix projects to +0 everywhere.
TEST(ProjectPsd, ZeroesTheNegativePartExactly)
{
    const std::vector<std::vector<double>> diagonals = {{-1, 2}, {3, -1, 0, -2, 5}, {-0.0}, {4}};
    for (const auto& diagonal : diagonals) {
        const int32_t d = static_cast<int32_t>(diagonal.size());
        SCOPED_TRACE(d);
        matrix A(static_cast<size_t>(d) * d, 0.0), expected(A.size(), 0.0);
        for (int32_t i = 0; i < d; ++i) {
            at(A, d, i, i) = diagonal[i];
            at(expected, d, i, i) = diagonal[i] > 0 ? diagonal[i] : 0.0;
        }
        EXPECT_EQ("", bit_difference(expected, projected(A, d)));
    }
    const matrix negative = with_eigenvalues({-1, -2, -0.5, -3, -1e-3, -4}, 4);
    EXPECT_EQ("", bit_difference(matrix(negative.size(), 0.0), projected(negative, 6)));
}

// The projection of a rotated matrix: the positive part kept, the negative gone, up to rounding;
// a positive semidefinite matrix (rank deficient) unchanged up to rounding.
TEST(ProjectPsd, KeepsThePositivePart)
{
    const struct {
        std::vector<double> values;
        uint64_t seed;
    } cases[] = {{{-2, 1, -1, 3, 0.25}, 6}, {{1, 0, 2, 0, 0, 5, 1}, 7}, {{1, 2, 3, 4}, 8}};
    for (const auto& c : cases) {
        const int32_t d = static_cast<int32_t>(c.values.size());
        SCOPED_TRACE(d);
        std::vector<double> positive = c.values;
        for (double& v : positive) v = v > 0 ? v : 0.0;
        const matrix expected = with_eigenvalues(positive, c.seed);
        const matrix S = with_eigenvalues(c.values, c.seed);
        const matrix P = projected(S, d);
        const double tolerance = rounding_tolerance(d, frobenius(S));
        for (size_t k = 0; k < P.size(); ++k) EXPECT_NEAR(expected[k], P[k], tolerance) << "entry " << k;
    }
}

// P_ij for i >= j is the sum over the positive eigenvalues in ascending order of
// (V_jk e_k) V_ik, and P_ji the same double; P may overwrite A.
TEST(ProjectPsd, IsTheDocumentedSumAndExactlySymmetric)
{
    for (int32_t d : {9, 64}) {
        SCOPED_TRACE(d);
        const matrix A = random_matrix(d, 100 + d);
        const decomposition r = decompose(A, d);
        matrix expected(A.size());
        for (int32_t j = 0; j < d; ++j)
            for (int32_t i = j; i < d; ++i) {
                double sum = 0.0;
                for (int32_t k = 0; k < d; ++k)
                    if (r.values[k] > 0) sum += (at(r.V, d, j, k) * r.values[k]) * at(r.V, d, i, k);
                at(expected, d, i, j) = at(expected, d, j, i) = sum;
            }
        EXPECT_EQ("", bit_difference(expected, projected(A, d)));
        matrix in_place = A;
        ASSERT_EQ(fit_status::done, project_psd(in_place.data(), d, in_place.data()));
        EXPECT_EQ("", bit_difference(expected, in_place));
    }
}

// The rank-r projection is the documented sum over the positive among the r largest
// eigenvalues (r >= d: project_psd's bits), and its factor L reproduces it: row i is
// sqrt(e_k) V(:, k)' for k = d - 1 - i, with zero rows for e_k <= 0.
TEST(ProjectPsdRank, IsTheSumOverTheLargestAndItsFactor)
{
    const struct {
        int32_t d, r;
        uint64_t seed;
    } cases[] = {{9, 2, 11}, {9, 9, 12}, {9, 12, 13}, {64, 5, 14}, {1, 1, 15}, {6, 1, 16}};
    for (const auto& c : cases) {
        const int32_t d = c.d;
        SCOPED_TRACE(testing::Message() << "d " << d << ", r " << c.r);
        const matrix A = random_matrix(d, c.seed);
        const decomposition e = decompose(A, d);
        const int32_t r = c.r < d ? c.r : d;
        matrix expected(A.size());
        for (int32_t j = 0; j < d; ++j)
            for (int32_t i = j; i < d; ++i) {
                double sum = 0.0;
                for (int32_t k = d - r; k < d; ++k)
                    if (e.values[k] > 0) sum += (at(e.V, d, j, k) * e.values[k]) * at(e.V, d, i, k);
                at(expected, d, i, j) = at(expected, d, j, i) = sum;
            }
        matrix P(A.size()), L(static_cast<size_t>(r) * d);
        ASSERT_EQ(fit_status::done, project_psd_rank(A.data(), d, c.r, P.data()));
        EXPECT_EQ("", bit_difference(expected, P));
        if (c.r >= d) {
            EXPECT_EQ("", bit_difference(projected(A, d), P));
        }
        ASSERT_EQ(fit_status::done, psd_factor(A.data(), d, r, L.data()));
        for (int32_t row = 0; row < r; ++row) {
            const int32_t k = d - 1 - row;
            const double root = e.values[k] > 0 ? std::sqrt(e.values[k]) : 0.0;
            for (int32_t i = 0; i < d; ++i)
                EXPECT_TRUE(same_bits(root * at(e.V, d, i, k), L[row + static_cast<size_t>(i) * r]))
                    << "L(" << row << ", " << i << ")";
        }
        const double tolerance = rounding_tolerance(d, frobenius(A));
        for (int32_t j = 0; j < d; ++j)
            for (int32_t i = 0; i < d; ++i) {
                double sum = 0.0;
                for (int32_t row = 0; row < r; ++row)
                    sum += L[row + static_cast<size_t>(i) * r] * L[row + static_cast<size_t>(j) * r];
                EXPECT_NEAR(at(P, d, i, j), sum, tolerance) << "L'L at " << i << ", " << j;
            }
    }
}

class EigenThreads : public ::testing::Test {
protected:
    void SetUp() override { unsetenv("TRIPLETMEX_NUM_THREADS"); }
    void TearDown() override
    {
        stop_worker_threads();
        unsetenv("TRIPLETMEX_NUM_THREADS");
    }
};

// Both calls on 1, 2, 3 and 7 threads, on an odd d (a padded index) with a non-symmetric A.
TEST_F(EigenThreads, SameBitsOnAnyThreadCount)
{
    const int32_t d = 131;
    const matrix A = random_matrix(d, 131);
    ASSERT_EQ(0, setenv("TRIPLETMEX_NUM_THREADS", "1", 1));
    const decomposition one = decompose(A, d);
    const matrix P_one = projected(A, d);
    for (const char* threads : {"2", "3", "7"}) {
        SCOPED_TRACE(threads);
        ASSERT_EQ(0, setenv("TRIPLETMEX_NUM_THREADS", threads, 1));
        const decomposition r = decompose(A, d);
        EXPECT_EQ(std::atoi(threads) - 1, running_worker_threads()) << "the call ran on fewer threads";
        EXPECT_EQ("", bit_difference(one.values, r.values));
        EXPECT_EQ("", bit_difference(one.V, r.V));
        EXPECT_EQ("", bit_difference(P_one, projected(A, d)));
    }
}

// Each sweep ends at a pause point: the fit abandoned at any of them, or before the call, makes
// every entry interrupted with its scratch freed, and a pause that goes on changes no bit.
TEST(SymmetricEigenPause, AnAbandonedDecompositionIsInterrupted)
{
    const int32_t d = 12;
    const matrix A = random_matrix(d, 17);
    std::vector<double> values(d);
    const struct {
        const char* name;
        fit_status (*call)(const matrix& A, int32_t d, double* out, double* values);
    } entries[] = {
        {"symmetric_eigen", [](const matrix& A, int32_t d, double* out, double* values) {
             return symmetric_eigen(A.data(), d, values, out);
         }},
        {"project_psd_rank", [](const matrix& A, int32_t d, double* out, double*) {
             return project_psd_rank(A.data(), d, d - 2, out);
         }},
        {"psd_factor", [](const matrix& A, int32_t d, double* out, double*) { return psd_factor(A.data(), d, d, out); }},
    };
    for (const auto& entry : entries) {
        matrix plain(d * d), out(d * d);
        ASSERT_EQ(fit_status::done, entry.call(A, d, plain.data(), values.data())) << entry.name;
        counting_pause going_on;
        {
            const paused_scope scope(going_on);
            EXPECT_EQ(fit_status::done, entry.call(A, d, out.data(), values.data())) << entry.name;
        }
        EXPECT_EQ("", bit_difference(plain, out)) << entry.name;
        const int32_t sweeps = going_on.calls;
        ASSERT_GE(sweeps, 3) << entry.name;
        for (int32_t abandoned_at = 0; abandoned_at <= sweeps; ++abandoned_at) {
            counting_pause pause;
            pause.go_on_for = abandoned_at > 0 ? abandoned_at - 1 : 0;
            const paused_scope scope(pause);
            if (abandoned_at == 0) {
                EXPECT_FALSE(pause_point());
            }
            EXPECT_EQ(fit_status::interrupted, entry.call(A, d, out.data(), values.data()))
                << entry.name << " at sweep " << abandoned_at;
            EXPECT_EQ(abandoned_at > 0 ? abandoned_at : 1, pause.calls) << entry.name << " at sweep " << abandoned_at;
            EXPECT_EQ(0, blocks_held()) << entry.name << " at sweep " << abandoned_at;
        }
    }
}

}  // namespace
