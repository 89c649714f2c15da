// The threads of a call. The work of every phase is cut into the same numbered shares whoever
// runs them, so no result depends on how many threads there are: each share owns its outputs,
// and nothing is summed across shares but in table order.
//
// The threads are kept between calls, asleep, so that a call only posts its phases: starting
// and joining them per call cost more than a short call's work. They are joined by
// stop_worker_threads, which the plug-ins have the host call before it unloads them (and which
// a library unload runs too where the platform allows), when TRIPLETMEX_NUM_THREADS changes,
// and never while a call runs. A forked child starts threads of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>

// Joins every kept thread; the next call that wants threads starts them again. Safe to call
// at any time but during a call, and more than once.
void stop_worker_threads();

// The kept threads that are running, for tests: 0 after stop_worker_threads.
int32_t running_worker_threads();

// What a phase does for one share (or worker); context is the caller's.
typedef void (*share_phase)(void* context, int32_t share);

// The threads of one call: the calling one and up to `threads` - 1 kept ones. Which thread runs
// a share is not fixed: in every phase each thread takes the next share not yet taken, so a
// thread slowed by other work on the machine only takes fewer. Threads run in the defined
// floating-point mode. Nothing here throws; a thread that cannot be started, or a team already
// in use by another call, leaves its shares to the calling thread.
class worker_team {
public:
    // `threads` counts the calling thread; no more than `shares` take part.
    worker_team(int32_t shares, int32_t threads);
    ~worker_team();
    worker_team(const worker_team&) = delete;
    worker_team& operator=(const worker_team&) = delete;

    int32_t shares() const { return shares_; }
    // The threads taking part, the calling one included: at least 1.
    int32_t threads() const { return threads_; }

    // Runs phase(context, s) for every share s; returns when all have run.
    void run(share_phase phase, void* context) { run(phase, context, shares_); }
    // The same over `count` shares, taken in order (one after another on one thread).
    void run(share_phase phase, void* context, int32_t count);

    // Runs phase(context, w) once for every w in 0 .. threads() - 1, w on the same thread in
    // every phase of the call (0 the calling one), so that what a thread owns stays in its
    // cache from phase to phase.
    void run_per_worker(share_phase phase, void* context);

private:
    void post(share_phase phase, void* context, int32_t shares, bool per_worker);

    int32_t shares_;
    int32_t threads_ = 1;
    bool holds_pool_ = false;
};
