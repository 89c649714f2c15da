// The reference loops as family functions: their two scratch vectors from the heap, the loops
// in the defined floating-point mode. The fallback of the dispatch, and the whole core of a
// build on the reference loops alone.
#include <cstdlib>

#include "runtime/float_mode.h"
#include "loop_targets.h"

namespace {

// Two vectors of d doubles (at least one each), or null for both.
struct reference_scratch {
    double* w;
    double* u;
};

reference_scratch allocate_reference_scratch(int32_t d)
{
    const size_t count = d > 0 ? static_cast<size_t>(d) : 1u;
    reference_scratch s{static_cast<double*>(std::calloc(count, sizeof(double))),
                        static_cast<double*>(std::calloc(count, sizeof(double)))};
    if (s.w != nullptr && s.u != nullptr) return s;
    std::free(s.w);
    std::free(s.u);
    return {nullptr, nullptr};
}

}  // namespace

family_status general_triplet_objective_reference(const triplet_inputs& in, double* G, double* L)
{
    const reference_scratch s = allocate_reference_scratch(in.d);
    if (s.w == nullptr) return family_status::no_scratch;
    {
        const defined_float_mode mode;
        general_triplet_objective_reference(in, G, L, s.w, s.u);
    }
    std::free(s.w);
    std::free(s.u);
    return family_status::done;
}

family_status block_quad_form_objective_reference(const triplet_inputs& in, double* G, double* L)
{
    // Without a gradient the loop needs no scratch.
    const reference_scratch s = G != nullptr ? allocate_reference_scratch(in.d) : reference_scratch{};
    if (G != nullptr && s.w == nullptr) return family_status::no_scratch;
    {
        const defined_float_mode mode;
        block_quad_form_objective_reference(in, G, L, s.w, s.u);
    }
    std::free(s.w);
    std::free(s.u);
    return family_status::done;
}
