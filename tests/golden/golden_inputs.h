// The inputs of the golden-output test: valid calls of all nine plug-ins, made by an integer
// PRNG with every double built from integers or bit patterns, so that every platform and
// compiler builds exactly the same inputs. Case i of a plug-in never depends on other cases.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "loader.h"

struct golden_plugin {
    const char* name;
    int max_outputs;
};

// The nine plug-ins, in the order of the golden file.
extern const std::vector<golden_plugin> GOLDEN_PLUGINS;

// Cases per plug-in: fixed, since the golden file holds one line per case.
const int GOLDEN_CASES_PER_PLUGIN = 300;

struct golden_case {
    std::string description;  // shape and value classes, for naming a failing case
    int nlhs;
    std::vector<host_array> inputs;
};

// Case `index` of the plug-in; the three plug-ins of a family get the same inputs.
golden_case make_golden_case(const golden_plugin& plugin, int index);
