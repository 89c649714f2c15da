// The optimised block loop in Euclidean space: the three target distances of a point side by
// side, its 30 impostor distances in lanes with their own early stops, the triplet steps by
// vector. Included by each loops_*.cpp inside its unnamed namespace, after the vector layer.

// The four lane sums of sq_euclidean_4lane are the lanes of 4 / LANES vectors: each lane keeps
// its own coordinates in order, the tail goes to lane 2, and the lanes are combined as there.
// The three targets of a point run side by side, each in its own vectors. A vector wider than
// the four sums leaves them to sq_euclidean_4lane itself.
void target_distances(const double* a, const double* const* b, int32_t d, double* Dt)
{
    if (LANES > 4) {
        for (int t = 0; t < TARGETS_PER_POINT; ++t) Dt[t] = sq_euclidean_4lane(a, b[t], d);
        return;
    }
    const int NV = LANES <= 4 ? 4 / LANES : 1;
    vd s[TARGETS_PER_POINT][NV];
    UNROLL_FULLY
    for (int t = 0; t < TARGETS_PER_POINT; ++t) UNROLL_FULLY
    for (int h = 0; h < NV; ++h) s[t][h] = zero();
    int32_t i = 0;
    for (; i < d - 3; i += 4) UNROLL_FULLY
    for (int t = 0; t < TARGETS_PER_POINT; ++t) UNROLL_FULLY
    for (int h = 0; h < NV; ++h) {
        const vd e = loadu(a + i + h * LANES) - loadu(b[t] + i + h * LANES);
        s[t][h] = s[t][h] + e * e;
    }
    for (int t = 0; t < TARGETS_PER_POINT; ++t) {
        double lane[NV * LANES];
        UNROLL_FULLY
        for (int h = 0; h < NV; ++h) storeu(lane + h * LANES, s[t][h]);
        for (int32_t k = i; k < d; ++k) {
            const double e = a[k] - b[t][k];
            lane[2] = lane[2] + e * e;
        }
        Dt[t] = (lane[0] + lane[1]) + (lane[2] + lane[3]);
    }
}

// Impostor lanes of a point: its 30 impostors, then padding that never passes its bound.
const int32_t IMPOSTOR_LANES = TRIPLETS_PER_POINT + 2;
// The blocks of four the lanes add before their one check against the bounds, of the `blocks`
// of a sum: five eighths of them. Before it hardly any impostor has passed its bound; after
// it the lanes left mostly run to the end, and a further check would cost a pass over all of
// them for the few it frees.
int32_t impostor_check_blocks(int32_t blocks)
{
    return blocks - blocks * 3 / 8;
}

// The impostors still summing, packed into the first lanes: column, sum so far, bound, and
// the impostor's place among the point's 30.
struct impostor_lanes {
    const double* column[IMPOSTOR_LANES];
    double sum[IMPOSTOR_LANES];
    double bound[IMPOSTOR_LANES];
    int32_t who[IMPOSTOR_LANES];
};

// Lanes o .. o + NV*LANES - 1 add their blocks i .. end - 1 (whole blocks of four), each lane its
// own sum of sq_euclidean_bounded in block order.
// Returns a bit per lane whose sum has passed its bound.
template <int NV>
int impostor_round(const double* xp, impostor_lanes& lanes, int32_t o, int32_t i, int32_t end)
{
    vd s[NV];
    UNROLL_FULLY
    for (int j = 0; j < NV; ++j) s[j] = loadu(lanes.sum + o + j * LANES);
    for (; i < end; i += 4) UNROLL_FULLY
    for (int j = 0; j < NV; ++j) s[j] = s[j] + block_sq_sums(xp, lanes.column + o + j * LANES, i);
    int passed = 0;
    UNROLL_FULLY
    for (int j = 0; j < NV; ++j) {
        storeu(lanes.sum + o + j * LANES, s[j]);
        passed |= movemask(cmpgt(s[j], loadu(lanes.bound + o + j * LANES))) << (j * LANES);
    }
    return passed;
}

