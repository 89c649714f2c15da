// The call's threads over the platform's own calls (POSIX threads, or Win32), which report a
// failure to start by value: a share whose thread did not start is run by the calling thread.
#include "worker_team.h"

#include <atomic>
#include <new>
#include <cstdlib>
#include <cstring>

#include "float_mode.h"

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#endif

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#include <immintrin.h>
#define SPIN_PAUSE() _mm_pause()
#elif defined(__aarch64__)
#define SPIN_PAUSE() __asm__ __volatile__("yield")
#else
#define SPIN_PAUSE() ((void)0)
#endif

namespace {

// The default gives each thread at least this many operations: about a tenth of a
// millisecond, several times what starting and joining a thread costs.
const double MIN_WORK_PER_THREAD = 400000.0;

// TRIPLETMEX_NUM_THREADS as a count from 0 to 1024, or -1 when unset or not such a number.
int32_t thread_setting()
{
    const char* text = std::getenv("TRIPLETMEX_NUM_THREADS");
    if (text == nullptr || *text == '\0') return -1;
    int32_t value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return -1;
        value = value * 10 + (*c - '0');
        if (value > MAX_SHARES) return -1;
    }
    return value;
}

}  // namespace

#if defined(_WIN32)

struct worker_team::state {
    SRWLOCK lock;
    CONDITION_VARIABLE posted;
    CONDITION_VARIABLE finished;
    HANDLE* threads;
    struct entry {
        worker_team::state* team;
        int32_t share;
    } * entries;
    // shared by the lock:
    // The phase is posted by a release store of the generation, and each thread's end of it by
    // a decrement of remaining; a thread or the caller that has waited long enough for either
    // sleeps on a condition, under the lock, and the other side wakes it under the lock.
    std::atomic<uint64_t> generation;
    std::atomic<int32_t> remaining;
    int32_t sleepers;   // threads asleep on posted, under the lock
    bool caller_asleep; // under the lock
    share_phase phase;  // null: stop
    void* context;
};

namespace {
void lock(worker_team::state* s) { AcquireSRWLockExclusive(&s->lock); }
void unlock(worker_team::state* s) { ReleaseSRWLockExclusive(&s->lock); }
void wait(worker_team::state* s, CONDITION_VARIABLE* c) { SleepConditionVariableSRW(c, &s->lock, INFINITE, 0); }
void wake_all(CONDITION_VARIABLE* c) { WakeAllConditionVariable(c); }
void wake_one(CONDITION_VARIABLE* c) { WakeConditionVariable(c); }
}  // namespace

#else

struct worker_team::state {
    pthread_mutex_t lock;
    pthread_cond_t posted;
    pthread_cond_t finished;
    pthread_t* threads;
    struct entry {
        worker_team::state* team;
        int32_t share;
    } * entries;
    // The phase is posted by a release store of the generation, and each thread's end of it by
    // a decrement of remaining; a thread or the caller that has waited long enough for either
    // sleeps on a condition, under the lock, and the other side wakes it under the lock.
    std::atomic<uint64_t> generation;
    std::atomic<int32_t> remaining;
    int32_t sleepers;   // threads asleep on posted, under the lock
    bool caller_asleep; // under the lock
    share_phase phase;  // null: stop
    void* context;
};

namespace {
void lock(worker_team::state* s) { pthread_mutex_lock(&s->lock); }
void unlock(worker_team::state* s) { pthread_mutex_unlock(&s->lock); }
void wait(worker_team::state* s, pthread_cond_t* c) { pthread_cond_wait(c, &s->lock); }
void wake_all(pthread_cond_t* c) { pthread_cond_broadcast(c); }
void wake_one(pthread_cond_t* c) { pthread_cond_signal(c); }
}  // namespace

#endif

