// The functions of families.h: each call runs the optimised loops of this process's target, or
// the reference loops where the sizes leave nothing to run side by side, the target is the
// reference, or the optimised scratch is not available.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/call_plan.h"
#include "runtime/float_mode.h"
#include "loop_targets.h"
#include "triplet_core.h"
#include "round_sizes.h"
#include "runtime/worker_team.h"

// The table of this process's target, TRIPLETMEX_TARGET read and the CPU asked on the first
// call and kept. Atomics with constant initial values need no guard of the C++ runtime (the
// plug-ins need none of it); two first calls at once choose the same.
const family_loops* process_loops()
{
    static std::atomic<const family_loops*> loops{nullptr};
    static std::atomic<bool> chosen{false};
    if (!chosen.load(std::memory_order_acquire)) {
        loops.store(optimised_loops(loop_target_named(std::getenv("TRIPLETMEX_TARGET"))), std::memory_order_relaxed);
        chosen.store(true, std::memory_order_release);
    }
    return loops.load(std::memory_order_relaxed);
}

namespace {

// The optimised scratch for the plan's shares, or for one share when that cannot be had (then
// the call runs on one thread), or null. From malloc: the loops write before they read, and a
// block the heap has given out before needs no clearing.
double* allocate_optimised_scratch(loop_family family, int32_t d, int32_t units, call_plan& plan)
{
    for (;;) {
        const size_t doubles = optimised_scratch_doubles(family, d, plan.shares, units);
        void* p = doubles < SIZE_MAX / sizeof(double) ? std::malloc(doubles * sizeof(double)) : nullptr;
        if (p != nullptr || plan.shares == 1) return static_cast<double*>(p);
        plan = {1, 1};
    }
}

}  // namespace

size_t optimised_scratch_doubles(loop_family family, int32_t d, int32_t shares, int32_t units)
{
    if (family == loop_family::general) return general_round_layout(d, shares, units).doubles;
    if (family == loop_family::block_quad_form) return block_round_layout(d, shares, units).doubles;
    // In 64 bits, and past what a size holds the most it holds, which no allocation gives: on
    // a 32-bit build many shares of a large d would not fit.
    const uint64_t doubles = static_cast<uint64_t>(shares) * (2 * euclidean_share_doubles(d, shares) + 1) + 1;
    const uint64_t largest = SIZE_MAX / sizeof(double);
    return doubles < largest ? static_cast<size_t>(doubles) : static_cast<size_t>(largest);
}

