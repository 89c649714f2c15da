// The optimised family loops in portable vector extensions: the fast path on processors other
// than x86, built (and tested) on x86 too.
#include "loop_targets.h"

#if defined(__GNUC__)
#include "round_sizes.h"
#include "triplet_core.h"
#include "runtime/platform.h"
#include "runtime/worker_team.h"

namespace {
// ---- The vector layer (vector_layer_tpl.h): two doubles per vector in GCC/Clang vector
// extensions, lowered by the compiler to the target's own vectors (or to scalar code) ----
typedef double vd __attribute__((vector_size(16)));
typedef long long vmask __attribute__((vector_size(16)));
const int LANES = 2;

#include "vector_extensions_tpl.h"

// ---- The loops over it ----
#include "family_loops_tpl.h"
}  // namespace

FAMILY_LOOPS_TABLE(portable_family_loops);

// Plain code for this processor: every CPU it builds for runs it.
bool portable_cpu_runs()
{
    return true;
}
#else
LOOP_TARGET_NOT_BUILT(portable_family_loops, portable_cpu_runs)
#endif
