// Block triplet table under a Mahalanobis matrix: per point 3 target groups of 10 impostors,
// the target distance formed once per group. The reference loop, one form at a time.
#include "loop_targets.h"
#include "triplet_core.h"

namespace {
#include "triplet_steps_tpl.h"

// Gradient of one active triplet: slope -1 applied as a subtraction, else e * slope + G.
void add_block_gradient(double* G, const double* xp, const double* xj, const double* xl, int32_t d, double v, double* w,
                        double* u)
{
    const double g = smooth_hinge_slope(v);
    // w and u are caller-provided scratch of d doubles, overwritten for each triplet: the
    // differences from the anchor to the target and to the impostor.
    for (int32_t k = 0; k < d; ++k) w[k] = xp[k] - xj[k];
    for (int32_t k = 0; k < d; ++k) u[k] = xp[k] - xl[k];
    for (int32_t t = 0; t < d; ++t) {
        double* column = G + t * d;
        if (v <= 0.0) {
            // Both triangles are written; the products commute, so a G that starts symmetric stays
            // exactly symmetric. With u = (2, 3) and w = (1, 1), entry (0, 1) loses 6 - 1 = 5, and
            // so does (1, 0).
            for (int32_t i = 0; i < d; ++i) column[i] = column[i] - ((u[t] * u[i]) - (w[t] * w[i]));
        } else {
            for (int32_t i = 0; i < d; ++i) column[i] = ((u[t] * u[i]) - (w[t] * w[i])) * g + column[i];
        }
    }
}

// Adds into G without clearing it, so G must hold zeros on entry for the result to be the mean
// gradient.
template <bool WithGradient>
void block_loop(const triplet_inputs& in, double* G, double* L, double* w, double* u)
{
    const int32_t d = in.d;
    double loss = 0.0;
    int32_t anchor = 0;
    const double* target[TARGETS_PER_POINT];
    const double* impostor[TRIPLETS_PER_POINT];
    for (int32_t p = 0; p < in.N; ++p, anchor += d) {
        const double* xp = in.X + anchor;
        block_columns(in, p, target, impostor);
        for (int32_t a = 0; a < TARGETS_PER_POINT; ++a) {
            const double* xj = target[a];
            // Shared by the group's ten margins, so a point costs 3 + 30 = 33 forms instead of 60.
            const double Dj = quad_form_distance(xp, xj, d, in.M);
            for (int32_t b = 0; b < IMPOSTORS_PER_TARGET; ++b) {
                const double* xl = impostor[a * IMPOSTORS_PER_TARGET + b];
                const double v = quad_form_distance(xp, xl, d, in.M) - Dj;
                double term;
                // False leaves the triplet out of both loss and gradient.
                if (!block_triplet_step(v, term)) continue;
                // Terms are added in table order; another order could round differently.
                loss = term + loss;
                if (WithGradient) add_block_gradient(G, xp, xj, xl, d, v, w, u);
            }
        }
    }
    const double K = static_cast<double>(in.K);
    if (WithGradient) {
        const int32_t entries = d * d;
        for (int32_t i = 0; i < entries; ++i) G[i] = G[i] / K;
    }
    *L = loss / K;
}

}  // namespace

void block_quad_form_objective_reference(const triplet_inputs& in, double* G, double* L, double* w, double* u)
{
    if (G != nullptr) return block_loop<true>(in, G, L, w, u);
    // Without G the scratch is never touched, so w and u may be null.
    block_loop<false>(in, G, L, w, u);
}
