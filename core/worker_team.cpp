// The call's threads over the platform's own calls (POSIX threads, or Win32), which report a
// failure to start by value. Shares are taken by whoever is free, so that no share waits for a
// thread to start, and a thread slowed by other work on the machine only takes fewer.
#include "worker_team.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include "float_mode.h"

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>
#endif

namespace {

// What the calling thread spends starting, and at the end joining, one thread: measured at
// 30 to 70 microseconds on a virtual machine.
const double THREAD_START_NANOSECONDS = 50000.0;

// Phases follow each other within microseconds in a call, far sooner than a sleeping thread
// wakes on a virtual machine (there, a thread woken for a phase often came too late to take a
// share of it), so each side polls for this long before it sleeps. It gives up its processor
// between polls: on a virtual machine a thread spinning in place held back the starting of the
// other threads by milliseconds.
const double POLL_SECONDS = 0.02;

// A small stack (nothing here goes deep) is cheaper to set up and stays in the C library's
// cache of stacks from one call to the next.
const size_t THREAD_STACK_BYTES = 256 * 1024;

// The platform's clock rather than <chrono>, which would make the plug-ins need the C++
// runtime library.
double monotonic_seconds()
{
#if defined(_WIN32)
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
#else
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
#endif
}

void give_up_processor()
{
#if defined(_WIN32)
    SwitchToThread();
#else
    sched_yield();
#endif
}

// TRIPLETMEX_NUM_THREADS as a count from 0 to 1024, or -1 when unset or not such a number.
int32_t thread_setting()
{
    const char* text = std::getenv("TRIPLETMEX_NUM_THREADS");
    if (text == nullptr || *text == '\0') return -1;
    int32_t value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return -1;
        value = value * 10 + (*c - '0');
        if (value > MAX_THREADS) return -1;
    }
    return value;
}

#if defined(_WIN32)
typedef HANDLE thread_handle;
struct team_sync {
    SRWLOCK lock;
    CONDITION_VARIABLE posted;
    CONDITION_VARIABLE finished;
};
bool init_sync(team_sync& s)
{
    InitializeSRWLock(&s.lock);
    InitializeConditionVariable(&s.posted);
    InitializeConditionVariable(&s.finished);
    return true;
}
void destroy_sync(team_sync&) {}
void lock(team_sync& s) { AcquireSRWLockExclusive(&s.lock); }
void unlock(team_sync& s) { ReleaseSRWLockExclusive(&s.lock); }
void wait(team_sync& s, CONDITION_VARIABLE& c) { SleepConditionVariableSRW(&c, &s.lock, INFINITE, 0); }
void wake_all(CONDITION_VARIABLE& c) { WakeAllConditionVariable(&c); }
#else
typedef pthread_t thread_handle;
struct team_sync {
    pthread_mutex_t lock;
    pthread_cond_t posted;
    pthread_cond_t finished;
};
bool init_sync(team_sync& s)
{
    if (pthread_mutex_init(&s.lock, nullptr) != 0) return false;
    if (pthread_cond_init(&s.posted, nullptr) == 0) {
        if (pthread_cond_init(&s.finished, nullptr) == 0) return true;
        pthread_cond_destroy(&s.posted);
    }
    pthread_mutex_destroy(&s.lock);
    return false;
}
void destroy_sync(team_sync& s)
{
    pthread_cond_destroy(&s.finished);
    pthread_cond_destroy(&s.posted);
    pthread_mutex_destroy(&s.lock);
}
void lock(team_sync& s) { pthread_mutex_lock(&s.lock); }
void unlock(team_sync& s) { pthread_mutex_unlock(&s.lock); }
void wait(team_sync& s, pthread_cond_t& c) { pthread_cond_wait(&c, &s.lock); }
void wake_all(pthread_cond_t& c) { pthread_cond_broadcast(&c); }
#endif

}  // namespace

