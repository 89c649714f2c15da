// The record of a call of the general or block loop under M and the places of its scratch:
// what the round pipeline (round_pipeline_tpl.h) and the gradient tiles that add its rounds
// (gradient_tiles_tpl.h) share. Included by both, inside a loops_*.cpp's unnamed namespace,
// after the vector layer; the sizes are round_sizes.h's.
#pragma once

// An active triplet: its differences u = anchor - impostor and w = anchor - target are formed
// again by every owner, over just the coordinates its cells read: the points are never
// written, so every core reads them from a shared cache, where differences one core formed
// would have to be fetched from that core.
struct active_triplet {
    const double* anchor;
    const double* target;
    const double* impostor;
    double g;  // slope
};
static_assert(sizeof(active_triplet) <= ACTIVE_RECORD_DOUBLES * sizeof(double), "a record fits its slot");

// A call of the general or block loop under M, over rounds of its units (triplets or points):
// in each phase the owners add the round found before to their cells of G, worker 0 also adds
// its loss terms in table order, and then every worker finds chunks of the next round, each
// taking the next chunk left, into the other half of the scratch. A worker keeps its cells from
// phase to phase as long as the number of owners stays the same.
struct gradient_call {
    const triplet_inputs* in;
    double* G;
    double loss;
    int32_t workers;
    round_layout layout;
    int32_t units;        // of the table
    int32_t round_begin;  // the first unit of the round being found
    double* scratch;
    int32_t find_half;    // the half the round being found goes to; -1: none this phase
    int32_t add_half;     // the half of the round being added; -1: none this phase
    int32_t chunks[2];    // by half: the chunks of its round, once found
    int32_t find_chunks;  // of the round being found
    int32_t owners;       // the workers that own cells of G this phase
    double find_cost;     // of a unit, in adds of an active triplet
    std::atomic<int32_t> next_chunk;
    // Finds chunk k of the round from round_begin into find_half, with a worker's temporaries.
    void (*find)(gradient_call& c, int32_t k, double* temporaries);
};

double* worker_scratch(const gradient_call& c, int32_t w)
{
    return c.scratch + static_cast<size_t>(w) * c.layout.worker_doubles;
}

double* half_scratch(const gradient_call& c, int32_t h)
{
    return c.scratch + c.layout.halves_at + static_cast<size_t>(h) * c.layout.half_doubles;
}

active_triplet* chunk_records(const gradient_call& c, int32_t h, int32_t k)
{
    return reinterpret_cast<active_triplet*>(half_scratch(c, h) + c.layout.records_at) +
           static_cast<size_t>(k) * c.layout.chunk_actives;
}

double* chunk_terms(const gradient_call& c, int32_t h, int32_t k)
{
    return half_scratch(c, h) + c.layout.terms_at + static_cast<size_t>(k) * c.layout.chunk_actives;
}

int32_t* chunk_counts(const gradient_call& c, int32_t h)
{
    return reinterpret_cast<int32_t*>(half_scratch(c, h) + c.layout.counts_at);
}

// Units begin .. end - 1 of chunk k of the round being found.
void chunk_units(const gradient_call& c, int32_t k, int32_t& begin, int32_t& end)
{
    begin = c.round_begin + k * c.layout.chunk_units;
    end = c.units - begin < c.layout.chunk_units ? c.units : begin + c.layout.chunk_units;
}
