// The gateway as a host sees it: the three checks in order, their messages, and the
// output-slot rule, for every plug-in.
#include "host_fixture.h"
#include "registered_plugins.h"

namespace {

struct signature_row {
    std::string name;
    std::string family;
    int inputs;
    int max_outputs;
    const char* count_message;
};

// The input-count message of each family's plug-ins.
const char* input_count_message(const std::string& family)
{
    if (family == "euclidean") return "Exactly Two input arguments required.";
    if (family == "selection") return "Two input arguments required.";
    return "Exactly three input arguments required.";
}

// Every public plug-in of the registry with its counts there and the message it must raise.
std::vector<signature_row> signatures()
{
    std::vector<signature_row> rows;
    for (const registered_plugin& p : registered_plugins())
        rows.push_back({p.name, p.family, p.inputs, p.max_outputs, input_count_message(p.family)});
    return rows;
}

// Names the plug-in and its signature in test output, instead of a dump of the struct's bytes.
void PrintTo(const signature_row& row, std::ostream* out)
{
    *out << row.name << " (" << row.inputs << " inputs, nlhs up to " << row.max_outputs << ")";
}

class Gateway : public ::testing::TestWithParam<signature_row> {};

// Valid inputs for every plug-in: one point, d = 1, a block table of 30 columns naming point 1,
// M = (1); a selection gets A = (1) and k = 1.
std::vector<host_array> valid_inputs(const signature_row& row)
{
    std::vector<host_array> in;
    if (row.family == "selection") {
        in.push_back(make_scalar(1.0));
        in.push_back(make_scalar(1.0));
        return in;
    }
    in.push_back(make_scalar(0.0));
    in.push_back(make_matrix(3, 30, std::vector<double>(90, 1.0)));
    if (row.inputs == 3) in.push_back(make_scalar(1.0));
    return in;
}

std::vector<const mxArray*> handles(const std::vector<host_array>& arrays, size_t count)
{
    std::vector<const mxArray*> h;
    for (size_t i = 0; i < count; ++i) h.push_back(i < arrays.size() ? arrays[i].get() : arrays[0].get());
    return h;
}

TEST_P(Gateway, WrongInputCountIsReportedFirst)
{
    const signature_row row = GetParam();
    const auto in = valid_inputs(row);
    for (int nrhs : {0, row.inputs - 1, row.inputs + 1}) {
        // Also with too many outputs and a non-double input 1: the count message wins.
        EXPECT_EQ(row.count_message, call_error(row.name, 5, handles(in, nrhs))) << "nrhs " << nrhs;
    }
}

TEST_P(Gateway, TooManyOutputsComesBeforeTheClassCheck)
{
    const signature_row row = GetParam();
    auto in = valid_inputs(row);
    in[0].reset(standin::create_array(mx_class::int32, 1, 1));
    EXPECT_EQ("Too many output arguments.", call_error(row.name, row.max_outputs + 1, handles(in, row.inputs)));
    EXPECT_EQ("Input array must be of type double.", call_error(row.name, row.max_outputs, handles(in, row.inputs)));
}

TEST_P(Gateway, EveryAcceptedOutputCountFillsExactlyItsSlots)
{
    const signature_row row = GetParam();
    const auto in = valid_inputs(row);
    for (int nlhs = 0; nlhs <= row.max_outputs; ++nlhs) {
        call_result r = call_ok(row.name, nlhs, handles(in, row.inputs));
        ASSERT_EQ(static_cast<size_t>(nlhs > 1 ? nlhs : 1), r.outputs.size());
        for (const auto& out : r.outputs) EXPECT_NE(nullptr, out.get()) << row.name << " nlhs " << nlhs;
    }
}

INSTANTIATE_TEST_SUITE_P(AllPlugins, Gateway, ::testing::ValuesIn(signatures()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
