// The protocol of the kept threads, over the platform's own calls (threads.h), which report a
// failure to start by value. Between phases a thread waits a little, the time in which a call
// posts its next phase, and then sleeps on a condition variable of its own, so that an idle
// thread costs no processor time and a call wakes only the threads it uses.
#include "runtime/worker_team.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "runtime/float_mode.h"
#include "runtime/platform.h"
#include "runtime/threads.h"

namespace {

// Phases of a call follow each other within microseconds; a thread that finds no new phase
// after this long goes to sleep. A wake-up costs a system call on both sides, and on a virtual
// machine tens of microseconds before the thread runs.
// Of that wait, the first PAUSE_SECONDS spin in place and the rest yield the processor
// (spin_until).
const double SPIN_SECONDS = 200e-6;
const double PAUSE_SECONDS = 5e-6;

// A small stack (nothing here goes deep).
const size_t THREAD_STACK_BYTES = 256 * 1024;

struct worker_pool;

// A kept thread, numbered from 1, with a cache line of its own.
struct alignas(64) worker {
    worker_pool* pool;
    void* block;  // as allocated
    int32_t number;
    uint64_t first_generation;  // the last phase posted before it started
    platform_thread* thread;
    wait_point* sync;
    std::atomic<bool> asleep;
};

// Phase g is posted in slot g % 2. The calling thread posts a phase only once every share of
// the one before is done and no thread is inside it any more (`inside`), and a thread that
// enters a phase checks, once inside, that it is still the posted one; so no thread ever reads
// a slot while it is being rewritten.
struct alignas(64) worker_pool {
    struct alignas(64) slot {
        std::atomic<share_phase> phase;  // null: the threads stop
        std::atomic<void*> context;
        std::atomic<int32_t> shares;
        std::atomic<int32_t> participants;  // threads 1 .. participants take part
        std::atomic<bool> per_worker;       // share w is thread w's
        alignas(64) std::atomic<int32_t> next;
    };
    void* block;                   // as allocated
    long pid;                      // of the process that started the threads
    int32_t setting;               // TRIPLETMEX_NUM_THREADS when they were started
    int32_t count;                 // threads running, numbered 1 .. count
    worker* workers[MAX_THREADS];  // by number - 1
    wait_point* caller_sync;
    alignas(64) std::atomic<uint64_t> generation;
    slot slots[2];
    alignas(64) std::atomic<int32_t> done;    // shares of the posted phase done
    alignas(64) std::atomic<int32_t> inside;  // threads inside the posted phase
    alignas(64) std::atomic<bool> caller_asleep;
};

// The pid of the process whose call holds the pool, 0 when none does. A forked child finds the
// pid of its parent here if the fork came during a call, and the pool's threads are not its.
std::atomic<long> pool_holder{0};
worker_pool* the_pool = nullptr;  // under pool_holder

// Memory aligned to a cache line, which calloc does not promise; `block` is what to free.
void* aligned_zeroed(size_t bytes, void*& block)
{
    block = std::calloc(1, bytes + 64);
    if (block == nullptr) return nullptr;
    const uintptr_t at = reinterpret_cast<uintptr_t>(block);
    return static_cast<char*>(block) + (64 - at % 64);
}

// A forked child's copy of its parent's pool: its threads do not exist in the child, and its
// locks may be held by them, so it is only freed.
void free_parents_pool(worker_pool* p)
{
    for (int32_t n = 0; n < p->count; ++n) {
        forget_thread(p->workers[n]->thread);
        forget_wait_point(p->workers[n]->sync);
        std::free(p->workers[n]->block);
    }
    forget_wait_point(p->caller_sync);
    std::free(p->block);
}

bool acquire_pool()
{
    const long me = process_id();
    long holder = 0;
    if (!pool_holder.compare_exchange_strong(holder, me)) {
        if (holder == me) return false;                                      // another call of this process holds it
        if (!pool_holder.compare_exchange_strong(holder, me)) return false;  // held at the fork
    }
    if (the_pool != nullptr && the_pool->pid != me) {
        free_parents_pool(the_pool);
        the_pool = nullptr;
    }
    return true;
}

void release_pool()
{
    pool_holder.store(0);
}

bool phase_finished(const worker_pool* p)
{
    const int32_t shares = p->slots[p->generation.load() % 2].shares.load();
    return p->done.load() == shares && p->inside.load() == 0;
}

void take_shares(worker_pool* p, worker_pool::slot& slot)
{
    const share_phase phase = slot.phase.load();
    void* context = slot.context.load();
    const int32_t shares = slot.shares.load();
    for (int32_t share = slot.next.fetch_add(1); share < shares; share = slot.next.fetch_add(1)) {
        phase(context, share);
        p->done.fetch_add(1);
    }
}

// Waits up to SPIN_SECONDS for `ready`; false if it still does not hold. For the first
// PAUSE_SECONDS it spins in place, then it gives its processor up between looks: on a machine
// with more threads than processors a thread spinning in place held back the ones with work.
template <class Ready>
bool spin_until(Ready ready)
{
    double start = 0.0;
    for (int n = 0;; ++n) {
        if (ready()) return true;
        if (n % 16 == 0) {
            const double now = monotonic_seconds();
            if (n == 0) start = now;
            else if (now >= start + SPIN_SECONDS) return false;
            if (now >= start + PAUSE_SECONDS) {
                yield_processor();
                continue;
            }
        }
        spin_pause();
    }
}

// The generation of the next phase posted after `seen`.
uint64_t next_phase(worker* w, uint64_t seen)
{
    worker_pool* p = w->pool;
    uint64_t g = seen;
    if (spin_until([&] { return (g = p->generation.load()) != seen; })) return g;
    lock(w->sync);
    // The flag and the generation pair up with post_phase's store and load the other way
    // round: each side's store is an exchange, which qemu-user, unlike a plain store, keeps
    // ahead of the load that follows (a sleeper that missed a wake would hang the call).
    w->asleep.exchange(true);
    while ((g = p->generation.load()) == seen) wait(w->sync);
    w->asleep.store(false);
    unlock(w->sync);
    return g;
}

void wake_worker(worker* w)
{
    if (!w->asleep.load()) return;
    lock(w->sync);
    wake(w->sync);
    unlock(w->sync);
}

// The threads of a phase are woken in a tree, the calling thread waking threads 1 and 2 and
// thread w threads 2w + 1 and 2w + 2, so that the wakes, each a system call that on a virtual
// machine takes microseconds, run side by side rather than one after the other.
void wake_children(worker_pool* p, int32_t number, int32_t participants)
{
    for (int32_t child = 2 * number + 1; child <= 2 * number + 2 && child <= participants; ++child)
        wake_worker(p->workers[child - 1]);
}

void wake_caller_if_finished(worker_pool* p)
{
    if (!p->caller_asleep.load() || !phase_finished(p)) return;
    lock(p->caller_sync);
    wake(p->caller_sync);
    unlock(p->caller_sync);
}

// A thread's life: the phases it takes part in, in the defined floating-point mode, until the
// pool stops. It never calls the host.
void serve(void* argument)
{
    const defined_float_mode mode;
    worker* w = static_cast<worker*>(argument);
    worker_pool* p = w->pool;
    uint64_t seen = w->first_generation;
    for (;;) {
        const uint64_t g = next_phase(w, seen);
        seen = g;
        p->inside.fetch_add(1);
        worker_pool::slot& slot = p->slots[g % 2];
        if (p->generation.load() == g) {
            const share_phase phase = slot.phase.load();
            const int32_t participants = slot.participants.load();
            if (w->number <= participants) wake_children(p, w->number, participants);
            if (phase == nullptr) {
                p->inside.fetch_sub(1);
                return;
            }
            if (w->number <= participants) {
                if (slot.per_worker.load()) {
                    phase(slot.context.load(), w->number);
                    p->done.fetch_add(1);
                } else {
                    take_shares(p, slot);
                }
            }
        }
        p->inside.fetch_sub(1);
        wake_caller_if_finished(p);
    }
}

void free_worker(worker* w)
{
    void* block = w->block;
    w->~worker();
    std::free(block);
}

// Tries once to start each thread that `count` running threads lack; those that cannot be
// started are tried again by a later call.
void grow_pool(worker_pool* p, int32_t count)
{
    for (int32_t attempt = p->count; attempt < count; ++attempt) {
        void* block;
        void* memory = aligned_zeroed(sizeof(worker), block);
        if (memory == nullptr) return;
        worker* w = new (memory) worker{};
        w->block = block;
        w->pool = p;
        w->number = p->count + 1;
        w->first_generation = p->generation.load();
        w->sync = new_wait_point();
        if (w->sync == nullptr) {
            free_worker(w);
            return;
        }
        w->thread = start_thread(serve, w, THREAD_STACK_BYTES);
        if (w->thread == nullptr) {
            free_wait_point(w->sync);
            free_worker(w);
            continue;
        }
        p->workers[p->count++] = w;
    }
}

worker_pool* new_pool(int32_t setting)
{
    void* block;
    void* memory = aligned_zeroed(sizeof(worker_pool), block);
    if (memory == nullptr) return nullptr;
    worker_pool* p = new (memory) worker_pool{};
    p->caller_sync = new_wait_point();
    if (p->caller_sync == nullptr) {
        p->~worker_pool();
        std::free(block);
        return nullptr;
    }
    p->block = block;
    p->pid = process_id();
    p->setting = setting;
    return p;
}

// Posts a phase to threads 1 .. participants and wakes those asleep.
void post_phase(worker_pool* p, share_phase phase, void* context, int32_t shares, int32_t participants, bool per_worker)
{
    const uint64_t g = p->generation.load() + 1;
    worker_pool::slot& slot = p->slots[g % 2];
    slot.phase.store(phase);
    slot.context.store(context);
    slot.shares.store(shares);
    slot.participants.store(participants);
    slot.per_worker.store(per_worker);
    slot.next.store(0);
    p->done.store(0);
    p->generation.exchange(g);  // before wake_worker reads asleep: see next_phase
    wake_children(p, 0, participants);
}

void wait_for_phase(worker_pool* p)
{
    if (spin_until([p] { return phase_finished(p); })) return;
    lock(p->caller_sync);
    p->caller_asleep.exchange(true);  // before phase_finished reads: see next_phase
    while (!phase_finished(p)) wait(p->caller_sync);
    p->caller_asleep.store(false);
    unlock(p->caller_sync);
}

void stop_pool(worker_pool* p)
{
    post_phase(p, nullptr, nullptr, 0, p->count, false);
    for (int32_t n = 0; n < p->count; ++n) {
        join_thread(p->workers[n]->thread);
        free_wait_point(p->workers[n]->sync);
        free_worker(p->workers[n]);
    }
    free_wait_point(p->caller_sync);
    void* block = p->block;
    p->~worker_pool();
    std::free(block);
}

#if !defined(_WIN32)
// A library unloaded without the host's exit call must not leave threads running its code.
// (Windows forbids joining threads while a library unloads, and ends them itself at exit.)
__attribute__((destructor)) void stop_at_unload()
{
    stop_worker_threads();
}
#endif

}  // namespace

