// The public plug-ins of the registry (gateway/registry.def) as a table for the tests, in row
// order: the tests take their lists of plug-ins from here and keep their expected messages.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

struct registered_plugin {
    const char* name;
    const char* family;  // general, block, euclidean or selection
    int inputs;
    int max_outputs;
};

inline const std::vector<registered_plugin>& registered_plugins()
{
#define PLUGIN_FAMILY(family, contents_heading, index_heading)
#define PUBLIC_PLUGIN(name, family, inputs, outputs, input_count_message, summary) {#name, #family, inputs, outputs},
#define PRIVATE_PLUGIN(name, family, inputs, outputs, summary)
    static const std::vector<registered_plugin> rows = {
#include "registry.def"
    };
#undef PLUGIN_FAMILY
#undef PUBLIC_PLUGIN
#undef PRIVATE_PLUGIN
    return rows;
}

// The names of the public plug-ins of these families, in row order.
inline std::vector<std::string> plugins_of(std::initializer_list<std::string> families)
{
    std::vector<std::string> names;
    for (const registered_plugin& p : registered_plugins())
        for (const std::string& family : families)
            if (family == p.family) names.push_back(p.name);
    return names;
}

inline const registered_plugin& registered(const std::string& name)
{
    for (const registered_plugin& p : registered_plugins())
        if (name == p.name) return p;
    throw std::invalid_argument("not a public plug-in of the registry: " + name);
}
