// The worker team's threads over the Win32 calls (threads.h).
#if defined(_WIN32)
#include "runtime/threads.h"

#include <process.h>
#include <windows.h>

#include <cstdlib>

// Runs a body on a Win32 thread and pairs a slim lock with a condition variable for threads to
// sleep on. start_thread fills a heap record that thread_entry reads on the new thread, and
// join_thread frees it after the thread has ended. A failed start or allocation comes back as
// null, with the record already freed.
struct platform_thread {
    HANDLE handle;
    void (*body)(void*);
    void* argument;
};

namespace {

unsigned __stdcall thread_entry(void* t)
{
    const platform_thread* thread = static_cast<platform_thread*>(t);
    thread->body(thread->argument);
    return 0;
}

}  // namespace

platform_thread* start_thread(void (*body)(void*), void* argument, size_t stack_bytes)
{
    platform_thread* t = static_cast<platform_thread*>(std::malloc(sizeof(platform_thread)));
    if (t == nullptr) return nullptr;
    t->body = body;
    t->argument = argument;
    // The flag makes stack_bytes the reserved address space; without it the size would be the
    // memory committed at the start. Failure is 0 here, not -1 as with _beginthread.
    const uintptr_t h = _beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), thread_entry, t,
                                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (h != 0) {
        t->handle = reinterpret_cast<HANDLE>(h);
        return t;
    }
    std::free(t);
    return nullptr;
}

void join_thread(platform_thread* t)
{
    WaitForSingleObject(t->handle, INFINITE);
    // _beginthreadex leaves its handle open when the thread ends, so it is closed here.
    CloseHandle(t->handle);
    std::free(t);
}

void forget_thread(platform_thread* t)
{
    std::free(t);
}

struct wait_point {
    SRWLOCK lock;
    CONDITION_VARIABLE wake;
};

wait_point* new_wait_point()
{
    wait_point* w = static_cast<wait_point*>(std::malloc(sizeof(wait_point)));
    if (w == nullptr) return nullptr;
    InitializeSRWLock(&w->lock);
    InitializeConditionVariable(&w->wake);
    return w;
}

void free_wait_point(wait_point* w)
{
    // Slim locks and condition variables have no destroy call.
    std::free(w);
}

void forget_wait_point(wait_point* w)
{
    std::free(w);
}

void lock(wait_point* w)
{
    AcquireSRWLockExclusive(&w->lock);
}
void unlock(wait_point* w)
{
    ReleaseSRWLockExclusive(&w->lock);
}
void wait(wait_point* w)
{
    // Flags of 0 mean the lock is held exclusively, as lock() takes it.
    SleepConditionVariableSRW(&w->wake, &w->lock, INFINITE, 0);
}
void wake(wait_point* w)
{
    WakeConditionVariable(&w->wake);
}

long process_id()
{
    return static_cast<long>(GetCurrentProcessId());
}

double monotonic_seconds()
{
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    // For example, 25000000 ticks at 10000000 per second give 2.5.
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}
#endif
