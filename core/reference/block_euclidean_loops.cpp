// Block triplet table under squared Euclidean distance. The impostor distance stops early
// once it passes the bound; that never changes an output (the margin is then >= 1 either way).
// The reference loop, one impostor at a time.
#include "loop_targets.h"
#include "triplet_core.h"

namespace {
#include "triplet_steps_tpl.h"

template <bool WithWeights, bool WithSlopes>
void euclidean_loop(const triplet_inputs& in, double* L, double* weights, double* slopes)
{
    const int32_t d = in.d;
    const double K = static_cast<double>(in.K);
    double loss = 0.0;
    int32_t t = 0;
    const double* target[TARGETS_PER_POINT];
    const double* impostor[TRIPLETS_PER_POINT];
    for (int32_t p = 0; p < in.N; ++p) {
        const double* xp = in.X + p * d;
        block_columns(in, p, target, impostor);
        for (int32_t a = 0; a < TARGETS_PER_POINT; ++a) {
            const double Dt = sq_euclidean_4lane(xp, target[a], d);
            const double bound = Dt + 1.0;
            for (int32_t b = 0; b < IMPOSTORS_PER_TARGET; ++b, ++t) {
                const double v = sq_euclidean_bounded(xp, impostor[a * IMPOSTORS_PER_TARGET + b], d, bound) - Dt;
                loss = euclidean_triplet<WithWeights, WithSlopes>(v, K, t, weights, slopes) + loss;
            }
        }
    }
    *L = loss / K;
}

}  // namespace

void block_euclidean_objective_reference(const triplet_inputs& in, double* L, double* weights, double* slopes)
{
    if (weights != nullptr) return euclidean_loop<true, false>(in, L, weights, nullptr);
    if (slopes != nullptr) return euclidean_loop<false, true>(in, L, nullptr, slopes);
    euclidean_loop<false, false>(in, L, nullptr, nullptr);
}