namespace {

// Phases follow each other within microseconds in a call, far sooner than a sleeping thread
// wakes on a virtual machine, so each side first spins this many times before it sleeps.
const int SPINS_BEFORE_SLEEP = 20000;

// A thread's life: every phase posted, in the defined floating-point mode, until stopped.
void serve(worker_team::state* s, int32_t share)
{
    const defined_float_mode mode;
    uint64_t seen = 0;
    for (;;) {
        uint64_t now = s->generation.load(std::memory_order_acquire);
        for (int spin = 0; now == seen && spin < SPINS_BEFORE_SLEEP; ++spin) {
            SPIN_PAUSE();
            now = s->generation.load(std::memory_order_acquire);
        }
        if (now == seen) {
            lock(s);
            ++s->sleepers;
            while ((now = s->generation.load(std::memory_order_acquire)) == seen) wait(s, &s->posted);
            --s->sleepers;
            unlock(s);
        }
        seen = now;
        if (s->phase == nullptr) return;
        s->phase(s->context, share);
        if (s->remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            lock(s);
            if (s->caller_asleep) wake_one(&s->finished);
            unlock(s);
        }
    }
}

#if defined(_WIN32)
unsigned __stdcall thread_entry(void* p)
{
    const auto* e = static_cast<const worker_team::state::entry*>(p);
    serve(e->team, e->share);
    return 0;
}

bool start_thread(worker_team::state* s, int32_t share)
{
    const uintptr_t h = _beginthreadex(nullptr, 0, thread_entry, &s->entries[share], 0, nullptr);
    s->threads[share] = reinterpret_cast<HANDLE>(h);
    return h != 0;
}

void join_thread(worker_team::state* s, int32_t share)
{
    WaitForSingleObject(s->threads[share], INFINITE);
    CloseHandle(s->threads[share]);
}

bool init_sync(worker_team::state* s)
{
    InitializeSRWLock(&s->lock);
    InitializeConditionVariable(&s->posted);
    InitializeConditionVariable(&s->finished);
    return true;
}

void destroy_sync(worker_team::state*) {}
#else
void* thread_entry(void* p)
{
    const auto* e = static_cast<const worker_team::state::entry*>(p);
    serve(e->team, e->share);
    return nullptr;
}

bool start_thread(worker_team::state* s, int32_t share)
{
    return pthread_create(&s->threads[share], nullptr, thread_entry, &s->entries[share]) == 0;
}

void join_thread(worker_team::state* s, int32_t share)
{
    pthread_join(s->threads[share], nullptr);
}

bool init_sync(worker_team::state* s)
{
    if (pthread_mutex_init(&s->lock, nullptr) != 0) return false;
    if (pthread_cond_init(&s->posted, nullptr) != 0) {
        pthread_mutex_destroy(&s->lock);
        return false;
    }
    if (pthread_cond_init(&s->finished, nullptr) != 0) {
        pthread_cond_destroy(&s->posted);
        pthread_mutex_destroy(&s->lock);
        return false;
    }
    return true;
}

void destroy_sync(worker_team::state* s)
{
    pthread_cond_destroy(&s->finished);
    pthread_cond_destroy(&s->posted);
    pthread_mutex_destroy(&s->lock);
}
#endif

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
    return n > 0 ? static_cast<int32_t>(n < MAX_SHARES ? n : MAX_SHARES) : 1;
#endif
}

int32_t call_shares(int64_t units, double work_per_unit)
{
    if (units <= 1) return 1;
    const int32_t setting = thread_setting();
    int64_t shares;
    if (setting > 0) {
        shares = setting;
    } else {
        const double affordable = static_cast<double>(units) * work_per_unit / MIN_WORK_PER_THREAD;
        shares = available_cpus();
        if (affordable < static_cast<double>(shares)) shares = static_cast<int64_t>(affordable);
    }
    if (shares > units) shares = units;
    if (shares > MAX_SHARES) shares = MAX_SHARES;
    return shares < 1 ? 1 : static_cast<int32_t>(shares);
}

worker_team::worker_team(int32_t shares) : shares_(shares < 1 ? 1 : shares)
{
    if (shares_ == 1) return;
    void* memory = std::calloc(1, sizeof(state));
    if (memory == nullptr) return;
    state* s = new (memory) state{};
    s->threads = static_cast<decltype(s->threads)>(std::calloc(static_cast<size_t>(shares_), sizeof(*s->threads)));
    s->entries = static_cast<state::entry*>(std::calloc(static_cast<size_t>(shares_), sizeof(state::entry)));
    started_ = static_cast<bool*>(std::calloc(static_cast<size_t>(shares_), sizeof(bool)));
    if (s->threads == nullptr || s->entries == nullptr || started_ == nullptr || !init_sync(s)) {
        std::free(s->threads);
        std::free(s->entries);
        std::free(started_);
        s->~state();
        std::free(s);
        started_ = nullptr;
        return;
    }
    state_ = s;
    for (int32_t share = 1; share < shares_; ++share) {
        s->entries[share] = {s, share};
        started_[share] = start_thread(s, share);
    }
}

worker_team::~worker_team()
{
    state* s = state_;
    if (s == nullptr) return;
    s->phase = nullptr;
    lock(s);
    s->generation.fetch_add(1, std::memory_order_release);
    wake_all(&s->posted);
    unlock(s);
    for (int32_t share = 1; share < shares_; ++share)
        if (started_[share]) join_thread(s, share);
    destroy_sync(s);
    std::free(s->threads);
    std::free(s->entries);
    std::free(started_);
    s->~state();
    std::free(s);
}

void worker_team::run(share_phase phase, void* context)
{
    state* s = state_;
    if (s == nullptr) {
        for (int32_t share = 0; share < shares_; ++share) phase(context, share);
        return;
    }
    int32_t running = 0;
    for (int32_t share = 1; share < shares_; ++share) running += started_[share] ? 1 : 0;
    s->phase = phase;
    s->context = context;
    s->remaining.store(running, std::memory_order_relaxed);
    lock(s);
    s->generation.fetch_add(1, std::memory_order_release);
    if (s->sleepers > 0) wake_all(&s->posted);
    unlock(s);
    for (int32_t share = 0; share < shares_; ++share)
        if (share == 0 || !started_[share]) phase(context, share);
    for (int spin = 0; s->remaining.load(std::memory_order_acquire) > 0 && spin < SPINS_BEFORE_SLEEP; ++spin)
        SPIN_PAUSE();
    if (s->remaining.load(std::memory_order_acquire) == 0) return;
    lock(s);
    s->caller_asleep = true;
    while (s->remaining.load(std::memory_order_acquire) > 0) wait(s, &s->finished);
    s->caller_asleep = false;
    unlock(s);
}
