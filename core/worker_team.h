// The threads of one call: started by the call and joined before it returns (a host may unload
// a plug-in between calls), so no thread outlives the call. The work of every phase is cut into
// the same numbered shares whoever runs them, so no result depends on how many threads there
// are: each share owns its outputs, and nothing is summed across shares but in table order.
#pragma once

#include <cstdint>

// At most this many threads (the settings' range). A call on one thread has one share; a call
// on several has SHARES_PER_THREAD per thread, so that threads that have a processor to
// themselves take more shares than those that share one for a while.
const int32_t MAX_THREADS = 1024;
const int32_t SHARES_PER_THREAD = 4;
const int32_t MAX_SHARES = SHARES_PER_THREAD * MAX_THREADS;

// The number of threads, the calling one included, for a call with `units` units of work
// (triplets, points or columns) of about `nanoseconds_per_unit` each on one thread.
// TRIPLETMEX_NUM_THREADS, read at every call, sets it to exactly N (at most `units`) when it is
// a whole number from 1 to 1024; unset, empty, 0 or anything else means the default: the CPUs
// this process may run on, cut so that every thread saves more than its start costs. Never
// below 1.
int32_t call_threads(int64_t units, double nanoseconds_per_unit);

// The CPUs this process may run on (its affinity), at least 1.
int32_t available_cpus();

// What a phase does for one share; context is the caller's.
typedef void (*share_phase)(void* context, int32_t share);

// Runs phases over `shares` shares on up to `threads` threads, the calling one included, the
// others started once for all the phases of the call. Which thread runs a share is not fixed: in every
// phase the calling thread and each thread that is up take the next share not yet taken, so a
// thread that starts late, or could not be started at all, only leaves more shares to the
// others. Each thread runs in the defined floating-point mode and gives its own mode back
// before it ends. Nothing here throws; should the team's own small state not be allocated,
// the calling thread runs every share.
class worker_team {
public:
    // `threads` counts the calling thread: at most threads - 1 are started (and no more than
    // shares - 1).
    worker_team(int32_t shares, int32_t threads);
    ~worker_team();
    worker_team(const worker_team&) = delete;
    worker_team& operator=(const worker_team&) = delete;

    int32_t shares() const { return shares_; }

    // The threads taking part, the calling one included.
    int32_t threads() const;

    // Runs phase(context, s) for every share s; returns when all have run.
    void run(share_phase phase, void* context);

    // Runs phase(context, w) once for each worker w of 0 .. threads() - 1, worker 0 on the
    // calling thread, so that what a worker owns stays in its caches from phase to phase.
    void run_per_worker(share_phase phase, void* context);

    struct state;

private:
    void run_shares(share_phase phase, void* context, int32_t shares);

    int32_t shares_;
    state* state_ = nullptr;
};
