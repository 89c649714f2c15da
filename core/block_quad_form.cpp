// Block triplet table under a Mahalanobis matrix: per point 3 target groups of 10 impostors,
// the target distance formed once per group. The reference loop, one form at a time.
#include "loop_targets.h"
#include "triplet_core.h"

namespace {

// Gradient of one active triplet: slope -1 applied as a subtraction, else e * (v - 1) + G.
void add_block_gradient(double* G, const double* xp, const double* xj, const double* xl, int32_t d,
                        double v, double* w, double* u)
{
    // w and u are the caller's scratch, d doubles each, overwritten for every active triplet.
    for (int32_t k = 0; k < d; ++k) w[k] = xp[k] - xj[k];
    for (int32_t k = 0; k < d; ++k) u[k] = xp[k] - xl[k];
    for (int32_t t = 0; t < d; ++t) {
        // Column t gains the slope times (u[t] * u - w[t] * w). Both triangles of G are filled, so
        // no mirroring step follows.
        double* column = G + t * d;
        if (v <= 0.0) {
            for (int32_t i = 0; i < d; ++i) column[i] = column[i] - ((u[t] * u[i]) - (w[t] * w[i]));
        } else {
            // g lies between -1 and 0 here: v = 0.25 gives -0.75.
            const double g = v - 1.0;
            for (int32_t i = 0; i < d; ++i) column[i] = ((u[t] * u[i]) - (w[t] * w[i])) * g + column[i];
        }
    }
}

// Adds the loss and, if asked, the gradient of the active triplets in table order. G is added to
// and not cleared first, so it must be zero on entry.
template <bool WithGradient>
void block_loop(const triplet_inputs& in, double* G, double* L, double* w, double* u)
{
    const int32_t d = in.d;
    double loss = 0.0;
    int32_t anchor = 0;
    int32_t point_base = 0;
    for (int32_t p = 0; p < in.N; ++p, anchor += d, point_base += TABLE_DOUBLES_PER_POINT) {
        const double* xp = in.X + anchor;
        for (int32_t a = 0; a < TARGETS_PER_POINT; ++a) {
            const double* group = in.T + point_base + a * TABLE_DOUBLES_PER_GROUP;
            const double* xj = in.X + point_offset(group[1], d);
            // The target is read from the group's first column only, so the ten columns must share
            // it.
            const double Dj = quad_form_distance(xp, xj, d, in.M);
            for (int32_t b = 0; b < IMPOSTORS_PER_TARGET; ++b) {
                const double* xl = in.X + point_offset(group[3 * b + 2], d);
                const double v = quad_form_distance(xp, xl, d, in.M) - Dj;
                if (v <= 0.0) {
                    loss = (0.5 - v) + loss;
                } else if (v > 0.0 && v < 1.0) {
                    loss = ((1.0 - v) * 0.5) * (1.0 - v) + loss;
                } else {
                    // A margin of 1 or more, or a NaN one, adds neither loss nor gradient.
                    continue;
                }
                if (WithGradient) add_block_gradient(G, xp, xj, xl, d, v, w, u);
            }
        }
    }
    const double K = static_cast<double>(in.K);
    if (WithGradient) {
        const int32_t entries = d * d;
        // Until this division G holds the plain sum over triplets, which is why add_block_gradient
        // uses slopes without K.
        for (int32_t i = 0; i < entries; ++i) G[i] = G[i] / K;
    }
    *L = loss / K;
}

}  // namespace

void block_quad_form_objective_reference(const triplet_inputs& in, double* G, double* L, double* w, double* u)
{
    // With a null G the loss-only loop runs, and it leaves w and u untouched.
    if (G != nullptr) return block_loop<true>(in, G, L, w, u);
    block_loop<false>(in, G, L, w, u);
}
