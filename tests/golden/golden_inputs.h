// The inputs of the golden-output test: valid calls of every public plug-in, made by an integer
// PRNG with every double built from integers or bit patterns, so that every platform and
// compiler builds exactly the same inputs. Case i of a plug-in never depends on other cases.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "loader.h"

struct golden_plugin {
    const char* name;
    const char* family;  // the registry's: the family's cases are the same for all its plug-ins
    int max_outputs;
};

// The public plug-ins of the registry in its row order, which is the golden file's. A plug-in
// new to the registry has no lines in the golden file until make_golden has added them.
extern const std::vector<golden_plugin> GOLDEN_PLUGINS;

// Cases per plug-in: fixed, since the golden file holds one line per case.
const int GOLDEN_CASES_PER_PLUGIN = 300;

struct golden_case {
    std::string description;  // shape and value classes, for naming a failing case
    int nlhs;
    std::vector<host_array> inputs;
};

// Case `index` of the plug-in; the plug-ins of a family get the same inputs.
golden_case make_golden_case(const golden_plugin& plugin, int index);
