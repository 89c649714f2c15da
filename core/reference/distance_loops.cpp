// The distance rows of the neighbour search (loop_targets.h), one distance at a time: the
// cross sum in coordinate order. The reference loop of simd/distance_loops_tpl.h.
#include "loop_targets.h"

double distance_rows_reference(const distance_rows_call& c)
{
    double check = 0.0;
    for (int32_t h = 0; h < c.rows; ++h)
        for (int32_t r = 0; r < c.groups * NEIGHBOUR_PANEL_WIDTH; ++r) {
            const double* p = c.panel + static_cast<int64_t>(r / NEIGHBOUR_PANEL_WIDTH) * c.d * NEIGHBOUR_PANEL_WIDTH +
                              r % NEIGHBOUR_PANEL_WIDTH;
            double cross = 0.0;
            for (int32_t i = 0; i < c.d; ++i) cross += c.queries[h][i] * p[i * NEIGHBOUR_PANEL_WIDTH];
            const double D = (c.qq[h] + c.rr[r]) - (cross + cross);
            c.D[static_cast<int64_t>(h) * c.ld + r] = D;
            check += D - D;
        }
    return check;
}
