// What the runtime asks of the processor and the process: the thread-count setting, the CPUs
// this process may run on, the size of a core's second-level cache, and how a spinning thread
// waits. The setting is read the same way everywhere (platform.cpp); the rest once per
// platform, platform_posix.cpp or platform_win32.cpp. Nothing here throws.
#pragma once

#include <cstdint>

// At most this many threads (the setting's range; call_plan.h chooses how many a call takes).
const int32_t MAX_THREADS = 1024;

// TRIPLETMEX_NUM_THREADS as a count from 0 to 1024 (MAX_THREADS), or -1 when unset or not
// such a number. Read at every call.
int32_t thread_count_setting();

// The CPUs this process may run on (its affinity), at least 1.
int32_t available_cpus();

// The second-level cache of one core in bytes (the system's, or a common size), read once.
int64_t level2_cache_bytes();

// A hint to the processor that this thread is spinning: it leaves the core's resources to the
// other hardware thread and saves power.
inline void spin_pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}

// Gives this thread's processor to another thread that is ready to run, if there is one.
void yield_processor();
