// The floating-point guard (float_mode.h) against each mode a caller may leave in the control
// register: that the mode changes results here when nothing guards against it (else the rest
// proves nothing on this machine, and says so), that the guard sets the defined mode and gives
// the caller's back, and that it keeps every family's bits, on one thread and on several.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bit_view.h"
#include "float_control.h"
#include "runtime/float_mode.h"
#include "loop_targets.h"
#include "triplet_core.h"

#if defined(HAVE_FLOAT_CONTROL)

void PrintTo(const caller_float_mode& m, std::ostream* out)
{
    *out << m.name;
}

namespace {

std::string hex(uint64_t v)
{
    std::ostringstream text;
    text << "0x" << std::hex << v;
    return text.str();
}

// Why the tests of a mode show nothing here, or empty when they do.
std::string why_not_honoured(const caller_float_mode& m)
{
    if (!mode_is_kept(m))
        return std::string(m.name) + ": the control register does not keep " + hex(m.value) + " in field " +
               hex(m.field) + " (no such mode on this processor or emulator)";
    if (bits(probe_under(m)) == m.defined_bits)
        return std::string(m.name) + ": kept in the control register but honoured by no arithmetic here";
    return {};
}

class CallerFloatMode : public ::testing::TestWithParam<caller_float_mode> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(DEFINED_FLOAT_CONTROL, read_float_control() & FLOAT_CONTROL_BITS)
            << "the test process starts in another mode";
    }
};

// Where honoured, exactly: a mode that gave some other result would be some other mode.
TEST_P(CallerFloatMode, ChangesTheProbeWithoutTheGuard)
{
    const caller_float_mode& m = GetParam();
    EXPECT_EQ(hex(m.defined_bits), hex(bits(m.probe()))) << "in the defined mode";
    const std::string reason = why_not_honoured(m);
    if (!reason.empty()) GTEST_SKIP() << reason;
    EXPECT_EQ(hex(m.mode_bits), hex(bits(probe_under(m))));
}

TEST_P(CallerFloatMode, GuardSetsTheDefinedModeAndGivesTheCallersBack)
{
    const caller_float_mode& m = GetParam();
    if (!mode_is_kept(m)) GTEST_SKIP() << why_not_honoured(m);
    const uint64_t original = read_float_control();
    const uint64_t caller = m.applied_to(original);
    write_float_control(caller);
    const float_mode saved = enter_defined_float_mode();
    const uint64_t inside = read_float_control();
    const double probed = m.probe();
    restore_float_mode(saved);
    const uint64_t after = read_float_control();
    write_float_control(original);

    EXPECT_EQ(hex(caller & FLOAT_CONTROL_BITS), hex(saved & FLOAT_CONTROL_BITS)) << "saved";
    EXPECT_EQ(hex(DEFINED_FLOAT_CONTROL), hex(inside & FLOAT_CONTROL_BITS)) << "inside the guard";
    EXPECT_EQ(hex(m.defined_bits), hex(bits(probed))) << "the probe inside the guard";
    EXPECT_EQ(hex(caller & FLOAT_CONTROL_BITS), hex(after & FLOAT_CONTROL_BITS)) << "after the guard";
}

// Inputs on which the modes show in the loops' outputs: gaussian data, whose sums the rounding
// direction decides; the same data scaled by 2^-530, whose squared distances, margins and
// gradient entries are subnormal; and for the selection, entries scaled into the subnormal
// range with zeros among them, which a flushed comparison takes for ties.
struct loop_fixture {
    static const int32_t d = 16, N = 9, K = TRIPLETS_PER_POINT * N;
    std::vector<double> X, tiny_X, M, T, A;

    loop_fixture()
    {
        std::mt19937_64 rng(11);
        std::normal_distribution<double> normal(0.0, 0.25);
        for (int32_t i = 0; i < d * N; ++i) X.push_back(normal(rng));
        for (double x : X) tiny_X.push_back(x * 0x1p-530);
        for (int32_t s = 0; s < d; ++s)
            for (int32_t r = 0; r < d; ++r) M.push_back((r == s ? 1.0 : 0.0) + normal(rng) / d);
        // Every entry a point number: a general table of K triplets and a block table of N points.
        for (int32_t i = 0; i < 3 * K; ++i) T.push_back(static_cast<double>(1 + rng() % N));
        for (size_t i = 0; i < X.size(); ++i) A.push_back(i % 5 == 0 ? 0.0 : X[i] * 0x1p-1040);
    }
};

// One family on one input, all its outputs in one vector: by the family function, which guards
// itself, or by the reference loop called directly, which does not.
struct family_run {
    std::string name;
    std::function<std::vector<double>(bool guarded)> outputs;
};

std::vector<double> general_outputs(const triplet_inputs& in, bool guarded)
{
    const int32_t d = in.d;
    std::vector<double> GL(d * d + 1), w(d), u(d);
    if (guarded) EXPECT_EQ(family_status::done, general_triplet_objective(in, GL.data(), &GL[d * d]));
    else general_triplet_objective_reference(in, GL.data(), &GL[d * d], w.data(), u.data());
    return GL;
}

