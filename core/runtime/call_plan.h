// How a call runs: the threads it is worth, the shares its work is cut into, and the figures
// that weigh them (what threads cost to wake and to wait for, what a unit of each family's
// work costs). The one place of that policy; worker_team.h is the mechanism that runs a plan.
#pragma once

#include <cstdint>

// A call on one thread has one share; a call on several has SHARES_PER_THREAD per thread, so
// that threads that have a processor to themselves take more shares than those that share
// one for a while.
const int32_t SHARES_PER_THREAD = 4;

// What a call on several threads spends on them: the wake of the sleeping ones, about the same
// for any number since they wake in a tree, and a little per thread at each phase's end. A call
// of one empty phase on threads that were asleep took 20 to 65 microseconds on 2 to 15 threads
// on a virtual machine.
const double WAKE_NANOSECONDS = 50000.0;
const double THREAD_NANOSECONDS = 4000.0;

// The number of threads, the calling one included, for a call with `units` units of work
// (triplets, points or columns) of about `nanoseconds_per_unit` each on one thread.
// TRIPLETMEX_NUM_THREADS sets it to exactly N (at most `units`) when it is a whole number from
// 1 to 1024; unset, empty, 0 or anything else means the default: the CPUs this process may run
// on, cut so that every thread saves more than it costs to wake and to wait for. Never below 1.
int32_t call_threads(int64_t units, double nanoseconds_per_unit);

// The shares of a call on `threads` threads, and the threads a call of `shares` shares plans.
inline int32_t shares_for_threads(int32_t threads)
{
    return threads > 1 ? threads * SHARES_PER_THREAD : 1;
}

inline int32_t threads_for_shares(int32_t shares)
{
    return shares > 1 ? (shares + SHARES_PER_THREAD - 1) / SHARES_PER_THREAD : 1;
}

// A call's threads, the calling one included, and its shares.
struct call_plan {
    int32_t threads;
    int32_t shares;
};

// The plan of a call of `units` units of about `nanoseconds_per_unit` each, its shares no
// more than `most_shares`.
call_plan plan_call(int64_t units, double nanoseconds_per_unit, int64_t most_shares = INT32_MAX);

// Nanoseconds a unit of work (triplet, point or column) of a family takes on one thread,
// roughly: what the optimised loops took per unit with AVX2.
inline double general_work(int32_t d)
{
    return 0.15 * d * d + 20.0;
}
inline double block_work(int32_t d)
{
    return 3.0 * d * d + 200.0;
}
inline double euclidean_work(int32_t d)
{
    return 9.0 * d + 100.0;
}
inline double selection_work(int32_t m, int32_t k)
{
    return 0.5 * (static_cast<double>(m) + k);
}
// What a stored point number costs to test: the loops that follow read the same numbers, so
// the threads woken for the test are awake for them.
const double NUMBER_WORK = 0.5;

// Below these sizes the optimised loops have too little to run side by side: a margin of one
// term, no impostor sum with a few blocks of four (below three the rounds of the impostor
// lanes cost more than they save), no column with a group of rows under one test. The
// reference loops then cost less and give the same bits; a call planned on several threads
// runs the optimised ones at any size.
const int32_t GENERAL_MIN_D = 2;
const int32_t EUCLIDEAN_MIN_D = 12;
const int32_t SELECTION_MIN_ROWS = 16;
