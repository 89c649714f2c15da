// Column-wise k smallest by insertion into the output columns: one pass per column, no
// scratch, no sort. Equal values go before their equals (the later row first). The reference
// loop, one row at a time.
#include "loop_targets.h"

void column_k_smallest_reference(const double* A, int32_t m, int32_t n, int32_t k, double fill, double* B, double* I)
{
    if (k < 1) return;
    for (int32_t j = 0; j < n; ++j) {
        const double* column = A + j * m;
        double* values = B + j * k;
        double* rows = I + j * k;
        for (int32_t s = 0; s < k; ++s) values[s] = fill;
        for (int32_t i = 0; i < m; ++i) {
            const double x = column[i];
            if (!(x < values[k - 1])) continue;
            int32_t s = 0;
            while (!(x <= values[s])) ++s;
            for (int32_t t = k - 2; t >= s; --t) {
                values[t + 1] = values[t];
                rows[t + 1] = rows[t];
            }
            values[s] = x;
            rows[s] = static_cast<double>(i + 1);
        }
    }
}
