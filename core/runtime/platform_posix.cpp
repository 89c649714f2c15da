// The processor queries of platform.h over POSIX: the affinity mask and sysconf.
#if !defined(_WIN32)
#include "runtime/platform.h"

#include <sched.h>
#include <unistd.h>

#include <atomic>

int32_t available_cpus()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int32_t>(n < MAX_THREADS ? n : MAX_THREADS) : 1;
}

int64_t level2_cache_bytes()
{
    static std::atomic<int64_t> cached{0};
    int64_t bytes = cached.load(std::memory_order_relaxed);
    if (bytes > 0) return bytes;
    bytes = 0;
#if defined(_SC_LEVEL2_CACHE_SIZE)
    const long reported = sysconf(_SC_LEVEL2_CACHE_SIZE);
    if (reported > 0) bytes = reported;
#endif
    // Unknown, or reported beyond any core's own: a common size.
    if (bytes < 64 * 1024 || bytes > 64 * 1024 * 1024) bytes = 1024 * 1024;
    cached.store(bytes, std::memory_order_relaxed);
    return bytes;
}

void yield_processor()
{
    sched_yield();
}
#endif
