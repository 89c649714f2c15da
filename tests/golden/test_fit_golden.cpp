// Golden fits: a few small fits through the toolbox's own plug-ins, from labels (the default
// start, then the solver's iterations with refreshes and held-out points) and from a general
// table of triplets (held-out triplets), of full and of low rank, digested whole (M, the
// start, the targets, the table, every record) and compared with fit_digests.txt. Run by
// every build, target and thread count of the golden test, so a fit gives the same bits
// everywhere.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "golden_digest.h"
#include "standin.h"

struct fit_case {
    const char* name;
    int32_t d, N, classes;
    // Feature 0 constant and feature 1 of a variance whose inverse overflows: the default
    // start must weigh both 0, not make M0 Inf.
    bool degenerate_features;
    bool integers;
    int32_t rank;   // the projection's rank; 0 for none
    bool triplets;  // a fit from a general table of random triplets instead of the labels
};

// Names a case in test output.
void PrintTo(const fit_case& c, std::ostream* out)
{
    *out << c.name;
}

namespace {

const fit_case FIT_CASES[] = {
    {"two_classes_integers", 3, 24, 2, false, true, 0, false},
    {"three_classes", 5, 60, 3, false, false, 0, false},
    {"tiny_variance", 4, 40, 2, true, false, 0, false},
    {"three_classes_rank_2", 5, 60, 3, false, false, 2, false},
    {"triplets", 4, 30, 2, false, false, 0, true},
    {"triplets_rank_1", 4, 30, 2, false, false, 1, true},
};

// A platform-independent stream: the 64-bit LCG of Knuth's MMIX.
struct lcg {
    uint64_t state;
    uint32_t next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
};

host_array double_array(size_t m, size_t n, const std::vector<double>& values)
{
    host_array a(standin::create_array(mx_class::double_, m, n));
    double* p = static_cast<double*>(standin::data(a.get()));
    for (size_t i = 0; i < values.size(); ++i) p[i] = values[i];
    return a;
}

const char* plugin_dir()
{
    const char* dir = std::getenv("GOLDEN_PLUGIN_DIR");
    return dir && *dir ? dir : MEX_PLUGIN_DIR;
}

std::string hex(uint64_t v)
{
    std::ostringstream s;
    s << std::hex;
    s.width(16);
    s.fill('0');
    s << v;
    return s.str();
}

// The digest of a fit from random triplets of the points X (anchor, target and impostor
// distinct): triplet_start's outputs, then triplet_steps' (12 iterations) with the last fifth
// of the table held out, in one call and again one iteration at a time, which must agree.
std::string triplet_fit_digest(const fit_case& c, const std::vector<double>& X)
{
    lcg rng{static_cast<uint64_t>(c.N * 104729 + c.d)};
    const int32_t K = 8 * c.N, held = K / 5, fitted = K - held;
    std::vector<double> T;
    while (static_cast<int32_t>(T.size()) < 3 * K) {
        const double a = 1 + rng.next() % c.N, j = 1 + rng.next() % c.N, l = 1 + rng.next() % c.N;
        if (a != j && a != l && j != l) T.insert(T.end(), {a, j, l});
    }
    const plugin& start = golden_plugin_file(plugin_dir(), MEX_EXTENSION, "private/triplet_start");
    const plugin& steps = golden_plugin_file(plugin_dir(), MEX_EXTENSION, "private/triplet_steps");
    const host_array x = double_array(c.d, c.N, X);
    const host_array t_fit = double_array(3, fitted, {T.begin(), T.begin() + 3 * fitted});
    const host_array t_held = double_array(3, held, {T.begin() + 3 * fitted, T.end()});
    const host_array none(standin::create_array(mx_class::double_, 0, 0));
    const double rank = c.rank > 0 ? c.rank : c.d;
    const host_array rank_input = double_array(1, 1, {rank});
    const call_result s = start.call(7, {x.get(), t_fit.get(), none.get(), rank_input.get()});
    EXPECT_FALSE(s.error) << *s.error;
    if (s.error) return "";
    fnv1a64 h;
    h.add(output_digest(s));
    // inputs of triplet_steps: X, T, s, Mz, G, scalars, settings, Theld, best_Mz
    const auto run = [&](const mxArray* Mz, const mxArray* G, const mxArray* scalars, const mxArray* best,
                         double count) {
        const host_array settings = double_array(1, 5, {12, 1, 1e-3, count, rank});
        return steps.call(7, {x.get(), t_fit.get(), s.outputs[2].get(), Mz, G, scalars, settings.get(),
                              t_held.get(), best});
    };
    const call_result all = run(s.outputs[3].get(), s.outputs[4].get(), s.outputs[5].get(), s.outputs[3].get(), 12);
    EXPECT_FALSE(all.error) << *all.error;
    if (all.error) return "";
    h.add(output_digest(all));
    call_result one = run(s.outputs[3].get(), s.outputs[4].get(), s.outputs[5].get(), s.outputs[3].get(), 1);
    for (int it = 1; it < 12 && !one.error; ++it)
        one = run(one.outputs[1].get(), one.outputs[2].get(), one.outputs[3].get(), one.outputs[6].get(), 1);
    EXPECT_FALSE(one.error);
    // M, Mz, G, the scalars and the best iterate of the last single step are those of the whole run.
    for (int slot : {0, 1, 2, 3, 6}) {
        if (one.error) break;
        fnv1a64 a, b;
        add_array(a, all.outputs[slot].get());
        add_array(b, one.outputs[slot].get());
        EXPECT_EQ(a.value(), b.value()) << c.name << ": output " << slot << " differs when run one step at a time";
    }
    return hex(h.value());
}

// The digest of one fit: fit_start's outputs, then fit_steps' (12 iterations, a refresh every
// 3), in one call and again one iteration at a time, which must agree.
std::string fit_digest(const fit_case& c)
{
    lcg rng{static_cast<uint64_t>(c.d * 7919 + c.N)};
    std::vector<double> X(static_cast<size_t>(c.d) * c.N), classes(c.N);
    for (int32_t q = 0; q < c.N; ++q) {
        classes[q] = 1 + q % c.classes;
        for (int32_t i = 0; i < c.d; ++i) {
            const double noise = static_cast<double>(rng.next() % 2001) - 1000.0;
            double x = c.integers ? static_cast<double>(rng.next() % 5) : noise / 250.0;
            x += (i == static_cast<int32_t>(classes[q]) % c.d ? 1.5 : 0.0) * (i + 1);
            X[static_cast<size_t>(q) * c.d + i] = x;
        }
        if (c.degenerate_features) {
            X[static_cast<size_t>(q) * c.d] = 3.0;
            X[static_cast<size_t>(q) * c.d + 1] = 1e-170 * (q % 2);
        }
    }
    if (c.triplets) return triplet_fit_digest(c, X);
    const plugin& start = golden_plugin_file(plugin_dir(), MEX_EXTENSION, "private/fit_start");
    const plugin& steps = golden_plugin_file(plugin_dir(), MEX_EXTENSION, "private/fit_steps");
    // The last fifth of the points is held out of the fit and picks the iterate returned.
    const int32_t held = c.N / 5, fitted = c.N - held;
    const size_t split = static_cast<size_t>(fitted) * c.d;
    const host_array x = double_array(c.d, fitted, {X.begin(), X.begin() + split});
    const host_array cls = double_array(1, fitted, {classes.begin(), classes.begin() + fitted});
    const host_array x_held = double_array(c.d, held, {X.begin() + split, X.end()});
    const host_array cls_held = double_array(1, held, {classes.begin() + fitted, classes.end()});
    const host_array none(standin::create_array(mx_class::double_, 0, 0));
    const double rank = c.rank > 0 ? c.rank : c.d;
    const host_array rank_input = double_array(1, 1, {rank});
    const call_result s = start.call(9, {x.get(), cls.get(), none.get(), rank_input.get()});
    EXPECT_FALSE(s.error) << *s.error;
    if (s.error) return "";
    fnv1a64 h;
    h.add(output_digest(s));
    // inputs of fit_steps: X, classes, s, targets, T, Mz, G, scalars, settings, Xheld, classes_held, best_Mz
    const auto run = [&](const mxArray* T, const mxArray* Mz, const mxArray* G, const mxArray* scalars,
                         const mxArray* best, double count) {
        const host_array settings = double_array(1, 5, {12, 3, 1e-3, count, rank});
        return steps.call(8, {x.get(), cls.get(), s.outputs[2].get(), s.outputs[4].get(), T, Mz, G, scalars,
                              settings.get(), x_held.get(), cls_held.get(), best});
    };
    const call_result all =
        run(s.outputs[3].get(), s.outputs[5].get(), s.outputs[6].get(), s.outputs[7].get(), s.outputs[5].get(), 12);
    EXPECT_FALSE(all.error) << *all.error;
    if (all.error) return "";
    h.add(output_digest(all));
    call_result one =
        run(s.outputs[3].get(), s.outputs[5].get(), s.outputs[6].get(), s.outputs[7].get(), s.outputs[5].get(), 1);
    for (int it = 1; it < 12 && !one.error; ++it)
        one = run(one.outputs[3].get(), one.outputs[1].get(), one.outputs[2].get(), one.outputs[4].get(),
                  one.outputs[7].get(), 1);
    EXPECT_FALSE(one.error);
    // M, Mz, G, T, the scalars and the best iterate of the last single step are those of the whole run.
    for (int slot : {0, 1, 2, 3, 4, 7}) {
        if (one.error) break;
        fnv1a64 a, b;
        add_array(a, all.outputs[slot].get());
        add_array(b, one.outputs[slot].get());
        EXPECT_EQ(a.value(), b.value()) << c.name << ": output " << slot << " differs when run one step at a time";
    }
    // The start is finite: M0 holds no Inf or NaN.
    const double* M0 = static_cast<const double*>(standin::data(s.outputs[0].get()));
    for (int32_t e = 0; e < c.d * c.d; ++e) EXPECT_TRUE(M0[e] - M0[e] == 0.0) << c.name << " M0 entry " << e;
    return hex(h.value());
}

std::string golden_fit_digest(const std::string& name)
{
    std::ifstream in(FIT_GOLDEN_FILE);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string case_name, digest;
        fields >> case_name >> digest;
        if (case_name == name) return digest;
    }
    return "missing from " FIT_GOLDEN_FILE;
}

class GoldenFits : public ::testing::TestWithParam<fit_case> {};

TEST_P(GoldenFits, MatchTheGoldenFile)
{
    const fit_case& c = GetParam();
    const std::string digest = fit_digest(c);
    if (std::getenv("PRINT_FIT_DIGESTS") != nullptr) std::cout << c.name << " " << digest << "\n";
    EXPECT_EQ(golden_fit_digest(c.name), digest) << c.name;
}

INSTANTIATE_TEST_SUITE_P(SmallFits, GoldenFits, ::testing::ValuesIn(FIT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