// Phase g is posted in slot g % 2: its function, context and the next share to take. The
// calling thread posts a phase only once every share of the one before is done and no thread
// is inside it any more (`inside`), and a thread that enters a phase checks, once inside, that
// it is still the posted one; so no thread ever reads a slot while it is being rewritten.
struct worker_team::state {
    // Each atomic that threads change has a cache line of its own, apart from the generation
    // every idle thread polls: a change to a shared line would stall them all.
    struct alignas(64) slot {
        std::atomic<share_phase> phase;  // null: the team stops
        std::atomic<void*> context;
        alignas(64) std::atomic<int32_t> next;
    };
    void* block;  // as allocated
    team_sync sync;
    int32_t shares;
    std::atomic<int32_t> posted_shares;  // of the posted phase: shares, or threads per worker
    int32_t threads;           // besides the calling one, numbered 1 .. threads
    thread_handle* handle;     // by thread number; handle[0] unused
    bool* started;             // by thread number: running
    bool threads_started;
    alignas(64) std::atomic<uint64_t> generation;
    slot slots[2];
    alignas(64) std::atomic<int32_t> done;    // shares of the posted phase done
    alignas(64) std::atomic<int32_t> inside;  // threads inside the posted phase
    alignas(64) int32_t sleepers;  // under the lock; on a line of its own, with the next
    bool caller_asleep;           // under the lock
};

namespace {

// Polls `ready` for POLL_SECONDS, giving up the processor between polls; true once it holds.
template <class Ready>
bool poll(Ready ready)
{
    const double until = monotonic_seconds() + POLL_SECONDS;
    for (int n = 0;; ++n) {
        if (ready()) return true;
        if (n % 64 == 63 && monotonic_seconds() >= until) return false;
        give_up_processor();
    }
}

bool phase_finished(const worker_team::state* s)
{
    return s->done.load() == s->posted_shares.load() && s->inside.load() == 0;
}

// Takes shares of the phase in `slot` until none is left.
void take_shares(worker_team::state* s, worker_team::state::slot& slot)
{
    const share_phase phase = slot.phase.load();
    void* context = slot.context.load();
    const int32_t shares = s->posted_shares.load();
    for (int32_t share = slot.next.fetch_add(1); share < shares; share = slot.next.fetch_add(1)) {
        phase(context, share);
        s->done.fetch_add(1);
    }
}

// A thread's life: it takes shares of every phase posted, in the defined floating-point mode,
// until the team stops.
void serve(worker_team::state* s)
{
    const defined_float_mode mode;
    uint64_t seen = 0;
    for (;;) {
        uint64_t g = seen;
        if (!poll([&] { return (g = s->generation.load()) != seen; })) {
            lock(s->sync);
            ++s->sleepers;
            while ((g = s->generation.load()) == seen) wait(s->sync, s->sync.posted);
            --s->sleepers;
            unlock(s->sync);
        }
        seen = g;
        s->inside.fetch_add(1);
        worker_team::state::slot& slot = s->slots[g % 2];
        if (s->generation.load() == g) {
            if (slot.phase.load() == nullptr) {
                s->inside.fetch_sub(1);
                return;
            }
            take_shares(s, slot);
        }
        s->inside.fetch_sub(1);
        if (phase_finished(s)) {
            lock(s->sync);
            if (s->caller_asleep) wake_all(s->sync.finished);
            unlock(s->sync);
        }
    }
}

#if defined(_WIN32)
unsigned __stdcall thread_entry(void* p)
{
    serve(static_cast<worker_team::state*>(p));
    return 0;
}

bool start_thread(worker_team::state* s, int32_t number)
{
    const uintptr_t h = _beginthreadex(nullptr, static_cast<unsigned>(THREAD_STACK_BYTES), thread_entry, s,
                                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    s->handle[number] = reinterpret_cast<HANDLE>(h);
    return h != 0;
}

void join_thread(worker_team::state* s, int32_t number)
{
    WaitForSingleObject(s->handle[number], INFINITE);
    CloseHandle(s->handle[number]);
}
#else
void* thread_entry(void* p)
{
    serve(static_cast<worker_team::state*>(p));
    return nullptr;
}

bool start_thread(worker_team::state* s, int32_t number)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_attr_setstacksize(&attributes, THREAD_STACK_BYTES);  // on failure, the default size
    const bool started = pthread_create(&s->handle[number], &attributes, thread_entry, s) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

void join_thread(worker_team::state* s, int32_t number)
{
    pthread_join(s->handle[number], nullptr);
}
#endif

// The calling thread starts every thread, once the first phase is posted, so that each thread
// takes shares as soon as it is up. (Threads that started threads of their own in a tree shared
// their processors with their children for the whole call.) A thread that cannot be started
// leaves its shares to the others.
void start_threads(worker_team::state* s)
{
    for (int32_t number = 1; number <= s->threads; ++number) {
        s->started[number] = start_thread(s, number);
    }
}

}  // namespace

int32_t available_cpus()
{
#if defined(_WIN32)
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0 || process == 0) return 1;
    int32_t n = 0;
    for (; process != 0; process &= process - 1) ++n;
    return n;
#else
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int32_t>(n < MAX_THREADS ? n : MAX_THREADS) : 1;
#endif
}