std::vector<double> block_quad_form_outputs(const triplet_inputs& in, bool guarded)
{
    const int32_t d = in.d;
    std::vector<double> GL(d * d + 1), w(d), u(d);
    if (guarded) EXPECT_EQ(family_status::done, block_quad_form_objective(in, GL.data(), &GL[d * d]));
    else block_quad_form_objective_reference(in, GL.data(), &GL[d * d], w.data(), u.data());
    return GL;
}

std::vector<double> block_euclidean_outputs(const triplet_inputs& in, bool guarded)
{
    std::vector<double> out(1 + 2 * in.K);
    (guarded ? block_euclidean_objective : block_euclidean_objective_reference)(in, out.data(), &out[1],
                                                                                &out[1 + in.K]);
    return out;
}

std::vector<double> selection_outputs(const double* A, int32_t m, int32_t n, bool guarded)
{
    const int32_t k = 5;
    std::vector<double> BI(2 * k * n);
    (guarded ? column_k_smallest : column_k_smallest_reference)(A, m, n, k, INF, BI.data(), &BI[k * n]);
    return BI;
}

std::vector<family_run> family_runs(const loop_fixture& f)
{
    std::vector<family_run> runs;
    for (const auto* X : {&f.X, &f.tiny_X}) {
        const std::string data = X == &f.X ? " on gaussian data" : " on tiny data";
        const triplet_inputs in{X->data(), f.d, f.N, f.T.data(), f.K, f.M.data()};
        const triplet_inputs euclidean{X->data(), f.d, f.N, f.T.data(), f.K, nullptr};
        runs.push_back({"general triplets" + data, [in](bool guarded) { return general_outputs(in, guarded); }});
        runs.push_back(
            {"block quadratic form" + data, [in](bool guarded) { return block_quad_form_outputs(in, guarded); }});
        runs.push_back({"block Euclidean" + data,
                        [euclidean](bool guarded) { return block_euclidean_outputs(euclidean, guarded); }});
    }
    const double* A = f.A.data();
    runs.push_back({"column selection on subnormal data",
                    [A](bool guarded) { return selection_outputs(A, loop_fixture::d, loop_fixture::N, guarded); }});
    return runs;
}

// The outputs of a run with the caller's mode in the control register; whether the caller
// found its own mode again afterwards.
std::vector<double> outputs_under(uint64_t caller, const family_run& run, bool guarded, bool& mode_kept)
{
    const uint64_t original = read_float_control();
    write_float_control(caller);
    std::vector<double> out = run.outputs(guarded);
    mode_kept = (read_float_control() & FLOAT_CONTROL_BITS) == (caller & FLOAT_CONTROL_BITS);
    write_float_control(original);
    return out;
}

// The same bits as in the defined mode from every family function, where the same reference
// loops without the guard give others: the guard is what keeps them. On one thread and on
// three (each worker sets the mode itself: a new thread starts in its creator's).
TEST_P(CallerFloatMode, FamilyFunctionsKeepTheDefinedModesBits)
{
    const caller_float_mode& m = GetParam();
    const std::string reason = why_not_honoured(m);
    if (!reason.empty()) GTEST_SKIP() << reason;
    const uint64_t caller = m.applied_to(read_float_control());
    const loop_fixture fixture;
    const char* const saved_setting = std::getenv("TRIPLETMEX_NUM_THREADS");
    const std::string saved_threads = saved_setting != nullptr ? saved_setting : "";
    std::string changed_unguarded;
    for (const family_run& run : family_runs(fixture)) {
        const std::vector<double> defined = run.outputs(false);
        bool kept = false;
        const std::vector<double> unguarded = outputs_under(caller, run, false, kept);
        if (!bit_difference(defined, unguarded).empty()) changed_unguarded += " [" + run.name + "]";
        for (const char* threads : {"1", "3"}) {
            setenv("TRIPLETMEX_NUM_THREADS", threads, 1);
            const std::vector<double> guarded = outputs_under(caller, run, true, kept);
            EXPECT_EQ("", bit_difference(defined, guarded)) << run.name << " on " << threads << " threads";
            EXPECT_TRUE(kept) << run.name << " on " << threads << " threads: the caller's mode was not given back";
        }
    }
    if (saved_setting != nullptr) setenv("TRIPLETMEX_NUM_THREADS", saved_threads.c_str(), 1);
    else unsetenv("TRIPLETMEX_NUM_THREADS");
    if (m.shows_in_loops) EXPECT_NE("", changed_unguarded) << "no output changes without the guard";
    else EXPECT_EQ("", changed_unguarded) << "outputs changed without the guard";
    std::cout << m.name << " changes without the guard:" << (changed_unguarded.empty() ? " nothing" : changed_unguarded)
              << "\n";
}

INSTANTIATE_TEST_SUITE_P(Modes, CallerFloatMode, ::testing::ValuesIn(caller_float_modes()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

#else
TEST(CallerFloatMode, NoControlRegisterHere)
{
    GTEST_SKIP() << "no test of a caller's floating-point mode on this processor";
}
#endif