void stop_worker_threads()
{
    if (!acquire_pool()) return;
    if (the_pool != nullptr) stop_pool(the_pool);
    the_pool = nullptr;
    release_pool();
}

int32_t running_worker_threads()
{
    if (!acquire_pool()) return 0;
    const int32_t count = the_pool != nullptr ? the_pool->count : 0;
    release_pool();
    return count;
}

worker_team::worker_team(int32_t shares, int32_t threads) : shares_(shares < 1 ? 1 : shares)
{
    const int32_t wanted = threads < shares_ ? threads : shares_;
    if (wanted <= 1 || !acquire_pool()) return;
    holds_pool_ = true;
    const int32_t setting = thread_count_setting();
    if (the_pool != nullptr && the_pool->setting != setting) {
        stop_pool(the_pool);
        the_pool = nullptr;
    }
    if (the_pool == nullptr) the_pool = new_pool(setting);
    if (the_pool == nullptr) return;
    grow_pool(the_pool, wanted - 1);
    threads_ = the_pool->count + 1 < wanted ? the_pool->count + 1 : wanted;
}

worker_team::~worker_team()
{
    if (holds_pool_) release_pool();
}

void worker_team::post(share_phase phase, void* context, int32_t shares, bool per_worker)
{
    worker_pool* p = the_pool;
    post_phase(p, phase, context, shares, threads_ - 1, per_worker);
    worker_pool::slot& slot = p->slots[p->generation.load() % 2];
    if (per_worker) {
        phase(context, 0);
        p->done.fetch_add(1);
    } else {
        take_shares(p, slot);
    }
    wait_for_phase(p);
}

void worker_team::run(share_phase phase, void* context, int32_t count)
{
    if (threads_ == 1) {
        for (int32_t share = 0; share < count; ++share) phase(context, share);
        return;
    }
    post(phase, context, count, false);
}

void worker_team::run_per_worker(share_phase phase, void* context)
{
    if (threads_ == 1) return phase(context, 0);
    post(phase, context, threads_, true);
}
