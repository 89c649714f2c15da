// The round pipelines of the optimised loops, apart from what their rounds compute. Included
// by each loops_*.cpp inside its unnamed namespace, after the vector layer; the sizes of the
// rounds and of their scratch are round_sizes.h's.
//
// The general and block loops under M: phases that add the round found before to G while the
// next round is found (gradient_call), the adding done by the gradient tiles. The Euclidean
// block loop: runs of points taken by whichever thread is free, their loss terms added in
// table order under a baton (euclidean_call).
#include "gradient_call_tpl.h"
#include "gradient_tiles_tpl.h"

// ---- Rounds of the loops under M ----

// Addition commutes exactly and no term is NaN, so this is the general loop's loss + term and
// the block loop's term + loss alike.
template <bool WithGradient, bool WithLoss>
void gradient_phase(void* context, int32_t w)
{
    gradient_call& c = *static_cast<gradient_call*>(context);
    if (c.add_half >= 0) {
        const int32_t h = c.add_half;
        if (WithLoss && w == 0) {
            const int32_t* counts = chunk_counts(c, h);
            for (int32_t k = 0; k < c.chunks[h]; ++k) {
                const double* terms = chunk_terms(c, h, k);
                for (int32_t i = 0; i < counts[k]; ++i) c.loss = c.loss + terms[i];
            }
        }
        if (WithGradient && w < c.owners) gradient_round(c, h, w, c.owners);
    }
    if (c.find_half < 0) return;
    double* temporaries = worker_scratch(c, w);
    const int32_t chunks = c.find_chunks;
    if (c.workers == 1) {  // nothing to share
        for (int32_t k = 0; k < chunks; ++k) c.find(c, k, temporaries);
        return;
    }
    for (int32_t k = c.next_chunk.fetch_add(1); k < chunks; k = c.next_chunk.fetch_add(1)) c.find(c, k, temporaries);
}

// Owners' share of the phase beyond what one thread's costs would give them: an owner's add on
// many threads reads its points from other cores and costs more than on one.
const double OWNER_SLACK = 2.5;

// The workers that own cells of G in a phase: enough to add the round found before while the
// others find the next one, at about the pace of the whole phase, but no more: every owner reads
// each active triplet's points, so owners beyond that only move more data between the cores.
int32_t gradient_owners(const gradient_call& c, bool finding)
{
    if (c.add_half < 0 || !finding || c.workers == 1) return c.workers;
    const int32_t* counts = chunk_counts(c, c.add_half);
    int64_t actives = 0;
    for (int32_t k = 0; k < c.chunks[c.add_half]; ++k) actives += counts[k];
    const double add = static_cast<double>(actives);
    const double find = c.find_cost * static_cast<double>(c.find_chunks) * c.layout.chunk_units;
    const double wanted = OWNER_SLACK * c.workers * add / (add + find + 1.0);
    const int32_t owners = static_cast<int32_t>(wanted) + 1;
    return owners < c.workers ? owners : c.workers;
}

// The rounds over c.units units; then G mirrored and divided by K. The loss is left in c.loss.
template <bool WithGradient, bool WithLoss>
void run_gradient_rounds(gradient_call& c, worker_team& team)
{
    c.loss = 0.0;
    c.workers = team.threads();
    const int32_t halves = c.workers > 1 ? 2 : 1;  // the layout has two whenever a team may have several threads
    const int64_t round = int64_t{c.layout.chunks} * c.layout.chunk_units;
    const int64_t rounds = (c.units + round - 1) / round;
    for (int64_t r = 0; r <= rounds && rounds > 0; ++r) {  // phase r: add round r - 1, find round r
        c.add_half = r > 0 ? static_cast<int32_t>((r - 1) % halves) : -1;
        c.find_half = r < rounds ? static_cast<int32_t>(r % halves) : -1;
        c.round_begin = static_cast<int32_t>(r < rounds ? r * round : 0);
        if (c.find_half >= 0) {
            const int64_t left = c.units - r * round;
            const int64_t units = left < round ? left : round;
            c.find_chunks = static_cast<int32_t>((units + c.layout.chunk_units - 1) / c.layout.chunk_units);
        }
        c.owners = gradient_owners(c, r < rounds);
        c.next_chunk.store(0);
        team.run_per_worker(gradient_phase<WithGradient, WithLoss>, &c);
        if (c.find_half >= 0) c.chunks[c.find_half] = c.find_chunks;  // on one thread the add read the old count
    }
    if (WithGradient) mirror_and_divide(c.G, c.in->d, static_cast<double>(c.in->K));
}

// ---- Runs of the Euclidean block loop ----

// A call in runs of points, all posted in one phase and taken in order by whichever thread is
// free. A run writes the weights or slopes of its points and keeps the loss terms of their 30
// triplets in a slot of the scratch; the terms are added to the loss run by run, in table
// order, by one thread at a time: whichever finishes a run takes the `adding` baton and adds
// every run that is ready, so the one chain of additions that cannot be split runs beside the
// distances and not after them. Run r's slot is r % slots; a thread that would take a slot
// whose terms have not been added yet helps with the adding until they are.
struct euclidean_call {
    const triplet_inputs* in;
    double* weights;
    double* slopes;
    double loss;      // under the baton
    int32_t per_run;  // points per run
    int32_t runs, slots;
    double* scratch;  // by slot: 30 loss terms per point of the run
    size_t slot_doubles;
    std::atomic<bool>* ready;                // by slot: the run in it has its terms
    alignas(64) std::atomic<int32_t> added;  // runs whose terms are in the loss
    alignas(64) std::atomic<bool> adding;
};

double* run_terms(euclidean_call& c, int32_t run)
{
    return c.scratch + static_cast<size_t>(run % c.slots) * c.slot_doubles;
}

int32_t run_points(const euclidean_call& c, int32_t run)
{
    const int32_t begin = run * c.per_run;
    return c.in->N - begin < c.per_run ? c.in->N - begin : c.per_run;
}

// Adds the ready runs in order while this thread holds the baton. A run made ready just as
// the holder found it not ready and let go is seen by the holder's look after letting go, or
// by its maker's taking of the baton: one of the two adds it. The baton is let go by an
// exchange, not a store: the look that follows must not be taken before it, and a store then
// load is the one order that emulators of weaker processors on x86 (qemu-user for AArch64)
// do not keep even for sequentially consistent atomics.
void add_ready_runs(euclidean_call& c)
{
    while (!c.adding.exchange(true)) {
        int32_t r = c.added.load();
        for (; r < c.runs && c.ready[r % c.slots].load(); ++r) {
            const double* terms = run_terms(c, r);
            const int32_t n = run_points(c, r) * TRIPLETS_PER_POINT;
            for (int32_t i = 0; i < n; ++i) c.loss = terms[i] + c.loss;
            c.ready[r % c.slots].store(false);
            c.added.store(r + 1);
        }
        c.adding.exchange(false);
        if (r == c.runs || !c.ready[r % c.slots].load()) return;
    }
}

// Waits until run `run`'s slot is free, helping with the adding meanwhile.
void wait_for_slot(euclidean_call& c, int32_t run)
{
    for (int n = 1; run - c.added.load() >= c.slots; ++n) {
        add_ready_runs(c);
        if (n % 64 == 0) yield_processor();  // the adder may be waiting for a processor
        else spin_pause();
    }
}

// Run `run` has its terms in its slot: marks it ready and adds what is ready.
void finish_run(euclidean_call& c, int32_t run)
{
    c.ready[run % c.slots].store(true);
    add_ready_runs(c);
}
