// The fit's heap calls and pause points.
#include "fit_memory.h"

#include <atomic>
#include <chrono>
#include <cstdlib>

namespace {

std::atomic<size_t> failed_bytes{0};

void* c_allocate(size_t bytes)
{
    return std::malloc(bytes);
}
void* c_allocate_zeroed(size_t count, size_t size)
{
    return std::calloc(count, size);
}
void* c_reallocate(void* p, size_t bytes)
{
    return std::realloc(p, bytes);
}
void c_release(void* p)
{
    std::free(p);
}

const fit_allocator C_ALLOCATOR = {c_allocate, c_allocate_zeroed, c_reallocate, c_release};
const fit_allocator* allocator = &C_ALLOCATOR;

void (*pause_call)(void*) = nullptr;
void* pause_context = nullptr;
std::chrono::steady_clock::time_point last_pause;

void* noted(void* p, size_t bytes)
{
    if (p == nullptr) failed_bytes.store(bytes > 0 ? bytes : 1, std::memory_order_relaxed);
    return p;
}

}  // namespace

void* fit_allocate(size_t bytes)
{
    return noted(allocator->allocate(bytes > 0 ? bytes : 1), bytes);
}

void* fit_allocate_zeroed(size_t count, size_t size)
{
    return noted(allocator->allocate_zeroed(count > 0 ? count : 1, size), count * size);
}

void* fit_reallocate(void* p, size_t bytes)
{
    return noted(allocator->reallocate(p, bytes > 0 ? bytes : 1), bytes);
}

void fit_free(void* p)
{
    if (p != nullptr) allocator->release(p);
}

size_t last_failed_allocation()
{
    return failed_bytes.load(std::memory_order_relaxed);
}

void use_fit_allocator(const fit_allocator* a)
{
    allocator = a != nullptr ? a : &C_ALLOCATOR;
}

void use_fit_pause(void (*pause)(void*), void* context)
{
    pause_call = pause;
    pause_context = context;
    last_pause = std::chrono::steady_clock::now();
}

bool pauses_set()
{
    return pause_call != nullptr;
}

void pause_point()
{
    if (pause_call == nullptr) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_pause < std::chrono::milliseconds(250)) return;
    last_pause = now;
    pause_call(pause_context);
}