// Lanes past n, up to a whole vector: the anchor itself, a zero sum that never passes its
// bound, so that no pad counts as passed; only the first n lanes are read back.
void pad_lanes(const double* xp, impostor_lanes& lanes, int32_t n)
{
    for (int32_t l = n; l < (n + LANES - 1) / LANES * LANES; ++l) {
        lanes.column[l] = xp;
        lanes.sum[l] = 0.0;
        lanes.bound[l] = __builtin_inf();
        lanes.who[l] = TRIPLETS_PER_POINT;
    }
}

// Records every lane's sum and keeps, in order, the lanes whose sum has not passed its bound;
// returns their number.
int32_t keep_summing(impostor_lanes& lanes, int32_t n, double* Di)
{
    int32_t kept = 0;
    for (int32_t l = 0; l < n; ++l) {
        const double sum = lanes.sum[l];
        Di[lanes.who[l]] = sum;
        lanes.column[kept] = lanes.column[l];
        lanes.sum[kept] = sum;
        lanes.bound[kept] = lanes.bound[l];
        lanes.who[kept] = lanes.who[l];
        kept += !(sum > lanes.bound[l]);
    }
    return kept;
}

// Distances of the 30 impostors of anchor xp, in Di. Lanes add their blocks in two rounds;
// after the first, those whose sum has passed the bound leave, the others are packed together,
// so that few vectors run on for one slow lane. A lane leaves at the end of the round in which
// it passed the bound, not at that block: its sum then grows only by squares, stays above the
// bound, and its triplet step (v >= 1) is the same. The lanes left after the last block add
// their tail as sq_euclidean_bounded does.
void impostor_distances(const double* xp, const double* const* column, const double* bound, int32_t d, double* Di)
{
    impostor_lanes lanes;
    for (int32_t f = 0; f < TRIPLETS_PER_POINT; ++f) {
        lanes.column[f] = column[f];
        lanes.sum[f] = 0.0;
        lanes.bound[f] = bound[f];
        lanes.who[f] = f;
    }
    int32_t n = TRIPLETS_PER_POINT;
    const int32_t blocks_end = d / 4 * 4;
    const int32_t check = 4 * impostor_check_blocks(d / 4);
    int32_t i = 0;
    while (n > 0 && i < blocks_end) {
        pad_lanes(xp, lanes, n);
        const int32_t end = i < check ? check : blocks_end;
        const int32_t vectors = (n + LANES - 1) / LANES;
        int passed = 0;
        int32_t v = 0;
        for (; v + 2 <= vectors; v += 2) passed |= impostor_round<2>(xp, lanes, v * LANES, i, end);
        if (v < vectors) passed |= impostor_round<1>(xp, lanes, v * LANES, i, end);
        i = end;
        if (i == blocks_end) break;  // the tail below adds to every lane and records it
        if (passed != 0) n = keep_summing(lanes, n, Di);
    }
    for (int32_t l = 0; l < n; ++l) {
        const double* x = lanes.column[l];
        double sum = lanes.sum[l];
        for (int32_t k = i; k < d; ++k) {
            const double e = xp[k] - x[k];
            sum = sum + e * e;
        }
        Di[lanes.who[l]] = sum;
    }
}

// The first count columns' cache lines up to d: they lie anywhere in X, so no hardware
// prefetcher foresees them. Of an impostor only the head is requested: many stop within it,
// and requesting every line of all 30 stalled the loop more than it saved.
const int32_t IMPOSTOR_PREFETCH_DOUBLES = 16;
void prefetch_columns(const double* const* columns, int32_t count, int32_t d)
{
    for (int32_t c = 0; c < count; ++c)
        for (int32_t i = 0; i < d; i += 8) __builtin_prefetch(columns[c] + i);
}

// The triplet steps of LANES triplets, one per lane: the weights or slopes of triplets t ..,
// and their loss terms into terms.
template <bool WithWeights, bool WithSlopes>
void triplet_steps(const double* Di, const double* Dt, int32_t t, double K, double* terms, double* weights,
                   double* slopes)
{
    vd term, weight, slope = WithSlopes ? loadu(slopes + t) : zero();
    euclidean_triplet_step(loadu(Di) - loadu(Dt), K, term, weight, slope);
    storeu(terms, term);
    if (WithWeights) storeu(weights + t, weight);
    if (WithSlopes) storeu(slopes + t, slope);
}

