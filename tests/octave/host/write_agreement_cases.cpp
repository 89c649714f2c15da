// Runs fixed inputs through the stand-in host's plug-ins and writes inputs and outputs to one
// file, which the Octave suite replays against the Octave builds to compare bit for bit.
//
// File layout, every number a little-endian IEEE double unless noted:
//   case   := name_length name(bytes) label_length label(bytes) nlhs input_count array*
//             output_count array*
//   array  := rows columns values(rows * columns, column-major)
// The file ends with a name_length of 0.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../../bit_view.h"
#include "../../registered_plugins.h"
#include "case_file.h"
#include "loader.h"

namespace {

struct matrix {
    size_t m, n;
    std::vector<double> v;  // column-major, m * n values
};

struct agreement_case {
    std::string function, label;
    int nlhs;
    std::vector<matrix> inputs;
};

// Deterministic values from the 64-bit Mersenne Twister, whose sequence the standard fixes.
class numbers {
public:
    explicit numbers(uint64_t seed) : gen_(seed) {}
    double uniform(double lo, double hi) { return lo + (hi - lo) * (static_cast<double>(gen_() >> 11) * 0x1p-53); }
    int index(int count) { return static_cast<int>(gen_() % static_cast<uint64_t>(count)); }
    // A stored point number in 1 ... N; now and then with a fraction that truncation drops.
    double point(int N) { return index(N) + 1 + (index(4) == 0 ? 0.9 : 0.0); }

private:
    std::mt19937_64 gen_;
};

matrix random_matrix(numbers& r, size_t m, size_t n, double lo, double hi)
{
    matrix a{m, n, std::vector<double>(m * n)};
    for (double& x : a.v) x = r.uniform(lo, hi);
    return a;
}

// d x N points around three well separated centres, so targets are near and most impostors far.
matrix clustered_points(numbers& r, size_t d, size_t N)
{
    matrix X{d, N, std::vector<double>(d * N)};
    for (size_t p = 0; p < N; ++p)
        for (size_t i = 0; i < d; ++i)
            X.v[p * d + i] = 3.0 * static_cast<double>((p % 3) * (i % 2)) + r.uniform(-0.6, 0.6);
    return X;
}

matrix general_table(numbers& r, int N, size_t K)
{
    matrix T{3, K, std::vector<double>(3 * K)};
    for (double& x : T.v) x = r.point(N);
    return T;
}

// 30 columns per point; the entries the block loops never read hold NaN.
matrix block_table(numbers& r, int N, size_t K)
{
    matrix T{3, K, std::vector<double>(3 * K, QNAN)};
    for (size_t t = 0; t < K; ++t) {
        if (t % 10 == 0) T.v[3 * t + 1] = r.point(N);
        T.v[3 * t + 2] = r.point(N);
    }
    return T;
}

matrix scalar(double x)
{
    return {1, 1, {x}};
}

void put_array(std::FILE* f, size_t m, size_t n, const double* v)
{
    put_double(f, static_cast<double>(m));
    put_double(f, static_cast<double>(n));
    for (size_t i = 0; i < m * n; ++i) put_double(f, v[i]);
}

host_array to_host(const matrix& a)
{
    host_array h(standin::create_array(mx_class::double_, a.m, a.n));
    if (!a.v.empty()) std::memcpy(standin::data(h.get()), a.v.data(), a.v.size() * sizeof(double));
    return h;
}

// Calls the case's plug-in in the stand-in host and appends the case to the file.
bool write_case(std::FILE* f, const std::string& plugin_dir, const agreement_case& c)
{
    std::vector<host_array> held;
    std::vector<const mxArray*> inputs;
    for (const matrix& a : c.inputs) {
        held.push_back(to_host(a));
        inputs.push_back(held.back().get());
    }
    const plugin p(plugin_dir + "/" + c.function + ".mexa64");
    const call_result r = p.call(c.nlhs, inputs);
    if (r.error) {
        std::fprintf(stderr, "%s (%s) raised: %s\n", c.function.c_str(), c.label.c_str(), r.error->c_str());
        return false;
    }
    put_text(f, c.function);
    put_text(f, c.label);
    put_double(f, c.nlhs);
    put_double(f, static_cast<double>(c.inputs.size()));
    for (const matrix& a : c.inputs) put_array(f, a.m, a.n, a.v.data());
    put_double(f, static_cast<double>(r.outputs.size()));
    for (const host_array& out : r.outputs) {
        if (!out) {
            std::fprintf(stderr, "%s (%s) left an output slot empty\n", c.function.c_str(), c.label.c_str());
            return false;
        }
        put_array(f, standin::rows(out.get()), standin::columns(out.get()),
                  static_cast<const double*>(standin::data(out.get())));
    }
    return true;
}

// Each input set runs through every plug-in of its family in the registry, at every output count.
void add_family(std::vector<agreement_case>& cases, const std::string& family, const std::string& label,
                const std::vector<matrix>& inputs)
{
    for (const registered_plugin& p : registered_plugins())
        if (family == p.family)
            for (int nlhs = p.max_outputs; nlhs >= 0; --nlhs) cases.push_back({p.name, label, nlhs, inputs});
}

void add_general(std::vector<agreement_case>& cases, const std::string& label, const matrix& X, const matrix& T,
                 const matrix& M)
{
    add_family(cases, "general", label, {X, T, M});
}

void add_block(std::vector<agreement_case>& cases, const std::string& label, const matrix& X, const matrix& T,
               const matrix& M)
{
    add_family(cases, "block", label, {X, T, M});
}

void add_euclid(std::vector<agreement_case>& cases, const std::string& label, const matrix& X, const matrix& T)
{
    add_family(cases, "euclidean", label, {X, T});
}

void add_selection(std::vector<agreement_case>& cases, const std::string& label, const matrix& A, const matrix& k)
{
    add_family(cases, "selection", label, {A, k});
}

std::vector<agreement_case> general_cases(numbers& r)
{
    std::vector<agreement_case> cases;
    const matrix M5 = random_matrix(r, 5, 5, -1.0, 1.0);  // not symmetric, not definite
    add_general(cases, "random", random_matrix(r, 5, 12, -1.5, 1.5), general_table(r, 12, 60), M5);

    // NaN, +Inf, -Inf and signed zeros in X and M; repeated points give zero differences.
    matrix X = random_matrix(r, 3, 8, -1.0, 1.0);
    X.v[3 * 2 + 1] = QNAN;
    X.v[3 * 3 + 0] = INF;
    X.v[3 * 4 + 2] = -INF;
    for (size_t i = 0; i < 3; ++i) X.v[3 * 5 + i] = -0.0;
    matrix M3 = random_matrix(r, 3, 3, -0.5, 1.0);
    M3.v[1] = -0.0;
    matrix T = general_table(r, 8, 48);
    for (double p : {6.0, 7.0}) T.v.insert(T.v.end(), {p, p, p, p, p, 8.0, p, 8.0, p});
    T.n += 6;
    add_general(cases, "non-finite and repeated points", X, T, M3);

    matrix M_nan = M3;
    M_nan.v[4] = QNAN;
    add_general(cases, "NaN in M", random_matrix(r, 3, 6, -1.0, 1.0), general_table(r, 6, 10), M_nan);
    // d = 1 keeps an infinite target from meeting a zero of M: v = -Inf, an infinite loss.
    add_general(cases, "infinite target, d = 1", {1, 4, {0.0, 1.0, INF, -0.0}},
                {3, 4, {1, 3, 2, 2, 4, 1, 4, 1, 3, 1, 2, 4}}, scalar(1.0));
    add_general(cases, "empty table", random_matrix(r, 4, 5, -1.0, 1.0), {3, 0, {}}, random_matrix(r, 4, 4, 0.0, 1.0));
    add_general(cases, "no rows", {0, 4, {}}, general_table(r, 4, 5), {0, 0, {}});
    return cases;
}

std::vector<agreement_case> block_cases(numbers& r)
{
    std::vector<agreement_case> cases;
    matrix A = random_matrix(r, 4, 4, -1.0, 1.0);
    matrix M{4, 4, std::vector<double>(16)};  // A'A plus a non-symmetric part
    for (size_t i = 0; i < 4; ++i)
        for (size_t j = 0; j < 4; ++j) {
            double s = 0.0;
            for (size_t k = 0; k < 4; ++k) s += A.v[k + 4 * i] * A.v[k + 4 * j];
            M.v[i + 4 * j] = s + (i < j ? 0.25 : 0.0);
        }
    add_block(cases, "random", clustered_points(r, 4, 7), block_table(r, 7, 210), M);

    matrix X = clustered_points(r, 4, 6);
    X.v[4 * 1 + 3] = QNAN;
    X.v[4 * 2 + 0] = INF;
    X.v[4 * 3 + 1] = -INF;
    X.v[4 * 4 + 2] = -0.0;
    add_block(cases, "non-finite points, table of 60N columns", X, block_table(r, 6, 360), M);

    matrix every_column_2_3{3, 90, std::vector<double>(270, 2.0)};
    for (size_t t = 0; t < 90; ++t) every_column_2_3.v[3 * t + 2] = 3.0;
    add_block(cases, "worked example", {1, 3, {0, 1, 2}}, every_column_2_3, scalar(0.25));

    matrix targets_at_infinity = block_table(r, 3, 90);
    for (size_t t = 0; t < 90; t += 10) targets_at_infinity.v[3 * t + 1] = 3.0;
    add_block(cases, "infinite target, d = 1", {1, 3, {0.5, -0.0, -INF}}, targets_at_infinity, scalar(2.0));
    add_block(cases, "no points, no columns", {3, 0, {}}, {3, 0, {}}, random_matrix(r, 3, 3, 0.0, 1.0));
    add_block(cases, "no points, five columns", {3, 0, {}}, block_table(r, 1, 5), random_matrix(r, 3, 3, 0.0, 1.0));
    add_block(cases, "no rows", {0, 2, {}}, block_table(r, 2, 60), {0, 0, {}});
    return cases;
}

std::vector<agreement_case> euclid_cases(numbers& r)
{
    std::vector<agreement_case> cases;
    add_euclid(cases, "random, d = 9", clustered_points(r, 9, 10), block_table(r, 10, 300));

    // An impostor past the margin after one block with NaN behind it, points equal but for
    // rounding, infinities and signed zeros.
    matrix X{8, 6, std::vector<double>(48, 0.0)};
    const double far_then_nan[8] = {2, 0, 0, 0, QNAN, QNAN, QNAN, QNAN};
    std::memcpy(&X.v[8 * 2], far_then_nan, sizeof far_then_nan);
    for (size_t i = 0; i < 8; ++i) {
        X.v[8 * 3 + i] = i < 4 ? 0.1 : -0.0;
        X.v[8 * 4 + i] = i == 5 ? INF : 0.5;
        X.v[8 * 5 + i] = i == 7 ? -INF : 0.25;
    }
    X.v[8 * 3 + 3] = 2.0;
    add_euclid(cases, "early stop, non-finite, signed zeros", X, block_table(r, 6, 200));

    add_euclid(cases, "d = 3", random_matrix(r, 3, 5, -1.0, 1.0), block_table(r, 5, 150));
    add_euclid(cases, "no rows", {0, 3, {}}, block_table(r, 3, 90));
    add_euclid(cases, "no points, no columns", {5, 0, {}}, {3, 0, {}});
    return cases;
}

std::vector<agreement_case> selection_cases(numbers& r)
{
    std::vector<agreement_case> cases;
    matrix A{20, 6, std::vector<double>(120)};
    const double specials[] = {QNAN, INF, -INF, 0.0, -0.0};
    for (double& x : A.v) x = r.index(5) == 0 ? specials[r.index(5)] : static_cast<double>(r.index(6));
    add_selection(cases, "ties, NaN, infinities, signed zeros", A, scalar(4));
    add_selection(cases, "random values", random_matrix(r, 30, 5, -1.0, 1.0), scalar(7));
    add_selection(cases, "k above the row count", random_matrix(r, 3, 4, -1.0, 1.0), scalar(5));
    add_selection(cases, "k truncated, extra elements ignored", random_matrix(r, 6, 2, -1.0, 1.0), {1, 2, {2.7, 9.0}});
    add_selection(cases, "0 x n", {0, 3, {}}, scalar(2));
    add_selection(cases, "k x 0", {4, 0, {}}, scalar(3));
    add_selection(cases, "0 x 0", {0, 0, {}}, scalar(1));
    return cases;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PLUGIN_DIR OUTPUT_FILE\n", argv[0]);
        return 2;
    }
    numbers r(20240917);
    std::vector<agreement_case> cases;
    for (auto family : {general_cases, block_cases, euclid_cases, selection_cases}) {
        std::vector<agreement_case> more = family(r);
        cases.insert(cases.end(), more.begin(), more.end());
    }
    std::FILE* f = std::fopen(argv[2], "wb");
    if (f == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    for (const agreement_case& c : cases)
        if (!write_case(f, argv[1], c)) return 1;
    put_double(f, 0.0);
    std::fclose(f);
    std::printf("wrote %zu cases to %s\n", cases.size(), argv[2]);
    return 0;
}
