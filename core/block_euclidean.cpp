// Block triplet table under squared Euclidean distance. The impostor distance stops early
// once it passes the bound; that never changes an output (the margin is then >= 1 either way).
// The reference loop, one impostor at a time.
#include "loop_targets.h"
#include "triplet_core.h"

namespace {

// Walks the table point by point, adding the loss in table order and dividing by K once at the
// end. The anchor is the loop's own p, not the table's first row, and t runs on across groups, 30
// triplets per point.
template <bool WithWeights, bool WithSlopes>
void euclidean_loop(const triplet_inputs& in, double* L, double* weights, double* slopes)
{
    const int32_t d = in.d;
    const double K = static_cast<double>(in.K);
    double loss = 0.0;
    int32_t anchor = 0;
    int32_t point_base = 0;
    int32_t t = 0;
    for (int32_t p = 0; p < in.N; ++p, anchor += d, point_base += TABLE_DOUBLES_PER_POINT) {
        const double* xp = in.X + anchor;
        for (int32_t a = 0; a < TARGETS_PER_POINT; ++a) {
            const double* group = in.T + point_base + a * TABLE_DOUBLES_PER_GROUP;
            const double Dt = sq_euclidean_4lane(xp, in.X + point_offset(group[1], d), d);
            // From this distance on an impostor adds nothing: with Dt = 2 the bound is 3, and a
            // sum past it gives v above 1.
            const double bound = Dt + 1.0;
            for (int32_t b = 0; b < IMPOSTORS_PER_TARGET; ++b, ++t) {
                const double* xl = in.X + point_offset(group[3 * b + 2], d);
                const double v = sq_euclidean_bounded(xp, xl, d, bound) - Dt;
                if (v <= 0.0) {
                    loss = (0.5 - v) + loss;
                    if (WithWeights) weights[t] = -2.0;
                    if (WithSlopes) slopes[t] = -1.0 / K;
                } else if (v < 1.0) {
                    // At v = 0.5 this adds 0.125, with weight -1 or slope -0.5 / K; at v = 0 it
                    // would meet the linear branch's 0.5.
                    loss = (1.0 - v) * ((1.0 - v) * 0.5) + loss;
                    if (WithWeights) weights[t] = (v - 1.0) * 2.0;
                    if (WithSlopes) slopes[t] = (v - 1.0) / K;
                } else if (WithWeights) {
                    // Weights are written for inactive triplets too, while slopes[t] keeps its
                    // entry value.
                    weights[t] = 0.0;
                }
            }
        }
    }
    *L = loss / K;
}

}  // namespace

void block_euclidean_objective_reference(const triplet_inputs& in, double* L, double* weights, double* slopes)
{
    // Weights are tested first, so only they are filled if both arrays are given.
    if (weights != nullptr) return euclidean_loop<true, false>(in, L, weights, nullptr);
    if (slopes != nullptr) return euclidean_loop<false, true>(in, L, nullptr, slopes);
    euclidean_loop<false, false>(in, L, nullptr, nullptr);
}