template <bool WithWeights, bool WithSlopes>
void euclidean_run(void* context, int32_t run)
{
    euclidean_call& c = *static_cast<euclidean_call*>(context);
    wait_for_slot(c, run);
    const triplet_inputs& in = *c.in;
    const int32_t d = in.d;
    const double K = static_cast<double>(in.K);
    double* terms = run_terms(c, run);
    const int32_t begin = run * c.per_run, end = begin + run_points(c, run);
    const double* target[2][TARGETS_PER_POINT];
    const double* impostor[2][TRIPLETS_PER_POINT];
    block_columns(in, begin, target[0], impostor[0]);
    for (int32_t p = begin; p < end; ++p, terms += TRIPLETS_PER_POINT) {
        const int cur = (p - begin) & 1;
        const double* xp = in.X + p * d;
        if (p + 1 < end) {
            block_columns(in, p + 1, target[1 - cur], impostor[1 - cur]);
            prefetch_columns(target[1 - cur], TARGETS_PER_POINT, d);
            const int32_t head = d < IMPOSTOR_PREFETCH_DOUBLES ? d : IMPOSTOR_PREFETCH_DOUBLES;
            prefetch_columns(impostor[1 - cur], TRIPLETS_PER_POINT, head);
        }
        double Dt[TRIPLETS_PER_POINT], bound[TRIPLETS_PER_POINT], Di[TRIPLETS_PER_POINT];
        double target_sq[TARGETS_PER_POINT];
        target_distances(xp, target[cur], d, target_sq);
        for (int32_t a = 0; a < TARGETS_PER_POINT; ++a) {
            const double dt = target_sq[a];
            for (int32_t b = 0; b < IMPOSTORS_PER_TARGET; ++b) {
                Dt[a * IMPOSTORS_PER_TARGET + b] = dt;
                bound[a * IMPOSTORS_PER_TARGET + b] = dt + 1.0;
            }
        }
        impostor_distances(xp, impostor[cur], bound, d, Di);
        const int32_t t = p * TRIPLETS_PER_POINT;
        int32_t f = 0;
        for (; f + LANES <= TRIPLETS_PER_POINT; f += LANES)
            triplet_steps<WithWeights, WithSlopes>(Di + f, Dt + f, t + f, K, terms + f, c.weights, c.slopes);
        for (; f < TRIPLETS_PER_POINT; ++f)
            terms[f] = euclidean_triplet<WithWeights, WithSlopes>(Di[f] - Dt[f], K, t + f, c.weights, c.slopes);
    }
    finish_run(c, run);
}

// The scratch holds 2 x shares slots of terms (euclidean_share_doubles each), then their
// ready flags.
template <bool WithWeights, bool WithSlopes>
void euclidean_loop(const triplet_inputs& in, double* L, double* weights, double* slopes, double* scratch,
                    worker_team& team)
{
    euclidean_call c;
    c.in = &in;
    c.weights = weights;
    c.slopes = slopes;
    c.loss = 0.0;
    const int32_t shares = team.shares();
    c.per_run = per_share_units(in.N, shares, euclidean_round_points(in.d, shares));
    c.runs = static_cast<int32_t>((int64_t{in.N} + c.per_run - 1) / c.per_run);
    c.slots = 2 * shares;
    c.scratch = scratch;
    c.slot_doubles = euclidean_share_doubles(in.d, shares);
    c.ready = reinterpret_cast<std::atomic<bool>*>(scratch + c.slots * c.slot_doubles);
    for (int32_t s = 0; s < c.slots; ++s) new (&c.ready[s]) std::atomic<bool>(false);
    c.added.store(0);
    c.adding.store(false);
    if (c.runs > 0) team.run(euclidean_run<WithWeights, WithSlopes>, &c, c.runs);
    *L = c.loss / static_cast<double>(in.K);
}

void euclidean_objective(const triplet_inputs& in, double* L, double* weights, double* slopes, double* scratch,
                         worker_team& team)
{
    if (weights != nullptr) return euclidean_loop<true, false>(in, L, weights, nullptr, scratch, team);
    if (slopes != nullptr) return euclidean_loop<false, true>(in, L, nullptr, slopes, scratch, team);
    euclidean_loop<false, false>(in, L, nullptr, nullptr, scratch, team);
}
