// The optimised family loops in portable vector extensions: the fast path on processors other
// than x86, built (and tested) on x86 too.
#include "loop_targets.h"

#if defined(__GNUC__)
#include "round_sizes.h"
#include "triplet_core.h"
#include "worker_team.h"

namespace {
#include "vec_portable_tpl.h"
#include "family_loops_tpl.h"
}  // namespace

FAMILY_LOOPS_TABLE(PORTABLE_FAMILY_LOOPS);
#endif
