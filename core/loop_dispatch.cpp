// The functions of families.h: each call runs the optimised loops of this process's target, or
// the reference loops where the sizes leave nothing to run side by side, the target is the
// reference, or the optimised scratch is not available.
#include <cstdlib>
#include <cstring>

#include "float_mode.h"
#include "loop_targets.h"

#if defined(__GNUC__)
extern const family_loops PORTABLE_FAMILY_LOOPS;
#define HAVE_PORTABLE_LOOPS 1
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
extern const family_loops AVX2_FAMILY_LOOPS;
#define HAVE_AVX2_LOOPS 1
#endif
#if defined(__GNUC__) && defined(__SSE2__)
extern const family_loops SSE2_FAMILY_LOOPS;
#define HAVE_SSE2_LOOPS 1
#endif

namespace {

bool cpu_has_avx2()
{
#if defined(HAVE_AVX2_LOOPS)
    __builtin_cpu_init();  // a shared library may run before the runtime's own initialisation
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// Below these sizes the optimised loops have too little to run side by side: a margin of one
// term, no impostor sum with a few blocks of four (below three the rounds of the impostor
// lanes cost more than they save), no column with a group of rows under one test.
// The reference loops then cost less and give the same bits.
const int32_t GENERAL_MIN_D = 2;
const int32_t EUCLIDEAN_MIN_D = 12;
const int32_t SELECTION_MIN_ROWS = 16;

const family_loops* process_loops()
{
    static const family_loops* const loops = optimised_loops(process_loop_target());
    return loops;
}

double* allocate_optimised_scratch(int32_t d)
{
    return static_cast<double*>(std::calloc(optimised_scratch_doubles(d), sizeof(double)));
}

}  // namespace

size_t optimised_scratch_doubles(int32_t d)
{
    // General: 2 x 16 x d by coordinate, 2 x 48 x d by triplet. Block: 36 x d forms by
    // coordinate, 33 x d by form.
    const size_t n = d > 0 ? static_cast<size_t>(d) : 0u;
    return 128 * n + 1;
}

loop_target best_loop_target()
{
    if (cpu_has_avx2()) return loop_target::avx2;
#if defined(HAVE_SSE2_LOOPS)
    return loop_target::sse2;
#elif defined(HAVE_PORTABLE_LOOPS)
    return loop_target::portable;
#else
    return loop_target::reference;
#endif
}

const family_loops* optimised_loops(loop_target target)
{
    switch (target) {
#if defined(HAVE_PORTABLE_LOOPS)
    case loop_target::portable: return &PORTABLE_FAMILY_LOOPS;
#endif
#if defined(HAVE_SSE2_LOOPS)
    case loop_target::sse2: return &SSE2_FAMILY_LOOPS;
#endif
#if defined(HAVE_AVX2_LOOPS)
    case loop_target::avx2: return cpu_has_avx2() ? &AVX2_FAMILY_LOOPS : nullptr;
#endif
    default: return nullptr;
    }
}

loop_target loop_target_named(const char* setting)
{
    if (setting == nullptr) return best_loop_target();
    if (std::strcmp(setting, "reference") == 0) return loop_target::reference;
    const struct {
        const char* name;
        loop_target target;
    } named[] = {{"portable", loop_target::portable}, {"sse2", loop_target::sse2}, {"avx2", loop_target::avx2}};
    for (const auto& n : named)
        if (std::strcmp(setting, n.name) == 0 && optimised_loops(n.target) != nullptr) return n.target;
    return best_loop_target();
}

loop_target process_loop_target()
{
    static const loop_target target = loop_target_named(std::getenv("TRIPLETMEX_TARGET"));
    return target;
}

// The optimised loops when their scratch is there, else the reference loops with their own.
family_status general_triplet_objective(const triplet_inputs& in, double* G, double* L)
{
    const family_loops* loops = in.d >= GENERAL_MIN_D ? process_loops() : nullptr;
    double* scratch = loops != nullptr ? allocate_optimised_scratch(in.d) : nullptr;
    if (scratch == nullptr) return general_triplet_objective_reference(in, G, L);
    {
        const defined_float_mode mode;
        loops->general(in, G, L, scratch);
    }
    std::free(scratch);
    return family_status::done;
}

family_status block_quad_form_objective(const triplet_inputs& in, double* G, double* L)
{
    const family_loops* loops = process_loops();
    double* scratch = loops != nullptr ? allocate_optimised_scratch(in.d) : nullptr;
    if (scratch == nullptr) return block_quad_form_objective_reference(in, G, L);
    {
        const defined_float_mode mode;
        loops->block_quad_form(in, G, L, scratch);
    }
    std::free(scratch);
    return family_status::done;
}

void block_euclidean_objective(const triplet_inputs& in, double* L, double* weights, double* slopes)
{
    const family_loops* loops = in.d >= EUCLIDEAN_MIN_D ? process_loops() : nullptr;
    const defined_float_mode mode;
    if (loops == nullptr) return block_euclidean_objective_reference(in, L, weights, slopes);
    loops->block_euclidean(in, L, weights, slopes);
}

void column_k_smallest(const double* A, int32_t m, int32_t n, int32_t k, double fill, double* B, double* I)
{
    const family_loops* loops = m >= SELECTION_MIN_ROWS ? process_loops() : nullptr;
    const defined_float_mode mode;
    if (loops == nullptr) return column_k_smallest_reference(A, m, n, k, fill, B, I);
    loops->column_k_smallest(A, m, n, k, fill, B, I);
}
