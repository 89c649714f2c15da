// The fit's heap calls and pause points.
#include "fit_memory.h"

#include <chrono>
#include <cstdlib>

namespace {

// Each thread's own: a fit allocates on its calling thread only.
thread_local size_t failed_bytes = 0;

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
// Not null at any time: use_fit_allocator puts C_ALLOCATOR in place of null, so the calls below
// need no check.
thread_local const fit_allocator* allocator = &C_ALLOCATOR;

// The calling thread's pause.
thread_local bool (*pause_call)(void*) = nullptr;
thread_local void* pause_context = nullptr;
thread_local std::chrono::steady_clock::duration pause_every{};
thread_local std::chrono::steady_clock::time_point last_pause{};
thread_local bool abandoned = false;

// A later success does not clear the size. A failed request for 0 bytes is noted as 1, since 0
// means that nothing failed.
void* noted(void* p, size_t bytes)
{
    if (p == nullptr) failed_bytes = bytes > 0 ? bytes : 1;
    return p;
}

}  // namespace

// malloc(0) may return null, which would read as a failure, so 0 bytes are asked for as 1.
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
    return failed_bytes;
}

void use_fit_allocator(const fit_allocator* a)
{
    // The pointer is kept, not a copy of the table, so the front's table must outlive its use
    // here.
    allocator = a != nullptr ? a : &C_ALLOCATOR;
}

void use_fit_pause(bool (*pause)(void*), void* context, int32_t every_milliseconds)
{
    pause_call = pause;
    pause_context = context;
    pause_every = std::chrono::milliseconds(every_milliseconds > 0 ? every_milliseconds : 0);
    last_pause = std::chrono::steady_clock::now();
    abandoned = false;
}

bool pauses_set()
{
    return pause_call != nullptr;
}

bool fit_abandoned()
{
    return abandoned;
}

bool pause_point()
{
    if (abandoned) return false;
    if (pause_call == nullptr) return true;
    const auto now = std::chrono::steady_clock::now();
    // With 250 ms, a point at 100 ms goes on without a call, one at 260 ms calls the pause, and
    // the next call comes no earlier than 510 ms. The time is noted before the call, so the
    // pause's own duration counts towards the interval.
    if (now - last_pause < pause_every) return true;
    last_pause = now;
    abandoned = !pause_call(pause_context);
    return !abandoned;
}
