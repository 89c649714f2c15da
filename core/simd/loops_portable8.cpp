// The optimised family loops over eight-lane vectors in portable vector extensions: the proof
// that the loops hold at the widest lane count the layouts allow (an AVX-512 set would have
// eight lanes too). Built and tested everywhere, never the best target: the compiler lowers
// each vector to as many of the processor's own as it takes.
#include "loop_targets.h"

#if defined(__GNUC__)
#include "round_sizes.h"
#include "triplet_core.h"
#include "runtime/platform.h"
#include "runtime/worker_team.h"

// Vectors of 64 bytes pass in memory where the processor has no such registers; every function
// here has internal linkage, so no call between builds depends on how.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {
// ---- The vector layer (vector_layer_tpl.h): eight doubles per vector, lane by lane ----
typedef double vd __attribute__((vector_size(64)));
typedef long long vmask __attribute__((vector_size(64)));
const int LANES = 8;

#include "vector_extensions_tpl.h"

// ---- The loops over it ----
#include "family_loops_tpl.h"
}  // namespace

FAMILY_LOOPS_TABLE(portable8_family_loops);

// Plain code for this processor: every CPU it builds for runs it.
bool portable8_cpu_runs()
{
    return true;
}
#else
LOOP_TARGET_NOT_BUILT(portable8_family_loops, portable8_cpu_runs)
#endif