namespace {

const bool X86_ONLY_any = false;
const bool X86_ONLY_x86 = true;

struct target_row {
    loop_target target;
    const char* name;
    bool x86_only;
    const family_loops* loops;
    bool (*cpu_runs)();
};

const target_row TARGET_ROWS[] = {
#define LOOP_TARGET(NAME, PROCESSORS, LOOPS, CPU_RUNS) \
    {loop_target::NAME, #NAME, X86_ONLY_##PROCESSORS, LOOPS, CPU_RUNS},
#include "loop_target_table.h"
#undef LOOP_TARGET
};

const target_row* row_of(loop_target target)
{
    for (const target_row& row : TARGET_ROWS)
        if (row.target == target) return &row;
    return nullptr;
}

}  // namespace

const char* loop_target_name(loop_target target)
{
    const target_row* row = row_of(target);
    return row != nullptr ? row->name : "reference";
}

bool loop_target_x86_only(loop_target target)
{
    const target_row* row = row_of(target);
    return row != nullptr && row->x86_only;
}

bool loop_target_built(loop_target target)
{
    const target_row* row = row_of(target);
    return row != nullptr && row->loops != nullptr;
}

const family_loops* optimised_loops(loop_target target)
{
    const target_row* row = row_of(target);
    return row != nullptr && row->loops != nullptr && row->cpu_runs() ? row->loops : nullptr;
}

loop_target best_loop_target()
{
    loop_target best = loop_target::reference;
    for (const target_row& row : TARGET_ROWS)
        if (optimised_loops(row.target) != nullptr) best = row.target;
    return best;
}

loop_target loop_target_named(const char* setting)
{
    if (setting == nullptr) return best_loop_target();
    if (std::strcmp(setting, "reference") == 0) return loop_target::reference;
    for (const target_row& row : TARGET_ROWS)
        if (std::strcmp(setting, row.name) == 0 && optimised_loops(row.target) != nullptr) return row.target;
    return best_loop_target();
}

// Each runs the optimised loops, on the threads the call's size is worth, where their scratch
// is there, and the reference loops otherwise. Below the minimum sizes one thread runs the
// reference loops; a call forced onto several threads runs the optimised ones at any size.
family_status general_triplet_objective(const triplet_inputs& in, double* G, double* L)
{
    call_plan plan = plan_call(in.K, general_work(in.d));
    const family_loops* loops = in.d >= GENERAL_MIN_D || plan.threads > 1 ? process_loops() : nullptr;
    double* scratch = loops != nullptr ? allocate_optimised_scratch(loop_family::general, in.d, in.K, plan) : nullptr;
    if (scratch == nullptr) return general_triplet_objective_reference(in, G, L);
    {
        worker_team team(plan.shares, plan.threads);
        const defined_float_mode mode;
        loops->general(in, G, L, scratch, team);
    }
    std::free(scratch);
    return family_status::done;
}

family_status block_quad_form_objective(const triplet_inputs& in, double* G, double* L)
{
    call_plan plan = plan_call(in.N, block_work(in.d));
    const family_loops* loops = process_loops();
    double* scratch =
        loops != nullptr ? allocate_optimised_scratch(loop_family::block_quad_form, in.d, in.N, plan) : nullptr;
    if (scratch == nullptr) return block_quad_form_objective_reference(in, G, L);
    {
        worker_team team(plan.shares, plan.threads);
        const defined_float_mode mode;
        loops->block_quad_form(in, G, L, scratch, team);
    }
    std::free(scratch);
    return family_status::done;
}

void block_euclidean_objective(const triplet_inputs& in, double* L, double* weights, double* slopes)
{
    call_plan plan = plan_call(in.N, euclidean_work(in.d));
    const family_loops* loops = in.d >= EUCLIDEAN_MIN_D || plan.threads > 1 ? process_loops() : nullptr;
    double* scratch =
        loops != nullptr ? allocate_optimised_scratch(loop_family::block_euclidean, in.d, in.N, plan) : nullptr;
    if (scratch == nullptr) {
        const defined_float_mode mode;
        return block_euclidean_objective_reference(in, L, weights, slopes);
    }
    {
        worker_team team(plan.shares, plan.threads);
        const defined_float_mode mode;
        loops->block_euclidean(in, L, weights, slopes, scratch, team);
    }
    std::free(scratch);
}

namespace {

// A check over `units` runs of numbers, in shares on the threads it is worth; a share that
// finds a number out of range says so.
struct number_check {
    const double* T;
    int32_t units, N, shares;
    bool block;
    std::atomic<bool> valid;
};

bool numbers_in_range(const number_check& c, int32_t begin, int32_t end)
{
    return c.block ? block_numbers_in_range(c.T, begin, end, c.N) : general_numbers_in_range(c.T, begin, end, c.N);
}

void check_share(void* context, int32_t s)
{
    number_check& c = *static_cast<number_check*>(context);
    const int32_t begin = static_cast<int32_t>(int64_t{c.units} * s / c.shares);
    const int32_t end = static_cast<int32_t>(int64_t{c.units} * (s + 1) / c.shares);
    if (!numbers_in_range(c, begin, end)) c.valid.store(false);
}

bool numbers_valid(const double* T, int32_t units, int32_t N, bool block)
{
    const call_plan plan = plan_call(units, (block ? 11 : 1) * NUMBER_WORK);
    number_check c{T, units, N, plan.shares, block, {true}};
    if (plan.threads == 1) return numbers_in_range(c, 0, units);
    worker_team team(plan.shares, plan.threads);
    team.run(check_share, &c);
    return c.valid.load();
}

}  // namespace

bool general_point_numbers_valid(const double* T, int32_t K, int32_t N)
{
    return numbers_valid(T, 3 * K, N, false);
}

bool block_point_numbers_valid(const double* T, int32_t N)
{
    return numbers_valid(T, N, N, true);
}

void stop_family_threads()
{
    stop_worker_threads();
}

void column_k_smallest(const double* A, int32_t m, int32_t n, int32_t k, double fill, double* B, double* I)
{
    const call_plan plan = plan_call(n, selection_work(m, k));
    const family_loops* loops = m >= SELECTION_MIN_ROWS || plan.threads > 1 ? process_loops() : nullptr;
    const defined_float_mode mode;
    if (loops == nullptr) return column_k_smallest_reference(A, m, n, k, fill, B, I);
    worker_team team(plan.shares, plan.threads);
    loops->column_k_smallest(A, m, n, k, fill, B, I, team);
}
