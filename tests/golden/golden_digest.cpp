// Digests, golden-file reading and writing, and the run of one golden case.
#include "golden_digest.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "../bit_view.h"
#include "standin.h"

// Reduces a plug-in call to two 64-bit digests, one of its inputs and one of its outputs or error
// text, and stores them as lines of text. run_golden_case drives the path: it makes the case,
// digests the inputs, makes the call and digests the result into an entry, which the format, write
// and read functions carry to and from the file. The order and width of everything fed to the hash
// are part of the file's format, so changing either changes the recorded digests. Loaded plug-ins
// are shared through one cache that lasts until the program exits.
void fnv1a64::add(uint64_t value)
{
    // Shifting takes the low byte first whatever the host's byte order: 0x0102 feeds 02, 01, then
    // six zero bytes.
    for (int byte = 0; byte < 8; ++byte) hash_ = (hash_ ^ ((value >> (8 * byte)) & 0xFFu)) * 0x100000001B3ull;
}

void fnv1a64::add(const std::string& text)
{
    // The length goes first so that adjacent strings cannot run together: "ab", "c" and "a", "bc"
    // feed different bytes.
    add(text.size());
    for (unsigned char ch : text) hash_ = (hash_ ^ ch) * 0x100000001B3ull;
}

namespace {

const uint64_t CANONICAL_NAN = 0x7FF8000000000000ull;

uint64_t element_bits(double x)
{
    // NaN signs and payloads may differ between platforms, so they are folded into one pattern; -0
    // and +0 stay distinct.
    return std::isnan(x) ? CANONICAL_NAN : bits(x);
}

std::string hex(uint64_t v)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

}  // namespace

void add_array(fnv1a64& h, const mxArray* a)
{
    h.add(static_cast<uint64_t>(standin::class_of(a)));
    h.add(standin::rows(a));
    h.add(standin::columns(a));
    // Arrays of other classes count by class and shape alone, as the loop below reads doubles.
    if (standin::class_of(a) != mx_class::double_) return;
    const double* p = static_cast<const double*>(standin::data(a));
    const size_t count = standin::rows(a) * standin::columns(a);
    for (size_t i = 0; i < count; ++i) h.add(element_bits(p[i]));
}

uint64_t input_digest(const golden_case& c)
{
    fnv1a64 h;
    h.add(static_cast<uint64_t>(c.nlhs));
    h.add(c.inputs.size());
    for (const auto& a : c.inputs) add_array(h, a.get());
    return h.value();
}

uint64_t output_digest(const call_result& r)
{
    fnv1a64 h;
    if (r.error) {
        h.add(std::string("error"));
        h.add(*r.error);
        return h.value();
    }
    h.add(r.outputs.size());
    for (const auto& a : r.outputs) {
        // The flag marks empty slots, so an array followed by an empty slot differs from the
        // reverse.
        h.add(a ? 1u : 0u);
        if (a) add_array(h, a.get());
    }
    return h.value();
}

const plugin& golden_plugin_file(const std::string& dir, const std::string& extension, const std::string& name)
{
    static std::map<std::string, std::unique_ptr<plugin>> loaded;
    const std::string path = dir + "/" + name + extension;
    // The lookup inserts a null entry first; if loading throws, it stays null and the next call
    // tries again.
    auto& p = loaded[path];
    if (!p) p = std::make_unique<plugin>(path);
    return *p;
}

call_result call_golden_case(const plugin& p, const golden_case& c, const call_wrapper& around_call)
{
    std::vector<const mxArray*> inputs;
    for (const auto& a : c.inputs) inputs.push_back(a.get());
    call_result r;
    // The result is captured by reference, so a wrapper must run this function before it returns,
    // or r stays default-constructed.
    const auto call = [&] { r = p.call(c.nlhs, inputs); };
    if (around_call) around_call(call);
    else call();
    return r;
}

golden_entry run_golden_case(const plugin& p, const golden_plugin& target, int index, const call_wrapper& around_call)
{
    const golden_case c = make_golden_case(target, index);
    // Braced initializers are evaluated left to right, so the inputs are digested before the
    // plug-in runs.
    return {target.name, index, input_digest(c), output_digest(call_golden_case(p, c, around_call))};
}

std::string format_golden_entry(const golden_entry& e)
{
    return e.plugin + " " + std::to_string(e.index) + " " + hex(e.inputs) + " " + hex(e.outputs);
}

std::vector<golden_entry> read_golden_file(const std::string& path)
{
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read the golden file " + path);
    std::vector<golden_entry> entries;
    std::string line;
    // Skipped lines are counted too, so the error names the true line of the file.
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        golden_entry e;
        std::string inputs, outputs;
        if (!(fields >> e.plugin >> e.index >> inputs >> outputs))
            throw std::runtime_error(path + ":" + std::to_string(number) + ": malformed line");
        e.inputs = std::stoull(inputs, nullptr, 16);
        e.outputs = std::stoull(outputs, nullptr, 16);
        entries.push_back(e);
    }
    return entries;
}

void write_golden_file(std::ostream& out, const std::vector<golden_entry>& entries)
{
    out << "# Golden outputs of the nine plug-ins on the generated inputs of tests/golden/golden_inputs.cpp.\n"
           "# plug-in, case, FNV-1a digest of the inputs, FNV-1a digest of the outputs.\n"
           "# Made once from the reference kernels; a difference is a bug, never a reason to remake it.\n";
    for (const auto& e : entries) out << format_golden_entry(e) << "\n";
}

std::string describe_outputs(const call_result& r)
{
    if (r.error) return "error \"" + *r.error + "\"";
    std::string text;
    for (size_t slot = 0; slot < r.outputs.size(); ++slot) {
        const mxArray* a = r.outputs[slot].get();
        text += "\n  slot " + std::to_string(slot) + ": ";
        if (a == nullptr) {
            text += "empty";
            continue;
        }
        text += std::to_string(standin::rows(a)) + "x" + std::to_string(standin::columns(a));
        const double* p = static_cast<const double*>(standin::data(a));
        const size_t count = standin::rows(a) * standin::columns(a);
        for (size_t i = 0; i < count && i < 6; ++i) text += " " + hex(element_bits(p[i]));
        if (count > 6) text += " ...";
    }
    return text;
}
