// The functions of families.h: each call picks the optimised loops of the best instruction set
// the CPU runs, or the reference loops where none is built or its scratch is not available.
#include <cstdlib>

#include "loop_targets.h"

#if defined(__GNUC__)
extern const family_kernels PORTABLE_FAMILY_KERNELS;
#define HAVE_OPTIMISED_KERNELS 1
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
extern const family_kernels AVX2_FAMILY_KERNELS;
#define HAVE_AVX2_KERNELS 1
#endif
#if defined(__GNUC__) && defined(__SSE2__)
extern const family_kernels SSE2_FAMILY_KERNELS;
#define HAVE_SSE2_KERNELS 1
#endif

namespace {

bool cpu_has_avx2()
{
#if defined(HAVE_AVX2_KERNELS)
    __builtin_cpu_init();  // a shared library may run before the runtime's own initialisation
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

const family_kernels* best_kernels()
{
    return optimised_kernels(best_kernel_target());
}

// Scratch for one call; null (then the reference loop runs) when the heap has none.
double* allocate_optimised_scratch(int32_t d)
{
    return static_cast<double*>(std::malloc(optimised_scratch_doubles(d) * sizeof(double)));
}

// Below these sizes the optimised loops have too little to run side by side: a margin of one
// term, no impostor sum with a few blocks of four (below three the rounds of the impostor
// lanes cost more than they save), no column with a group of rows under one test.
// The reference loops then cost less and give the same bits.
const int32_t GENERAL_MIN_D = 2;
const int32_t EUCLIDEAN_MIN_D = 12;
const int32_t SELECTION_MIN_ROWS = 16;

}  // namespace

size_t optimised_scratch_doubles(int32_t d)
{
    // General: 2 x 16 x d by coordinate, 2 x 48 x d by triplet. Block: 36 x d forms by
    // coordinate, 33 x d by form.
    const size_t n = d > 0 ? static_cast<size_t>(d) : 0u;
    return 128 * n + 1;
}

kernel_target best_kernel_target()
{
#if defined(HAVE_AVX2_KERNELS)
    if (cpu_has_avx2()) return kernel_target::avx2;
#endif
#if defined(HAVE_SSE2_KERNELS)
    return kernel_target::sse2;
#else
    return kernel_target::portable;
#endif
}

const family_kernels* optimised_kernels(kernel_target target)
{
    switch (target) {
#if defined(HAVE_OPTIMISED_KERNELS)
    case kernel_target::portable: return &PORTABLE_FAMILY_KERNELS;
#endif
#if defined(HAVE_SSE2_KERNELS)
    case kernel_target::sse2: return &SSE2_FAMILY_KERNELS;
#endif
#if defined(HAVE_AVX2_KERNELS)
    case kernel_target::avx2: return cpu_has_avx2() ? &AVX2_FAMILY_KERNELS : nullptr;
#endif
    default: return nullptr;
    }
}

void general_triplet_objective(const triplet_inputs& in, double* G, double* L, double* w, double* u)
{
    const family_kernels* kernels = in.d >= GENERAL_MIN_D ? best_kernels() : nullptr;
    double* scratch = kernels != nullptr ? allocate_optimised_scratch(in.d) : nullptr;
    if (scratch == nullptr) return general_triplet_objective_reference(in, G, L, w, u);
    kernels->general(in, G, L, scratch);
    std::free(scratch);
}

void block_quad_form_objective(const triplet_inputs& in, double* G, double* L, double* w, double* u)
{
    const family_kernels* kernels = best_kernels();
    double* scratch = kernels != nullptr ? allocate_optimised_scratch(in.d) : nullptr;
    if (scratch == nullptr) return block_quad_form_objective_reference(in, G, L, w, u);
    kernels->block_quad_form(in, G, L, scratch);
    std::free(scratch);
}

void block_euclidean_objective(const triplet_inputs& in, double* L, double* weights, double* slopes)
{
    const family_kernels* kernels = in.d >= EUCLIDEAN_MIN_D ? best_kernels() : nullptr;
    if (kernels == nullptr) return block_euclidean_objective_reference(in, L, weights, slopes);
    kernels->block_euclidean(in, L, weights, slopes);
}

void column_k_smallest(const double* A, int32_t m, int32_t n, int32_t k, double fill, double* B, double* I)
{
    const family_kernels* kernels = m >= SELECTION_MIN_ROWS ? best_kernels() : nullptr;
    if (kernels == nullptr) return column_k_smallest_reference(A, m, n, k, fill, B, I);
    kernels->column_k_smallest(A, m, n, k, fill, B, I);
}
