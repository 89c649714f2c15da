// Golden outputs: every plug-in gives, on every generated case, the output digest recorded in
// the golden file. The file is never remade to pass: a difference is a bug in this build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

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
    ASSERT_EQ(static_cast<size_t>(GOLDEN_CASES_PER_PLUGIN), expected.size()) << target.name << " entries in " << GOLDEN_FILE;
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

#if defined(__SSE2__)
// A caller's floating-point mode (flush-to-zero, denormals-are-zero, another rounding) must
// change no bit, and the caller must find its own mode again after every call. Only the
// control bits are compared: status flags raised by the call are the caller's to see.
class GoldenOutputsUnderCallerMode : public ::testing::TestWithParam<golden_plugin> {};

TEST_P(GoldenOutputsUnderCallerMode, MatchTheGoldenFileAndKeepTheCallersMode)
{
    const uint32_t FTZ = 0x8000, DAZ = 0x0040, CONTROL_BITS = 0xFFC0;
    const uint32_t rounding[] = {0x2000 /* down */, 0x4000 /* up */, 0x6000 /* toward zero */};
    const uint32_t original = _mm_getcsr();
    for (uint32_t rc : rounding) {
        const uint32_t caller = (original & ~0x6000u) | rc | FTZ | DAZ;
        _mm_setcsr(caller);
        const uint32_t kept = _mm_getcsr();
        _mm_setcsr(original);
        // valgrind, for one, runs SSE code in round-to-nearest whatever MXCSR says.
        if ((kept & CONTROL_BITS) != (caller & CONTROL_BITS)) GTEST_SKIP() << "MXCSR modes are not kept here";
        int changed = 0;
        expect_matches_golden(GetParam(), [&](const std::function<void()>& call) {
            _mm_setcsr(caller);
            call();
            const uint32_t after = _mm_getcsr();
            _mm_setcsr(original);
            if ((after & CONTROL_BITS) != (caller & CONTROL_BITS)) ++changed;
        });
        EXPECT_EQ(0, changed) << GetParam().name << ": calls that left the caller another mode, MXCSR "
                              << std::hex << caller;
    }
    EXPECT_EQ(original, _mm_getcsr());
}

INSTANTIATE_TEST_SUITE_P(AllPlugins, GoldenOutputsUnderCallerMode, ::testing::ValuesIn(GOLDEN_PLUGINS),
                         [](const auto& info) { return std::string(info.param.name); });
#endif

TEST(GoldenFile, HoldsExactlyTheCasesOfTheNinePlugins)
{
    ASSERT_EQ(GOLDEN_PLUGINS.size() * GOLDEN_CASES_PER_PLUGIN, golden_file().size());
    for (size_t i = 0; i < golden_file().size(); ++i) {
        EXPECT_EQ(GOLDEN_PLUGINS[i / GOLDEN_CASES_PER_PLUGIN].name, golden_file()[i].plugin) << "line " << i;
        EXPECT_EQ(static_cast<int>(i % GOLDEN_CASES_PER_PLUGIN), golden_file()[i].index) << "line " << i;
    }
}

// The golden cases never fail, so this shows that the host's error still travels from
// mexErrMsgTxt through the plug-in's frames to the caller in this build (on Windows it crosses
// three modules), leaving no array behind.
TEST(GoldenHost, ErrorsRaisedInTheHostReachTheCaller)
{
    for (const auto& target : GOLDEN_PLUGINS) {
        const std::string name = target.name;
        const char* expected = name.rfind("euclid", 0) == 0 ? "Exactly Two input arguments required."
                               : name == "colsmallest"       ? "Two input arguments required."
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
