// Column-wise k smallest by insertion into the output columns: one pass per column, no
// scratch, no sort. Equal values go before their equals (the later row first). The reference
// loop, one row at a time.
#include "loop_targets.h"
#include "triplet_core.h"

namespace {
#include "triplet_steps_tpl.h"
}  // namespace

void column_k_smallest_reference(const double* A, int32_t m, int32_t n, int32_t k, double fill, double* B, double* I)
{
    if (k < 1) return;
    for (int32_t j = 0; j < n; ++j) {
        const double* column = A + j * m;
        double* values = B + j * k;
        double* rows = I + j * k;
        for (int32_t s = 0; s < k; ++s) values[s] = fill;
        for (int32_t i = 0; i < m; ++i) admit(column[i], i, values, rows, k);
    }
}
