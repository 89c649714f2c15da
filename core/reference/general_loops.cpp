// General triplet table: every column names its own anchor, target and impostor. The
// reference loop, one triplet at a time.
#include "loop_targets.h"
#include "triplet_core.h"

namespace {
#include "triplet_steps_tpl.h"

// Adds g * (u_s u_r - w_s w_r) to every entry, in storage order.
void add_outer_difference(double* G, const double* u, const double* w, int32_t d, double g)
{
    for (int32_t s = 0; s < d; ++s) {
        double* column = G + s * d;
        for (int32_t r = 0; r < d; ++r) column[r] = column[r] + g * ((u[s] * u[r]) - (w[s] * w[r]));
    }
}

template <bool WithGradient, bool WithLoss>
void general_loop(const triplet_inputs& in, double* G, double* L, double* w, double* u)
{
    const int32_t d = in.d;
    double loss = 0.0;
    for (int32_t t = 0; t < in.K; ++t) {
        // A triplet takes three consecutive entries of T, in the order anchor, target, impostor: t
        // = 2 starts at entry 6.
        const double* column = in.T + 3 * t;
        const double* xi = in.X + general_point_offset(column[0], d);
        const double* xj = in.X + general_point_offset(column[1], d);
        const double* xl = in.X + general_point_offset(column[2], d);
        // w is the difference to the target and u the one to the impostor; swapping them would
        // flip the sign of what add_outer_difference adds.
        for (int32_t r = 0; r < d; ++r) w[r] = xi[r] - xj[r];
        for (int32_t r = 0; r < d; ++r) u[r] = xi[r] - xl[r];
        double term, g;
        // term and g are read only when the step accepts the triplet.
        if (!general_triplet_step(quad_form_margin(u, w, in.M, d), term, g)) continue;
        if (WithLoss) loss = loss + term;
        if (WithGradient) add_outer_difference(G, u, w, d, g);
    }
    const double K = static_cast<double>(in.K);
    // G is not cleared before the loop, so this division also scales whatever the caller left in
    // it.
    if (WithGradient) {
        const int32_t entries = d * d;
        for (int32_t i = 0; i < entries; ++i) G[i] = G[i] / K;
    }
    if (WithLoss) *L = loss / K;
}

}  // namespace

// Either output may be null and is then left out; with both null nothing is computed. The scratch
// w and u is needed even for the loss alone, since the margin is formed from the two differences.
void general_triplet_objective_reference(const triplet_inputs& in, double* G, double* L, double* w, double* u)
{
    if (G != nullptr && L != nullptr) return general_loop<true, true>(in, G, L, w, u);
    if (G != nullptr) return general_loop<true, false>(in, G, L, w, u);
    if (L != nullptr) general_loop<false, true>(in, G, L, w, u);
}
