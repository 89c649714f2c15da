// The smoothed hinge and the step of one triplet in every family, the block column gather and
// the admission of one entry to a column's k smallest: written once for the reference loops and
// the optimised ones alike. No include guard and no namespace of its own: every file includes it
// once, inside its own unnamed namespace, so that each instruction set's file compiles its own
// copy for its set and no copy is shared at link time. Include triplet_core.h and families.h
// first, and where V is a vector, the vector layer too.
//
// V is a double or a vector of doubles with one triplet per lane. The lane operations the
// generic steps use are those of the vector layer; their one-lane forms follow.

inline double lanes_of(double, double x)
{
    return x;
}
inline bool cmple(double a, double b)
{
    return a <= b;
}
inline bool cmplt(double a, double b)
{
    return a < b;
}
inline bool mask_or(bool a, bool b)
{
    return a || b;
}
inline bool mask_andnot(bool m, bool x)
{
    return x && !m;
}
inline double select(bool m, double a, double b)
{
    return m ? a : b;
}

// ---- The smoothed hinge with unit margin ----

// v <= 0.
template <class V>
V hinge_linear_piece(V v)
{
    return 0.5 - v;
}

// 0 < v < 1: 0.5 * (1 - v) * (1 - v). Halving is exact here, so the order of the two products
// does not change the value.
template <class V>
V hinge_quadratic_piece(V v)
{
    return (0.5 * (1.0 - v)) * (1.0 - v);
}

// The slope for 0 < v < 1.
template <class V>
V hinge_slope_inside(V v)
{
    return v - 1.0;
}

// NaN fails both tests: 0.
inline double smooth_hinge_loss(double v)
{
    if (v <= 0.0) return hinge_linear_piece(v);
    if (v < 1.0) return hinge_quadratic_piece(v);
    return 0.0;
}

inline double smooth_hinge_slope(double v)
{
    if (v <= 0.0) return -1.0;
    if (v < 1.0) return hinge_slope_inside(v);
    return 0.0;
}

// ---- General triplets ----

// A triplet counts when v <= 1 (at v = 1 with term and slope 0); then its loss term and slope.
inline bool general_triplet_step(double v, double& term, double& slope)
{
    if (!(v <= 1.0)) return false;
    term = smooth_hinge_loss(v);
    slope = smooth_hinge_slope(v);
    return true;
}

// ---- Block triplets ----

// A triplet counts when v < 1; then its loss term. Its slope is smooth_hinge_slope(v), and
// the term is added to the loss as term + loss.
inline bool block_triplet_step(double v, double& term)
{
    if (!(v < 1.0)) return false;
    term = smooth_hinge_loss(v);
    return true;
}

// Columns of point p of a block table: its three targets (row 2 of each group's first
// column), then its 30 impostors (row 3 of every column) in table order.
inline void block_columns(const triplet_inputs& in, int32_t p, const double** target, const double** impostor)
{
    const double* block = in.T + p * TABLE_DOUBLES_PER_POINT;
    for (int32_t a = 0; a < TARGETS_PER_POINT; ++a) {
        const double* group = block + a * TABLE_DOUBLES_PER_GROUP;
        target[a] = in.X + point_offset(group[1], in.d);
        for (int32_t b = 0; b < IMPOSTORS_PER_TARGET; ++b)
            impostor[a * IMPOSTORS_PER_TARGET + b] = in.X + point_offset(group[3 * b + 2], in.d);
    }
}

// ---- Block triplets in Euclidean space ----

// The step of the triplets with margins v, one per lane, without branches: every lane takes
// the value of its class (v <= 0, 0 < v < 1, other). `term` is added to the loss, +0 outside
// the margin, which changes no bit since the loss is never -0; `weight` is twice the slope;
// `slope` is the slope divided by K, or `slope` as it was outside the margin.
template <class V>
void euclidean_triplet_step(V v, double K, V& term, V& weight, V& slope)
{
    const V zero = lanes_of(v, 0.0);
    const auto below = cmple(v, zero);
    const auto inside = mask_andnot(below, cmplt(v, lanes_of(v, 1.0)));
    const V g = select(below, lanes_of(v, -1.0), select(inside, hinge_slope_inside(v), zero));
    term = select(below, hinge_linear_piece(v), select(inside, hinge_quadratic_piece(v), zero));
    weight = g * 2.0;
    slope = select(mask_or(below, inside), g / K, slope);
}

// One triplet's step applied to entry t of the weights or slopes; returns its loss term, which
// the loss takes as term + loss.
template <bool WithWeights, bool WithSlopes>
double euclidean_triplet(double v, double K, int32_t t, double* weights, double* slopes)
{
    double term, weight, slope = WithSlopes ? slopes[t] : 0.0;
    euclidean_triplet_step(v, K, term, weight, slope);
    if (WithWeights) weights[t] = weight;
    if (WithSlopes) slopes[t] = slope;
    return term;
}

// ---- Column-wise k smallest ----

// Entry x of row i (0-based) into a column's k slots, ascending: admitted when below the last
// slot, placed before its equals, the slots after it moved down by one.
inline void admit(double x, int32_t i, double* values, double* rows, int32_t k)
{
    if (!(x < values[k - 1])) return;
    int32_t s = 0;
    while (!(x <= values[s])) ++s;
    for (int32_t t = k - 2; t >= s; --t) {
        values[t + 1] = values[t];
        rows[t + 1] = rows[t];
    }
    values[s] = x;
    rows[s] = static_cast<double>(i + 1);
}
