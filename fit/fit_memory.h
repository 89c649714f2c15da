// The heap memory of the fit. Every allocation and every release goes through these calls,
// which keep the size of the last allocation that failed, for the error a front reports, and
// which a front may direct to its host's allocator: a host that frees what a call allocated
// when it abandons the call (on an interrupt) then loses nothing.
#pragma once

#include <cstddef>

// malloc, calloc, realloc and free, or the front's; an allocation gives null where the memory
// cannot be had, and that size is noted (a host's allocator may instead abandon the call).
void* fit_allocate(size_t bytes);
void* fit_allocate_zeroed(size_t count, size_t size);
void* fit_reallocate(void* p, size_t bytes);
void fit_free(void* p);

// The bytes the last failed allocation of this library asked for (0 for none).
size_t last_failed_allocation();

// An allocator of the front's; every call of a fit is made on the calling thread, before or
// after its worker threads run. Null restores the C library's.
struct fit_allocator {
    void* (*allocate)(size_t bytes);
    void* (*allocate_zeroed)(size_t count, size_t size);
    void* (*reallocate)(void* p, size_t bytes);
    void (*release)(void* p);
};
void use_fit_allocator(const fit_allocator* allocator);

// A point of a long fit or search where its caller may take control: the calling thread runs
// no worker and holds nothing of the fit but its memory. Calls the front's pause at most every
// quarter of a second; the pause may abandon the call (a host's interrupt), in which case the
// memory goes with the allocator above. Null: no pause.
void use_fit_pause(void (*pause)(void* context), void* context);
void pause_point();
// Whether a pause is set, so that a long search cuts its work into pieces between pause points.
bool pauses_set();
