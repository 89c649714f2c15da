// The optimised family loops for SSE2, the baseline of every x86 processor this builds for.
#include "loop_targets.h"

#if defined(__GNUC__) && defined(__SSE2__)
#include <emmintrin.h>

#include "round_sizes.h"
#include "triplet_core.h"
#include "worker_team.h"

namespace {
#include "vec_sse2_tpl.h"
#include "family_loops_tpl.h"
}  // namespace

FAMILY_LOOPS_TABLE(SSE2_FAMILY_LOOPS);
#endif