int32_t call_threads(int64_t units, double nanoseconds_per_unit)
{
    if (units <= 1) return 1;
    int64_t threads = thread_setting();
    if (threads <= 0) {
        // t / n + n * start is least at n = sqrt(t / start): past that, a further thread costs
        // more to start than it saves.
        // The CPUs are asked only when a second thread is worth it: a small call costs
        // microseconds, and the question a system call.
        const double worth = std::sqrt(static_cast<double>(units) * nanoseconds_per_unit / THREAD_START_NANOSECONDS);
        if (worth < 2.0) return 1;
        threads = available_cpus();
        if (worth < static_cast<double>(threads)) threads = static_cast<int64_t>(worth);
    }
    if (threads > units) threads = units;
    if (threads > MAX_THREADS) threads = MAX_THREADS;
    return threads < 1 ? 1 : static_cast<int32_t>(threads);
}

worker_team::worker_team(int32_t shares, int32_t threads) : shares_(shares < 1 ? 1 : shares)
{
    if (shares_ == 1 || threads <= 1) return;
    // Aligned by hand: calloc promises less than a cache line.
    void* block = std::calloc(1, sizeof(state) + alignof(state));
    if (block == nullptr) return;
    void* memory = static_cast<char*>(block) + (alignof(state) - reinterpret_cast<uintptr_t>(block) % alignof(state));
    state* s = new (memory) state{};
    s->block = block;
    s->shares = shares_;
    s->threads = (threads < shares_ ? threads : shares_) - 1;
    const size_t count = static_cast<size_t>(s->threads) + 1;
    s->handle = static_cast<thread_handle*>(std::calloc(count, sizeof(thread_handle)));
    s->started = static_cast<bool*>(std::calloc(count, sizeof(bool)));
    if (s->handle == nullptr || s->started == nullptr || !init_sync(s->sync)) {
        std::free(s->handle);
        std::free(s->started);
        s->~state();
        std::free(block);
        return;
    }
    state_ = s;
}

worker_team::~worker_team()
{
    state* s = state_;
    if (s == nullptr) return;
    const uint64_t g = s->generation.load() + 1;
    s->slots[g % 2].phase.store(nullptr);
    lock(s->sync);
    s->generation.store(g);
    wake_all(s->sync.posted);
    unlock(s->sync);
    for (int32_t number = 1; number <= s->threads; ++number)
        if (s->started[number]) join_thread(s, number);
    destroy_sync(s->sync);
    std::free(s->handle);
    std::free(s->started);
    void* block = s->block;
    s->~state();
    std::free(block);
}

int32_t worker_team::threads() const
{
    return state_ != nullptr ? state_->threads + 1 : 1;
}

void worker_team::run(share_phase phase, void* context)
{
    run_shares(phase, context, shares_);
}

// Each worker number taken as a share: close to one per thread while every thread is up.
void worker_team::run_per_worker(share_phase phase, void* context)
{
    run_shares(phase, context, threads());
}

void worker_team::run_shares(share_phase phase, void* context, int32_t shares)
{
    state* s = state_;
    if (s == nullptr) {
        for (int32_t share = 0; share < shares; ++share) phase(context, share);
        return;
    }
    s->posted_shares.store(shares);
    const uint64_t g = s->generation.load() + 1;
    state::slot& slot = s->slots[g % 2];
    slot.phase.store(phase);
    slot.context.store(context);
    slot.next.store(0);
    s->done.store(0);
    lock(s->sync);
    s->generation.store(g);
    if (s->sleepers > 0) wake_all(s->sync.posted);
    unlock(s->sync);
    if (!s->threads_started) {
        start_threads(s);
        s->threads_started = true;
    }
    take_shares(s, slot);
    if (poll([s] { return phase_finished(s); })) return;
    lock(s->sync);
    s->caller_asleep = true;
    while (!phase_finished(s)) wait(s->sync, s->sync.finished);
    s->caller_asleep = false;
    unlock(s->sync);
}
