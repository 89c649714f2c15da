// The heap memory of the fit. Every allocation goes through these calls, which keep the size of
// the last one that failed, for the error a front reports.
#pragma once

#include <cstddef>

// malloc, calloc and realloc; null where the memory cannot be had, and that size noted.
void* fit_allocate(size_t bytes);
void* fit_allocate_zeroed(size_t count, size_t size);
void* fit_reallocate(void* p, size_t bytes);

// The bytes the last failed allocation of this library asked for (0 for none), and forgetting it.
size_t last_failed_allocation();
void forget_failed_allocation();
