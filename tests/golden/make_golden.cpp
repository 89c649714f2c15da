// Writes the golden file to standard output from the built plug-ins: used once, on the
// reference kernels. The golden test never calls it.
#include <iostream>

#include "golden_digest.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: make_golden PLUGIN_DIR EXTENSION > digests.txt\n";
        return 2;
    }
    std::vector<golden_entry> entries;
    for (const auto& target : GOLDEN_PLUGINS) {
        const plugin& p = golden_plugin_file(argv[1], argv[2], target.name);
        for (int i = 0; i < GOLDEN_CASES_PER_PLUGIN; ++i) entries.push_back(run_golden_case(p, target, i));
    }
    write_golden_file(std::cout, entries);
    return 0;
}
