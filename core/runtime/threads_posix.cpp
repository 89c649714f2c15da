// The worker team's threads over POSIX threads (threads.h).
#if !defined(_WIN32)
#include "runtime/threads.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

// Runs a body on a joinable POSIX thread and pairs a mutex with a condition variable for threads
// to sleep on. start_thread passes a heap record to thread_entry, which takes the body and
// argument from it, so join_thread frees the record only once the thread has ended. The forget
// functions free memory alone, because joining or destroying would touch threads and lock holders
// that a forked child does not have.
struct platform_thread {
    pthread_t handle;
    void (*body)(void*);
    void* argument;
};

namespace {

void* thread_entry(void* t)
{
    const platform_thread* thread = static_cast<platform_thread*>(t);
    thread->body(thread->argument);
    return nullptr;
}

}  // namespace

platform_thread* start_thread(void (*body)(void*), void* argument, size_t stack_bytes)
{
    platform_thread* t = static_cast<platform_thread*>(std::malloc(sizeof(platform_thread)));
    if (t == nullptr) return nullptr;
    t->body = body;
    t->argument = argument;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        std::free(t);
        return nullptr;
    }
    pthread_attr_setstacksize(&attributes, stack_bytes);  // on failure, the default size
    sigset_t all, before;
    sigfillset(&all);
    // A new thread inherits its creator's signal mask, so blocking before pthread_create leaves no
    // moment in which a handler could run on it; the caller's own mask comes back right after.
    pthread_sigmask(SIG_SETMASK, &all, &before);
    const bool started = pthread_create(&t->handle, &attributes, thread_entry, t) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    pthread_attr_destroy(&attributes);
    if (started) return t;
    std::free(t);
    return nullptr;
}

void join_thread(platform_thread* t)
{
    pthread_join(t->handle, nullptr);
    std::free(t);
}

void forget_thread(platform_thread* t)
{
    std::free(t);
}

struct wait_point {
    pthread_mutex_t lock;
    pthread_cond_t wake;
};

wait_point* new_wait_point()
{
    wait_point* w = static_cast<wait_point*>(std::malloc(sizeof(wait_point)));
    if (w == nullptr) return nullptr;
    if (pthread_mutex_init(&w->lock, nullptr) == 0) {
        if (pthread_cond_init(&w->wake, nullptr) == 0) return w;
        pthread_mutex_destroy(&w->lock);
    }
    std::free(w);
    return nullptr;
}

void free_wait_point(wait_point* w)
{
    pthread_cond_destroy(&w->wake);
    pthread_mutex_destroy(&w->lock);
    std::free(w);
}

void forget_wait_point(wait_point* w)
{
    std::free(w);
}

void lock(wait_point* w)
{
    pthread_mutex_lock(&w->lock);
}
void unlock(wait_point* w)
{
    pthread_mutex_unlock(&w->lock);
}
void wait(wait_point* w)
{
    // Releases the mutex while asleep, so a waker can take it.
    pthread_cond_wait(&w->wake, &w->lock);
}
void wake(wait_point* w)
{
    // Wakes one sleeper at most; the worker team gives each thread its own wait point.
    pthread_cond_signal(&w->wake);
}

long process_id()
{
    return static_cast<long>(getpid());
}

double monotonic_seconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // For example, 12 s and 500000000 ns give 12.5.
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}
#endif
