// Holds the Octave builds to the golden file: rebuilds each call's result from what
// call_golden_cases.m wrote (layout there), digests it as the golden test does and compares
// with the golden file, naming the first differing case of every plug-in.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../bit_view.h"
#include "golden_digest.h"
#include "standin.h"

namespace {

class reader {
public:
    explicit reader(const std::string& path) : in_(path, std::ios::binary), path_(path)
    {
        if (!in_) throw std::runtime_error("cannot read " + path);
    }
    uint64_t bits()
    {
        unsigned char b[8];
        if (!in_.read(reinterpret_cast<char*>(b), 8)) throw std::runtime_error(path_ + ": ends early");
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = v << 8 | b[i];
        return v;
    }
    double number() { return from_bits(bits()); }
    size_t count() { return static_cast<size_t>(number()); }
    std::string text()
    {
        std::string s(count(), '\0');
        if (!s.empty() && !in_.read(&s[0], static_cast<std::streamsize>(s.size())))
            throw std::runtime_error(path_ + ": ends early");
        return s;
    }

private:
    std::ifstream in_;
    std::string path_;
};

const std::map<std::string, mx_class> CLASSES = {
    {"cell", mx_class::cell},      {"struct", mx_class::structure}, {"logical", mx_class::logical},
    {"char", mx_class::character}, {"double", mx_class::double_},   {"single", mx_class::single},
    {"int8", mx_class::int8},      {"uint8", mx_class::uint8},      {"int16", mx_class::int16},
    {"uint16", mx_class::uint16},  {"int32", mx_class::int32},      {"uint32", mx_class::uint32},
    {"int64", mx_class::int64},    {"uint64", mx_class::uint64},
};

// One call as Octave made it, rebuilt as the loader reports a call. `other_classes` describes
// outputs that are not real full doubles; `unlike` is set when one is of a kind no stand-in
// array can hold (sparse, complex), and such a case differs whatever its digest.
struct octave_call {
    std::string plugin;
    int index;
    call_result result;
    std::string other_classes;
    bool unlike = false;
};

host_array read_slot(reader& in, octave_call& call)
{
    const std::string cls = in.text();
    const size_t m = in.count(), n = in.count();
    const auto known = CLASSES.find(cls);
    if (cls != "double") call.other_classes += " " + cls + " " + std::to_string(m) + "x" + std::to_string(n);
    if (known == CLASSES.end()) {
        call.unlike = true;
        return host_array(standin::create_array(mx_class::double_, 0, 0));
    }
    host_array a(standin::create_array(known->second, m, n));
    if (known->second == mx_class::double_) {
        uint64_t* v = static_cast<uint64_t*>(standin::data(a.get()));
        for (size_t i = 0; i < m * n; ++i) v[i] = in.bits();
    }
    return a;
}

// False at the end of the file.
bool read_call(reader& in, octave_call& call)
{
    call.plugin = in.text();
    if (call.plugin.empty()) return false;
    call.index = static_cast<int>(in.number());
    call.result = call_result{};
    call.other_classes.clear();
    call.unlike = false;
    if (in.number() != 0.0) {
        call.result.error = in.text();
        return true;
    }
    const size_t slots = in.count();
    for (size_t s = 0; s < slots; ++s) {
        if (in.number() == 0.0) call.result.outputs.emplace_back();
        else call.result.outputs.push_back(read_slot(in, call));
    }
    return true;
}

const golden_plugin& plugin_named(const std::string& name)
{
    for (const golden_plugin& target : GOLDEN_PLUGINS)
        if (name == target.name) return target;
    throw std::runtime_error("the golden file names an unknown plug-in " + name);
}

struct plugin_tally {
    int differing = 0;
    std::string first;
};

// Compares every case; a wrong sequence of cases or generated inputs unlike the golden file's
// ends the check, since then no comparison means anything.
int check(const std::vector<golden_entry>& golden, reader& in)
{
    std::map<std::string, plugin_tally> tally;
    octave_call call;
    size_t line = 0;
    std::set<std::string> covered, skipped;
    for (const golden_entry& e : golden) covered.insert(e.plugin);
    while (read_call(in, call)) {
        // A plug-in new to the registry, which the golden file does not hold yet.
        if (!covered.count(call.plugin)) {
            if (skipped.insert(call.plugin).second)
                std::cout << "NOT checked " << call.plugin << ": no lines in the golden file\n";
            continue;
        }
        if (line >= golden.size()) throw std::runtime_error("more cases than the golden file holds");
        const golden_entry& expected = golden[line++];
        if (call.plugin != expected.plugin || call.index != expected.index)
            throw std::runtime_error("Octave's case " + call.plugin + " " + std::to_string(call.index) +
                                     " stands where the golden file has " + expected.plugin + " " +
                                     std::to_string(expected.index));
        const golden_case c = make_golden_case(plugin_named(expected.plugin), expected.index);
        if (input_digest(c) != expected.inputs)
            throw std::runtime_error(expected.plugin + " case " + std::to_string(expected.index) +
                                     ": the generated inputs are not those the golden file was made from");
        if (!call.unlike && output_digest(call.result) == expected.outputs) continue;
        plugin_tally& t = tally[expected.plugin];
        if (t.differing++ == 0)
            t.first = "case " + std::to_string(expected.index) + " (" + c.description + "), which in Octave " +
                      (call.result.error ? "raises " : "returns:") +
                      (call.other_classes.empty() ? describe_outputs(call.result) : call.other_classes);
    }
    for (const golden_plugin& target : GOLDEN_PLUGINS) {
        const auto found = tally.find(target.name);
        if (found == tally.end()) continue;
        const plugin_tally& t = found->second;
        std::cout << "FAIL " << target.name << ": " << t.differing << " of " << GOLDEN_CASES_PER_PLUGIN
                  << " cases differ from the golden file; the first is " << t.first << "\n";
    }
    if (line != golden.size())
        std::cout << "FAIL " << line << " cases from Octave, " << golden.size() << " in the golden file\n";
    if (!tally.empty() || line != golden.size()) return 1;
    std::cout << line << " cases of the Octave builds match the golden file\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " GOLDEN_FILE OCTAVE_OUTPUTS\n";
        return 2;
    }
    try {
        const std::vector<golden_entry> golden = read_golden_file(argv[1]);
        if (golden.size() % GOLDEN_CASES_PER_PLUGIN != 0)
            throw std::runtime_error(std::string(argv[1]) + " holds " + std::to_string(golden.size()) + " entries");
        reader in(argv[2]);
        return check(golden, in);
    } catch (const std::exception& e) {
        std::cout << "FAIL " << e.what() << "\n";
        return 1;
    }
}
