// Writes every golden case's inputs and output count to one file, which call_golden_cases.m
// replays against the Octave builds; check_golden_outputs digests what Octave returned.
//
// File layout, every number a little-endian IEEE double (the layout of write_agreement_cases):
//   case  := name_length name(bytes) index nlhs input_count array*
//   array := rows columns values(rows * columns, column-major)
// The file ends with a name_length of 0.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "case_file.h"
#include "golden_inputs.h"
#include "standin.h"

namespace {

// Only double inputs fit the layout; the golden cases have no others.
bool put_array(std::FILE* f, const mxArray* a)
{
    if (standin::class_of(a) != mx_class::double_) return false;
    const size_t m = standin::rows(a), n = standin::columns(a);
    put_double(f, static_cast<double>(m));
    put_double(f, static_cast<double>(n));
    const double* v = static_cast<const double*>(standin::data(a));
    for (size_t i = 0; i < m * n; ++i) put_double(f, v[i]);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FILE\n", argv[0]);
        return 2;
    }
    std::FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    for (const golden_plugin& target : GOLDEN_PLUGINS)
        for (int i = 0; i < GOLDEN_CASES_PER_PLUGIN; ++i) {
            const golden_case c = make_golden_case(target, i);
            put_text(f, target.name);
            put_double(f, i);
            put_double(f, c.nlhs);
            put_double(f, static_cast<double>(c.inputs.size()));
            for (const host_array& a : c.inputs)
                if (!put_array(f, a.get())) {
                    std::fprintf(stderr, "%s case %d: an input is not double\n", target.name, i);
                    return 1;
                }
        }
    put_double(f, 0.0);
    if (std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::printf("wrote %zu cases to %s\n", GOLDEN_PLUGINS.size() * GOLDEN_CASES_PER_PLUGIN, argv[1]);
    return 0;
}
