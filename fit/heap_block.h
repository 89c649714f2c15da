// Scratch from the heap for one call of a part of the fit, freed on every return from it.
#pragma once

#include <cstddef>

#include "fit_memory.h"

class heap_block {
public:
    explicit heap_block(size_t bytes) : p_(fit_allocate(bytes)) {}
    ~heap_block() { fit_free(p_); }
    heap_block(const heap_block&) = delete;
    heap_block& operator=(const heap_block&) = delete;
    [[nodiscard]] bool ok() const { return p_ != nullptr; }
    template <typename T>
    T* as() const
    {
        return static_cast<T*>(p_);
    }

private:
    void* p_;
};
