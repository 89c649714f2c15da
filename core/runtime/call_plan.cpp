// The thread count of a call: TRIPLETMEX_NUM_THREADS, or what the call's work is worth.
#include "runtime/call_plan.h"

#include <cmath>

#include "runtime/platform.h"

int32_t call_threads(int64_t units, double nanoseconds_per_unit)
{
    if (units <= 1) return 1;
    int64_t threads = thread_count_setting();
    if (threads <= 0) {
        // t / n + wake + n * c is least at n = sqrt(t / c); a second thread pays when
        // t / 2 + wake + 2c < t. The CPUs are asked only then: a small call costs
        // microseconds, and the question a system call.
        const double t = static_cast<double>(units) * nanoseconds_per_unit;
        if (t <= 2.0 * (WAKE_NANOSECONDS + 2.0 * THREAD_NANOSECONDS)) return 1;
        const double worth = std::sqrt(t / THREAD_NANOSECONDS);
        threads = available_cpus();
        if (worth < static_cast<double>(threads)) threads = static_cast<int64_t>(worth);
    }
    if (threads > units) threads = units;
    if (threads > MAX_THREADS) threads = MAX_THREADS;
    return threads < 1 ? 1 : static_cast<int32_t>(threads);
}

call_plan plan_call(int64_t units, double nanoseconds_per_unit, int64_t most_shares)
{
    const int32_t threads = call_threads(units, nanoseconds_per_unit);
    const int32_t shares = shares_for_threads(threads);
    return {threads, shares < most_shares ? shares : static_cast<int32_t>(most_shares)};
}
