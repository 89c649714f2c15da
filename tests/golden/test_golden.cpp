// Golden outputs: every plug-in gives, on every generated case, the output digest recorded in
// the golden file. The file is never remade to pass: a difference is a bug in this build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "../float_control.h"
#include "golden_digest.h"
#include "standin.h"

// Names a plug-in parameter in test output.
void PrintTo(const golden_plugin& target, std::ostream* out)
{
    *out << target.name;
}

namespace {

const std::vector<golden_entry>& golden_file()
{
    static const std::vector<golden_entry> entries = read_golden_file(GOLDEN_FILE);
    return entries;
}

// The plug-ins under test: this build's, or those of another folder named by
// GOLDEN_PLUGIN_DIR (an unpacked release archive, say).
const char* plugin_dir()
{
    const char* dir = std::getenv("GOLDEN_PLUGIN_DIR");
    return dir && *dir ? dir : MEX_PLUGIN_DIR;
}

const plugin& built(const golden_plugin& target)
{
    return golden_plugin_file(plugin_dir(), MEX_EXTENSION, target.name);
}

// The golden entries of one plug-in, in case order.
std::vector<golden_entry> entries_of(const std::string& name)
{
    std::vector<golden_entry> mine;
    for (const auto& e : golden_file())
        if (e.plugin == name) mine.push_back(e);
    return mine;
}

// Compares every case of a plug-in with the golden file and names the first difference.
void expect_matches_golden(const golden_plugin& target, const call_wrapper& around_call = {})
{
    const std::vector<golden_entry> expected = entries_of(target.name);
    if (expected.empty())
        GTEST_SKIP() << target.name << " has no lines in " << GOLDEN_FILE
                     << ": make_golden adds them (CONTRIBUTING.md)";
    ASSERT_EQ(static_cast<size_t>(GOLDEN_CASES_PER_PLUGIN), expected.size())
        << target.name << " entries in " << GOLDEN_FILE;
    int differing = 0, first = -1;
    for (int i = 0; i < GOLDEN_CASES_PER_PLUGIN; ++i) {
        ASSERT_EQ(i, expected[i].index) << target.name << ": golden entries out of order";
        const golden_entry actual = run_golden_case(built(target), target, i, around_call);
        ASSERT_EQ(expected[i].inputs, actual.inputs)
            << target.name << " case " << i << ": the generated inputs are not those the golden file was made from ("
            << make_golden_case(target, i).description << ")";
        if (actual.outputs == expected[i].outputs) continue;
        if (first < 0) first = i;
        ++differing;
    }
    if (first < 0) return;
    const golden_case c = make_golden_case(target, first);
    ADD_FAILURE() << target.name << ": " << differing << " of " << GOLDEN_CASES_PER_PLUGIN
                  << " cases differ from the golden file; the first is case " << first << " (" << c.description
                  << "), which now returns:" << describe_outputs(call_golden_case(built(target), c, around_call));
}

class GoldenOutputs : public ::testing::TestWithParam<golden_plugin> {};

TEST_P(GoldenOutputs, MatchTheGoldenFile)
{
    expect_matches_golden(GetParam());
}

INSTANTIATE_TEST_SUITE_P(AllPlugins, GoldenOutputs, ::testing::ValuesIn(GOLDEN_PLUGINS),
                         [](const auto& info) { return std::string(info.param.name); });

#if defined(HAVE_FLOAT_CONTROL)
// A caller's floating-point mode must change no bit, and the caller must find its own mode
// again after every call: each rounding direction, together with every other mode this
// processor keeps (x86: flush-to-zero and denormals-are-zero; AArch64: flush-to-zero, the
// default-NaN mode, and FEAT_AFP's controls where it has them). tests/test_float_mode.cpp shows
// which of them change results here when nothing guards against them. Only the control bits
// are compared: status flags raised by the call are the caller's to see.
class GoldenOutputsUnderCallerMode : public ::testing::TestWithParam<golden_plugin> {};

// The other modes this processor keeps, set in the caller's control register.
uint64_t with_other_modes(uint64_t control)
{
    for (const caller_float_mode& m : caller_float_modes())
        if (m.field != FLOAT_ROUNDING_FIELD && mode_is_kept(m)) control = m.applied_to(control);
#if defined(__aarch64__)
    if (control_keeps(FPCR_AFP_HANDLING, FPCR_AFP_HANDLING)) control |= FPCR_AFP_HANDLING;
#endif
    return control;
}

TEST_P(GoldenOutputsUnderCallerMode, MatchTheGoldenFileAndKeepTheCallersMode)
{
    const uint64_t original = read_float_control();
    for (const caller_float_mode& rounding : caller_float_modes()) {
        if (rounding.field != FLOAT_ROUNDING_FIELD) continue;
        // Without an effect on the arithmetic the test would pass whatever the guard did.
        if (!mode_is_kept(rounding) || bits(probe_under(rounding)) == rounding.defined_bits)
            GTEST_SKIP() << rounding.name << " is not honoured here";
        const uint64_t caller = with_other_modes(rounding.applied_to(original));
        int changed = 0;
        expect_matches_golden(GetParam(), [&](const std::function<void()>& call) {
            write_float_control(caller);
            call();
            const uint64_t after = read_float_control();
            write_float_control(original);
            if ((after & FLOAT_CONTROL_BITS) != (caller & FLOAT_CONTROL_BITS)) ++changed;
        });
        std::ostringstream control;
        control << std::hex << caller;
        EXPECT_EQ(0, changed) << GetParam().name << ": calls that left the caller another mode, control register 0x"
                              << control.str();
    }
    EXPECT_EQ(original, read_float_control());
}

INSTANTIATE_TEST_SUITE_P(AllPlugins, GoldenOutputsUnderCallerMode, ::testing::ValuesIn(GOLDEN_PLUGINS),
                         [](const auto& info) { return std::string(info.param.name); });
#endif

// The file holds every case of each plug-in it names, in the registry's order; a plug-in it
// does not name is skipped above, where the test output shows it.
TEST(GoldenFile, HoldsWholePluginsInRegistryOrder)
{
    ASSERT_EQ(0u, golden_file().size() % GOLDEN_CASES_PER_PLUGIN);
    size_t next = 0;  // GOLDEN_PLUGINS from here on may follow
    for (size_t i = 0; i < golden_file().size(); ++i) {
        if (i % GOLDEN_CASES_PER_PLUGIN == 0) {
            while (next < GOLDEN_PLUGINS.size() && golden_file()[i].plugin != GOLDEN_PLUGINS[next].name) ++next;
            ASSERT_LT(next, GOLDEN_PLUGINS.size()) << "line " << i << ": " << golden_file()[i].plugin
                                                   << " is not a public plug-in of the registry, or out of its order";
        }
        EXPECT_EQ(GOLDEN_PLUGINS[next].name, golden_file()[i].plugin) << "line " << i;
        EXPECT_EQ(static_cast<int>(i % GOLDEN_CASES_PER_PLUGIN), golden_file()[i].index) << "line " << i;
        if (i % GOLDEN_CASES_PER_PLUGIN == GOLDEN_CASES_PER_PLUGIN - 1) ++next;
    }
}

// The golden cases never fail, so this shows that the host's error still travels from
// mexErrMsgTxt through the plug-in's frames to the caller in this build (on Windows it crosses
// three modules), leaving no array behind.
TEST(GoldenHost, ErrorsRaisedInTheHostReachTheCaller)
{
    for (const auto& target : GOLDEN_PLUGINS) {
        const std::string name = target.name, family = target.family;
        const char* expected = family == "euclidean"   ? "Exactly Two input arguments required."
                               : family == "selection" ? "Two input arguments required."
                                                       : "Exactly three input arguments required.";
        const size_t live = standin::live_arrays();
        const call_result r = built(target).call(1, {});
        EXPECT_EQ(expected, r.error.value_or("<no error>")) << name;
        EXPECT_TRUE(r.outputs.empty()) << name;
        EXPECT_EQ(live, standin::live_arrays()) << name;
    }
}

// The digest must see what the bitwise tests see: the sign of a zero and the last bit of a
// value, but not which NaN.
TEST(GoldenDigest, SeesSignedZerosAndLastBitsButNotNanPayloads)
{
    const auto digest_of = [](uint64_t element_bits) {
        call_result r;
        r.outputs.emplace_back(standin::create_array(mx_class::double_, 1, 1));
        std::memcpy(standin::data(r.outputs[0].get()), &element_bits, sizeof element_bits);
        return output_digest(r);
    };
    EXPECT_NE(digest_of(0x0000000000000000ull), digest_of(0x8000000000000000ull));
    EXPECT_NE(digest_of(0x3FF0000000000000ull), digest_of(0x3FF0000000000001ull));
    EXPECT_EQ(digest_of(0x7FF8000000000000ull), digest_of(0xFFF8000000000000ull));
    EXPECT_EQ(digest_of(0x7FF8000000000000ull), digest_of(0x7FF0000000000001ull));
}

}  // namespace
