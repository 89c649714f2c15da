// The fit's heap calls, and the size of the last that failed.
#include "fit_memory.h"

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<size_t> failed_bytes{0};

void* noted(void* p, size_t bytes)
{
    if (p == nullptr) failed_bytes.store(bytes > 0 ? bytes : 1, std::memory_order_relaxed);
    return p;
}

}  // namespace

void* fit_allocate(size_t bytes)
{
    return noted(std::malloc(bytes > 0 ? bytes : 1), bytes);
}

void* fit_allocate_zeroed(size_t count, size_t size)
{
    return noted(std::calloc(count > 0 ? count : 1, size), count * size);
}

void* fit_reallocate(void* p, size_t bytes)
{
    return noted(std::realloc(p, bytes > 0 ? bytes : 1), bytes);
}

size_t last_failed_allocation()
{
    return failed_bytes.load(std::memory_order_relaxed);
}

void forget_failed_allocation()
{
    failed_bytes.store(0, std::memory_order_relaxed);
}
