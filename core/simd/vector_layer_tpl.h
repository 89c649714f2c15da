// The vector layer the optimised loops are written over. Each instruction set's loops_*.cpp
// provides, inside its unnamed namespace:
//
//   vd                 a vector of LANES doubles (a GCC/Clang vector type: + - * / act lane by
//                      lane, each lane rounded on its own as a double operation; a double
//                      operand is broadcast to every lane)
//   LANES              the lane count: 2, 4 or 8, a divisor of MAX_LANES (round_sizes.h), which
//                      the lanes of every batch and of the neighbour panels are a multiple of
//   loadu(p), storeu(p, v)
//                      LANES consecutive doubles from or to p, any alignment, bits unchanged
//   splat(x), zero()   every lane x, every lane +0
//   cmpgt, cmplt, cmple(a, b)
//                      masks: all bits set in a lane where a > b, a < b, a <= b holds; false
//                      where either lane is NaN
//   mask_or(a, b), mask_andnot(m, x)
//                      a or b; x and not m
//   select(m, a, b)    lane by lane, a where m is set, else b, bits unchanged
//   movemask(m)        bit l set where lane l of mask m is set
//   transpose(rows)    rows[0 .. LANES-1]: lane k of row l becomes lane l of row k
//   block_sq_sums(a, p, i)
//                      lane l: ((e0*e0 + e1*e1) + e2*e2) + e3*e3 with e_k = a[i+k] - p[l][i+k],
//                      the block sum of sq_euclidean_bounded for LANES columns p[l]
//
// No operation forms a fused multiply-add or reorders a sum: every lane computes exactly the
// operations a scalar loop over that lane would, so no result depends on LANES.
// This file adds what all layers share; include it after the layer.

static_assert(LANES >= 2 && MAX_LANES % LANES == 0 && NEIGHBOUR_PANEL_WIDTH % LANES == 0, "LANES fits the layouts");

// Loops over the vectors of a register tile are unrolled at every optimisation level, so that
// the tile stays in registers (GCC leaves them rolled below -O3).
#define UNROLL_FULLY _Pragma("GCC unroll 16")

// Every lane x: the lane form of triplet_steps_tpl.h's lanes_of (the first operand gives the type).
inline vd lanes_of(vd, double x)
{
    return splat(x);
}
