// The call plan: the thread count a call gets from TRIPLETMEX_NUM_THREADS and its work, and
// the round sizes and scratch of the optimised loops at the extremes of d.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "runtime/call_plan.h"
#include "loop_targets.h"
#include "round_sizes.h"
#include "triplet_core.h"
#include "runtime/platform.h"

namespace {

// TRIPLETMEX_NUM_THREADS: a whole number from 1 to 1024 is the count, capped by the units of
// work; unset, empty, 0 or anything else is the default, which keeps small calls on one thread
// and never asks for more threads than this process has CPUs.
TEST(ThreadCount, SettingOrDefault)
{
    const double tiny = 1.0, huge = 1e9;  // nanoseconds per unit
    const struct {
        const char* setting;
        int64_t units;
        double work;
        int32_t expected;  // 0: the default for a huge call
    } cases[] = {
        {nullptr, 1000, tiny, 1}, {"", 1000, tiny, 1},    {"0", 1000, tiny, 1},     {"4", 1000, tiny, 4},
        {"4", 3, tiny, 3},        {"1", 1000, huge, 1},   {"007", 1000, tiny, 7},   {"1024", 5000, tiny, 1024},
        {"1025", 1000, tiny, 1},  {"-2", 1000, tiny, 1},  {"3.5", 1000, tiny, 1},   {" 3", 1000, tiny, 1},
        {"3x", 1000, tiny, 1},    {"abc", 1000, huge, 0}, {nullptr, 1000, huge, 0}, {"99999999999", 1000, tiny, 1},
    };
    for (const auto& c : cases) {
        if (c.setting) setenv("TRIPLETMEX_NUM_THREADS", c.setting, 1);
        else unsetenv("TRIPLETMEX_NUM_THREADS");
        const int32_t expected = c.expected > 0 ? c.expected : available_cpus();
        EXPECT_EQ(expected, call_threads(c.units, c.work)) << (c.setting ? c.setting : "(unset)") << ", " << c.units;
    }
    unsetenv("TRIPLETMEX_NUM_THREADS");
    EXPECT_EQ(1, call_threads(1, huge)) << "one unit of work is one thread's";
}

// The Euclidean family takes any d up to 2^31 - 1: its rounds then hold the fewest points, and
// the sizes come out without overflow (the sanitized build checks the arithmetic).
TEST(RoundSizes, LargestDGivesTheSmallestRounds)
{
    for (int32_t shares : {1, 8})
        EXPECT_EQ(static_cast<size_t>(shares * (2 * 16 * TRIPLETS_PER_POINT + 1) + 1),
                  optimised_scratch_doubles(loop_family::block_euclidean, INT32_MAX, shares));
}

}  // namespace
