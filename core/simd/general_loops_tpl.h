// The optimised general-triplet loop: the margins of a batch of triplets side by side, one per
// lane; the gradient over the active ones in table order. Included by each loops_*.cpp inside
// its unnamed namespace, after the vector layer.

const int32_t GENERAL_BATCH = GENERAL_MARGIN_LANES;
// Lane vectors whose accumulators and operands stay in registers together.
const int32_t MARGIN_GROUP_VECTORS = 4;

// The columns of one batch: anchor, target and impostor of each lane. Lanes past the batch
// repeat its first triplet; their margins are never read.
struct batch_columns {
    const double* xi[GENERAL_BATCH];
    const double* xj[GENERAL_BATCH];
    const double* xl[GENERAL_BATCH];
};

void read_batch_columns(const triplet_inputs& in, int32_t t0, int32_t nb, batch_columns& cols)
{
    for (int32_t lane = 0; lane < GENERAL_BATCH; ++lane) {
        const double* column = in.T + 3 * (t0 + (lane < nb ? lane : 0));
        cols.xi[lane] = in.X + general_point_offset(column[0], in.d);
        cols.xj[lane] = in.X + general_point_offset(column[1], in.d);
        cols.xl[lane] = in.X + general_point_offset(column[2], in.d);
    }
}

// out[r * GENERAL_BATCH + l] = a[l][r] - b[l][r] for the LANES lanes l from a and b: differences
// formed by triplet, then turned by coordinate in the registers.
void transposed_differences(const double* const* a, const double* const* b, int32_t d, double* out)
{
    int32_t r = 0;
    for (; r + LANES <= d; r += LANES) {
        vd rows[LANES];
        UNROLL_FULLY
        for (int l = 0; l < LANES; ++l) rows[l] = loadu(a[l] + r) - loadu(b[l] + r);
        transpose(rows);
        UNROLL_FULLY
        for (int k = 0; k < LANES; ++k) storeu(out + (r + k) * GENERAL_BATCH, rows[k]);
    }
    for (; r < d; ++r)
        for (int l = 0; l < LANES; ++l) out[r * GENERAL_BATCH + l] = a[l][r] - b[l][r];
}

void fill_general_batch(const batch_columns& cols, int32_t d, int32_t nb, double* Ut, double* Wt)
{
    for (int32_t l = 0; l < nb; l += LANES) {
        transposed_differences(cols.xi + l, cols.xj + l, d, Wt + l);
        transposed_differences(cols.xi + l, cols.xl + l, d, Ut + l);
    }
}

// Lanes hold the margins of NV*LANES triplets: each adds ((u[s]*u[r]) - (w[s]*w[r])) * M[r + s*d]
// for s outer, r inner, exactly the one sum of quad_form_margin, one lane per triplet.
template <int NV>
void general_margins(const double* Ut, const double* Wt, const double* M, int32_t d, double* v)
{
    vd acc[NV];
    UNROLL_FULLY
    for (int j = 0; j < NV; ++j) acc[j] = zero();
    for (int32_t s = 0; s < d; ++s) {
        const double* column = M + s * d;
        vd us[NV], ws[NV];
        UNROLL_FULLY
        for (int j = 0; j < NV; ++j) {
            us[j] = loadu(Ut + s * GENERAL_BATCH + j * LANES);
            ws[j] = loadu(Wt + s * GENERAL_BATCH + j * LANES);
        }
        const double* urow = Ut;
        const double* wrow = Wt;
        for (int32_t r = 0; r < d; ++r, urow += GENERAL_BATCH, wrow += GENERAL_BATCH) {
            const vd m = splat(column[r]);
            UNROLL_FULLY
            for (int j = 0; j < NV; ++j)
                acc[j] = acc[j] + ((us[j] * loadu(urow + j * LANES)) - (ws[j] * loadu(wrow + j * LANES))) * m;
        }
    }
    UNROLL_FULLY
    for (int j = 0; j < NV; ++j) storeu(v + j * LANES, acc[j]);
}

void general_batch_margins(const double* Ut, const double* Wt, const double* M, int32_t d, int32_t nb, double* v)
{
    const int32_t vectors = (nb + LANES - 1) / LANES;
    for (int32_t j = 0; j < vectors; j += MARGIN_GROUP_VECTORS) {
        const int32_t o = j * LANES;
        switch (vectors - j < MARGIN_GROUP_VECTORS ? vectors - j : MARGIN_GROUP_VECTORS) {
        case 1: general_margins<1>(Ut + o, Wt + o, M, d, v + o); break;
        case 2: general_margins<2>(Ut + o, Wt + o, M, d, v + o); break;
        case 3: general_margins<3>(Ut + o, Wt + o, M, d, v + o); break;
        default: general_margins<4>(Ut + o, Wt + o, M, d, v + o); break;
        }
    }
}

// Chunk k: one batch of triplets. A worker's temporaries: Ut, Wt (d rows of GENERAL_BATCH
// lanes: the batch's differences by coordinate).
template <bool WithGradient, bool WithLoss>
void general_find(gradient_call& c, int32_t k, double* temporaries)
{
    const triplet_inputs& in = *c.in;
    const int32_t d = in.d;
    double* Ut = temporaries;
    double* Wt = Ut + d * GENERAL_BATCH;
    double* terms = chunk_terms(c, c.find_half, k);
    active_triplet* act = chunk_records(c, c.find_half, k);
    int32_t t0, end;
    chunk_units(c, k, t0, end);
    const int32_t nb = end - t0;
    batch_columns cols;
    read_batch_columns(in, t0, nb, cols);
    fill_general_batch(cols, d, nb, Ut, Wt);
    double v[GENERAL_BATCH];
    general_batch_margins(Ut, Wt, in.M, d, nb, v);
    int32_t na = 0;
    for (int32_t lane = 0; lane < nb; ++lane) {
        double term, g;
        if (!general_triplet_step(v[lane], term, g)) continue;
        if (WithLoss) terms[na] = term;
        if (WithGradient) act[na] = {cols.xi[lane], cols.xj[lane], cols.xl[lane], g};
        ++na;
    }
    chunk_counts(c, c.find_half)[k] = na;
}

// The table in rounds of triplets (gradient_call).
template <bool WithGradient, bool WithLoss>
void general_loop(const triplet_inputs& in, double* G, double* L, double* scratch, worker_team& team)
{
    gradient_call c;
    c.in = &in;
    c.G = G;
    c.scratch = scratch;
    c.layout = general_round_layout(in.d, team.shares(), in.K);
    c.find_cost = 1.9;  // measured on one thread, about the same at every d
    c.units = in.K;
    c.find = general_find<WithGradient, WithLoss>;
    run_gradient_rounds<WithGradient, WithLoss>(c, team);
    if (WithLoss) *L = c.loss / static_cast<double>(in.K);
}

void general_objective(const triplet_inputs& in, double* G, double* L, double* scratch, worker_team& team)
{
    if (G != nullptr && L != nullptr) return general_loop<true, true>(in, G, L, scratch, team);
    if (G != nullptr) return general_loop<true, false>(in, G, L, scratch, team);
    if (L != nullptr) general_loop<false, true>(in, G, L, scratch, team);
}
