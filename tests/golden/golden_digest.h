// Digests of golden-test calls (FNV-1a over shapes, output bits and error text) and the golden
// file that records them, one line per case: plug-in, case number, input digest, output digest.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "golden_inputs.h"
#include "loader.h"

// 64-bit FNV-1a over values fed as little-endian bytes, so every platform forms the same digest.
class fnv1a64 {
public:
    void add(uint64_t value);
    void add(const std::string& text);
    uint64_t value() const { return hash_; }

private:
    uint64_t hash_ = 0xCBF29CE484222325ull;
};

// Class, shape and every element; any NaN counts as the same value, as in the bitwise tests.
void add_array(fnv1a64& h, const mxArray* a);

uint64_t input_digest(const golden_case& c);
uint64_t output_digest(const call_result& r);

struct golden_entry {
    std::string plugin;
    int index;
    uint64_t inputs;
    uint64_t outputs;
};

// Loads a built plug-in: dir/NAME + extension.
const plugin& golden_plugin_file(const std::string& dir, const std::string& extension, const std::string& name);

// Makes the call itself when given: it receives a function that performs the call, so a test
// can change and check the caller's state (the floating-point environment) around it.
using call_wrapper = std::function<void(const std::function<void()>&)>;

call_result call_golden_case(const plugin& p, const golden_case& c, const call_wrapper& around_call = {});

// Runs case `index` of the plug-in and digests it.
golden_entry run_golden_case(const plugin& p, const golden_plugin& target, int index,
                             const call_wrapper& around_call = {});

std::string format_golden_entry(const golden_entry& e);
// Every entry of the file; comment lines (#) and blank lines are skipped. Throws on a bad line.
std::vector<golden_entry> read_golden_file(const std::string& path);
void write_golden_file(std::ostream& out, const std::vector<golden_entry>& entries);

// A readable account of a call's outputs (shapes, leading values as bit patterns).
std::string describe_outputs(const call_result& r);
