// The platform's threads as the worker team uses them: start and join, a wait point to sleep
// and be woken on, the clock, the process id (a forked child tells its parent's threads from
// its own by it). One implementation per platform, threads_posix.cpp or threads_win32.cpp,
// each reporting a failure by value; nothing here throws.
#pragma once

#include <cstddef>

// A thread started by start_thread, until join_thread.
struct platform_thread;

// Runs body(argument) on a new thread with a stack of about `stack_bytes`; null when it
// cannot be started. On POSIX the thread starts with every signal blocked, so that no
// handler of the host runs on it.
platform_thread* start_thread(void (*body)(void*), void* argument, size_t stack_bytes);

// Waits for the thread to end and frees what start_thread took.
void join_thread(platform_thread* t);
// Frees the record of a thread that does not exist in this process (a forked child's copy of
// its parent's), without waiting for it.
void forget_thread(platform_thread* t);

// A lock with one condition to sleep on under it; null when it cannot be had.
struct wait_point;
wait_point* new_wait_point();
void free_wait_point(wait_point* w);
// Frees a forked child's copy of its parent's wait point, whose lock a thread that does not
// exist here may hold: without destroying it.
void forget_wait_point(wait_point* w);
void lock(wait_point* w);
void unlock(wait_point* w);
// Under the lock: sleeps until woken (or spuriously); holds the lock again on return.
void wait(wait_point* w);
void wake(wait_point* w);

// This process's id.
long process_id();

// Seconds of a clock that never goes back. The platform's clock rather than <chrono>, which
// would make the plug-ins need the C++ runtime library.
double monotonic_seconds();
