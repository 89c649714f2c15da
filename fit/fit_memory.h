// The heap memory of the fit. Every allocation and every release goes through these calls,
// which keep the size of the last allocation that failed, for the error a front reports, and
// which a front may direct to its host's allocator: a host that frees what a call allocated
// when it abandons the call (on an interrupt) then loses nothing.
#pragma once

#include <cstddef>
#include <cstdint>

// malloc, calloc, realloc and free, or the front's; an allocation gives null where the memory
// cannot be had, and that size is noted (a host's allocator may instead abandon the call).
void* fit_allocate(size_t bytes);
void* fit_allocate_zeroed(size_t count, size_t size);
void* fit_reallocate(void* p, size_t bytes);
void fit_free(void* p);

// The bytes the last failed allocation of this library on the calling thread asked for (0 for
// none).
size_t last_failed_allocation();

// An allocator of the front's, for the calling thread: every call of a fit is made on the
// thread that called it, before or after its worker threads run, so fits on other threads keep
// their own allocator (and their own last failed allocation). Null restores the C library's.
struct fit_allocator {
    void* (*allocate)(size_t bytes);
    void* (*allocate_zeroed)(size_t count, size_t size);
    void* (*reallocate)(void* p, size_t bytes);
    void (*release)(void* p);
};
void use_fit_allocator(const fit_allocator* allocator);

// A point of a long fit or search where its caller may take control: the calling thread runs
// no worker and holds nothing of the fit but its memory. The front's pause returns true to go
// on and false to abandon the fit, which then stops at once, frees its memory and returns
// fit_status::interrupted; a pause may instead abandon the call itself (a host that unwinds on
// an interrupt), in which case the memory goes with the allocator above. Null: no pause.
//
// The pause is the calling thread's, so fits on several threads each have their own. It is
// called at the first pause point after every_milliseconds have passed since use_fit_pause or
// since its last call (0: at every pause point). Once it has returned false, pause_point and
// fit_abandoned say so until use_fit_pause is called again, without calling it again.
const int32_t FIT_PAUSE_MILLISECONDS = 250;
void use_fit_pause(bool (*pause)(void* context), void* context, int32_t every_milliseconds = FIT_PAUSE_MILLISECONDS);
// False once the fit is abandoned: its caller then returns fit_status::interrupted.
[[nodiscard]] bool pause_point();
// Whether the pause has abandoned the fit, without calling it.
bool fit_abandoned();
// Whether a pause is set, so that a long search cuts its work into pieces between pause points.
bool pauses_set();
