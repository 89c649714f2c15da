// The processor queries of platform.h over the Win32 calls.
#if defined(_WIN32)
#include "runtime/platform.h"

#include <windows.h>

int32_t available_cpus()
{
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0 || process == 0) return 1;
    int32_t n = 0;
    for (; process != 0; process &= process - 1) ++n;
    return n;
}

// Not asked of the system here: the common size that POSIX falls back to as well.
int64_t level2_cache_bytes()
{
    return 1024 * 1024;
}

void yield_processor()
{
    SwitchToThread();
}
#endif
