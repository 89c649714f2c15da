// A front's pause for the tests: it counts its calls and abandons the fit at a chosen one, with
// an allocator that counts what the fit holds, so that a test sees where the fit stopped and
// that it freed everything. The pause is called at every pause point (no quarter second), so
// nothing depends on timing.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "fit_memory.h"

// The blocks the fit holds through the counted allocator, over every thread.
inline std::atomic<int64_t>& blocks_held()
{
    static std::atomic<int64_t> held{0};
    return held;
}

inline void* counted(void* p)
{
    if (p != nullptr) ++blocks_held();
    return p;
}

inline const fit_allocator* counted_allocator()
{
    static const fit_allocator a = {
        [](size_t bytes) { return counted(std::malloc(bytes)); },
        [](size_t count, size_t size) { return counted(std::calloc(count, size)); },
        [](void* p, size_t bytes) {
            void* q = std::realloc(p, bytes);
            if (p == nullptr) counted(q);
            return q;
        },
        [](void* p) {
            --blocks_held();
            std::free(p);
        },
    };
    return &a;
}

// Goes on for `go_on_for` calls, then abandons the fit.
struct counting_pause {
    int32_t go_on_for = INT32_MAX;
    int32_t calls = 0;
    static bool call(void* context)
    {
        counting_pause& p = *static_cast<counting_pause*>(context);
        return ++p.calls <= p.go_on_for;
    }
};

// The calling thread's pause and counted allocator for a scope.
class paused_scope {
public:
    explicit paused_scope(counting_pause& pause)
    {
        use_fit_allocator(counted_allocator());
        use_fit_pause(counting_pause::call, &pause, 0);
    }
    ~paused_scope()
    {
        use_fit_pause(nullptr, nullptr);
        use_fit_allocator(nullptr);
    }
    paused_scope(const paused_scope&) = delete;
    paused_scope& operator=(const paused_scope&) = delete;
};
