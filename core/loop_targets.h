// The family loops in every implementation built in: the reference loops (the order of each
// sum written literally, also the fallback) and the optimised ones, one table per instruction
// set. The functions of families.h run the table of this process's target.
#pragma once

#include <cstddef>
#include <cstdint>

#include "families.h"

// The implementations a process can run: the reference loops everywhere, then the rows of
// loop_target_table.h (the vector sets, each where its processor and compiler build it).
enum class loop_target {
    reference,
#define LOOP_TARGET(NAME, PROCESSORS, LOOPS, CPU_RUNS) NAME,
#include "loop_target_table.h"
#undef LOOP_TARGET
};

// The optimised targets, in the table's order.
const loop_target OPTIMISED_LOOP_TARGETS[] = {
#define LOOP_TARGET(NAME, PROCESSORS, LOOPS, CPU_RUNS) loop_target::NAME,
#include "loop_target_table.h"
#undef LOOP_TARGET
};

// The word TRIPLETMEX_TARGET takes for a target ("reference" for the reference loops).
const char* loop_target_name(loop_target target);

// Whether a target is built on x86 alone (its row's PROCESSORS), and whether this build holds
// its loops (whether or not this CPU runs them).
bool loop_target_x86_only(loop_target target);
bool loop_target_built(loop_target target);

class worker_team;
struct family_loops;

// Each row's table and CPU check, defined by its simd/loops_NAME.cpp.
#define LOOP_TARGET(NAME, PROCESSORS, LOOPS, CPU_RUNS) \
    extern const family_loops* const LOOPS;            \
    bool CPU_RUNS();
#include "loop_target_table.h"
#undef LOOP_TARGET

// What a loops file of a set this build leaves out defines in their place.
#define LOOP_TARGET_NOT_BUILT(LOOPS, CPU_RUNS)        \
    extern const family_loops* const LOOPS = nullptr; \
    bool CPU_RUNS()                                   \
    {                                                 \
        return false;                                 \
    }

// The references of the neighbour search (neighbour_search.h) in groups of this many, each
// group one coordinate after another: panel[(g*d + i)*NEIGHBOUR_PANEL_WIDTH + w] is coordinate
// i of reference g*NEIGHBOUR_PANEL_WIDTH + w. A multiple of every target's lane count.
const int32_t NEIGHBOUR_PANEL_WIDTH = 8;

// Distance rows of the search: for query h < rows (its d coordinates at queries[h], its
// quadratic term qq[h]) and reference r of `groups` packed groups (quadratic term rr[r]),
// D[h*ld + r] = (qq[h] + rr[r]) - (c + c), c = sum over i in order of queries[h][i] * panel
// entry (i, r). Returns the sum of D - D over the rows: 0, or NaN where some D is not finite.
struct distance_rows_call {
    const double* const* queries;
    const double* qq;
    int32_t rows;
    const double* panel;
    const double* rr;
    int32_t groups;
    int32_t d;
    double* D;
    int32_t ld;
};

// One instruction set's optimised family loops. Each splits its work into the team's shares
// and gives the same bits for every number of shares. `scratch` holds optimised_scratch_doubles
// doubles for the family, d and the team's shares; the loops need nothing else besides the
// outputs.
struct family_loops {
    void (*general)(const triplet_inputs& in, double* G, double* L, double* scratch, worker_team& team);
    void (*block_quad_form)(const triplet_inputs& in, double* G, double* L, double* scratch, worker_team& team);
    void (*block_euclidean)(const triplet_inputs& in, double* L, double* weights, double* slopes, double* scratch,
                            worker_team& team);
    void (*column_k_smallest)(const double* A, int32_t m, int32_t n, int32_t k, double fill, double* B, double* I,
                              worker_team& team);
    double (*distance_rows)(const distance_rows_call& c);
};

enum class loop_family { general, block_quad_form, block_euclidean };

// Scratch of the optimised loops of a family for `shares` shares, the same for every target,
// for tables of at most `units` triplets (general) or points (block): a few rows of d doubles
// for each triplet or point of a round (round_sizes.h).
size_t optimised_scratch_doubles(loop_family family, int32_t d, int32_t shares, int32_t units = INT32_MAX);

// The optimised loops of `target`; null for the reference loops, and for a target not built
// for this platform or that this CPU cannot run.
const family_loops* optimised_loops(loop_target target);

// The optimised loops of this process's target (TRIPLETMEX_TARGET, read once), null for the
// reference loops.
const family_loops* process_loops();

// The fastest target this CPU runs.
loop_target best_loop_target();

// The target a setting names (loop_target_name); the best one for a null, empty or unknown
// setting, or one this CPU cannot run.
loop_target loop_target_named(const char* setting);

// The reference loops, with the contracts of the functions of families.h; w and u are scratch
// vectors of d doubles (unused by the block loop without a gradient).
void general_triplet_objective_reference(const triplet_inputs& in, double* G, double* L, double* w, double* u);
void block_quad_form_objective_reference(const triplet_inputs& in, double* G, double* L, double* w, double* u);
void block_euclidean_objective_reference(const triplet_inputs& in, double* L, double* weights, double* slopes);
void column_k_smallest_reference(const double* A, int32_t m, int32_t n, int32_t k, double fill, double* B, double* I);
double distance_rows_reference(const distance_rows_call& c);

// The two reference loops that need scratch, as family functions: their vectors from the heap,
// the defined floating-point mode, the failure returned when the vectors cannot be had.
family_status general_triplet_objective_reference(const triplet_inputs& in, double* G, double* L);
family_status block_quad_form_objective_reference(const triplet_inputs& in, double* G, double* L);
