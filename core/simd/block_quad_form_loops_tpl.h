// The optimised block loop under M: the 33 quadratic forms of a point side by side, one per
// lane; the gradient over the active triplets in table order. Included by each loops_*.cpp
// inside its unnamed namespace, after the vector layer.

const int32_t FORMS_PER_POINT = TARGETS_PER_POINT + TRIPLETS_PER_POINT;
// Lane vectors whose accumulators and operands stay in registers together.
const int32_t FORM_GROUP_VECTORS = 5;

// Lanes hold the quadratic forms of NV*LANES difference vectors (targets and impostors of one
// point): each adds ((e[s] * e[r]) * M[s + r*d]) for r outer, s inner, exactly the one sum of
// quad_form_distance, one lane per form.
template <int NV>
void block_forms(const double* Et, const double* M, int32_t d, double* D)
{
    vd acc[NV];
    UNROLL_FULLY
    for (int j = 0; j < NV; ++j) acc[j] = zero();
    for (int32_t r = 0; r < d; ++r) {
        const double* column = M + r * d;
        vd o[NV];
        UNROLL_FULLY
        for (int j = 0; j < NV; ++j) o[j] = loadu(Et + r * FORM_LANES + j * LANES);
        const double* erow = Et;
        for (int32_t s = 0; s < d; ++s, erow += FORM_LANES) {
            const vd m = splat(column[s]);
            UNROLL_FULLY
            for (int j = 0; j < NV; ++j) acc[j] = acc[j] + (loadu(erow + j * LANES) * o[j]) * m;
        }
    }
    UNROLL_FULLY
    for (int j = 0; j < NV; ++j) storeu(D + j * LANES, acc[j]);
}

void block_point_forms(const double* Et, const double* M, int32_t d, double* D)
{
    const int32_t vectors = (FORMS_PER_POINT + LANES - 1) / LANES;
    const int32_t groups = (vectors + FORM_GROUP_VECTORS - 1) / FORM_GROUP_VECTORS;
    int32_t j = 0;
    for (int32_t left = groups; left > 0; --left) {  // groups of nearly equal size
        const int32_t nv = (vectors - j + left - 1) / left;
        const int32_t o = j * LANES;
        switch (nv) {
        case 1: block_forms<1>(Et + o, M, d, D + o); break;
        case 2: block_forms<2>(Et + o, M, d, D + o); break;
        case 3: block_forms<3>(Et + o, M, d, D + o); break;
        case 4: block_forms<4>(Et + o, M, d, D + o); break;
        default: block_forms<5>(Et + o, M, d, D + o); break;
        }
        j += nv;
    }
}

// Chunk k: one point. A worker's temporaries: Et (d rows of FORM_LANES: the point's 33
// differences by coordinate).
template <bool WithGradient>
void block_find(gradient_call& c, int32_t k, double* temporaries)
{
    const triplet_inputs& in = *c.in;
    const int32_t d = in.d;
    double* Et = temporaries;
    double* terms = chunk_terms(c, c.find_half, k);
    active_triplet* act = chunk_records(c, c.find_half, k);
    for (int32_t r = 0; r < d; ++r)
        for (int32_t f = FORMS_PER_POINT; f < FORM_LANES; ++f) Et[r * FORM_LANES + f] = 0.0;
    int32_t p, end;
    chunk_units(c, k, p, end);
    const double* xp = in.X + p * d;
    const double* form[FORMS_PER_POINT];  // the three targets, then the 30 impostors
    block_columns(in, p, form, form + TARGETS_PER_POINT);
    for (int32_t f = 0; f < FORMS_PER_POINT; ++f)
        for (int32_t r = 0; r < d; ++r) Et[r * FORM_LANES + f] = xp[r] - form[f][r];
    double D[FORM_LANES];
    block_point_forms(Et, in.M, d, D);
    int32_t na = 0;
    for (int32_t a = 0; a < TARGETS_PER_POINT; ++a) {
        const double Dj = D[a];
        for (int32_t b = 0; b < IMPOSTORS_PER_TARGET; ++b) {
            const int32_t f = TARGETS_PER_POINT + a * IMPOSTORS_PER_TARGET + b;
            const double v = D[f] - Dj;
            if (!block_triplet_step(v, terms[na])) continue;
            // G - e for the slope -1 is G + (-1) * e: the product is exact, keeps a NaN as the
            // subtraction does, and x - y is x + (-y), so this changes no bit.
            if (WithGradient) act[na] = {xp, form[a], form[f], smooth_hinge_slope(v)};
            ++na;
        }
    }
    chunk_counts(c, c.find_half)[k] = na;
}

// The table in rounds of points (gradient_call).
template <bool WithGradient>
void block_loop(const triplet_inputs& in, double* G, double* L, double* scratch, worker_team& team)
{
    gradient_call c;
    c.in = &in;
    c.G = G;
    c.scratch = scratch;
    c.layout = block_round_layout(in.d, team.shares(), in.N);
    c.find_cost = 44.0;  // measured on one thread, about the same at every d
    c.units = in.N;
    c.find = block_find<WithGradient>;
    run_gradient_rounds<WithGradient, true>(c, team);
    *L = c.loss / static_cast<double>(in.K);
}

void block_objective(const triplet_inputs& in, double* G, double* L, double* scratch, worker_team& team)
{
    if (G != nullptr) return block_loop<true>(in, G, L, scratch, team);
    block_loop<false>(in, G, L, scratch, team);
}
