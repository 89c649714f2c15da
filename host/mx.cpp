// libmx of the stand-in host: an array store with the creation and query calls.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#if defined(_WIN32)
#include <malloc.h>
#endif

#include "standin.h"

#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#endif

// Header of one array, allocated apart from its elements. It owns block; data only points into it,
// and both are null for an array made by create_dataless_double.
struct mxArray_tag {
    mx_class cls;
    size_t m, n;
    bool sparse;
    bool complex;
    void* block;  // allocation
    void* data;   // 8 bytes into a 32-byte aligned block: hosts only promise 8-byte alignment
    // Key in live(). Numbers only rise, so a range of keys is a span of creation order.
    uint64_t seq;
};

namespace {

std::map<uint64_t, mxArray*>& live()
{
    static std::map<uint64_t, mxArray*> arrays;
    return arrays;
}
uint64_t next_seq = 0;

// 32-byte aligned blocks; the Windows C runtime has its own pair of calls for them.
void* aligned_block(size_t bytes)
{
#if defined(_WIN32)
    return _aligned_malloc(bytes, 32);
#else
    // aligned_alloc wants a size that is a multiple of the alignment, which make ensures by
    // rounding up to 32.
    return std::aligned_alloc(32, bytes);
#endif
}

void free_block(void* block)
{
#if defined(_WIN32)
    _aligned_free(block);
#else
    std::free(block);
#endif
}
// The largest size_t, so nothing is refused until set_allocation_limit lowers it. make compares it
// with the element bytes alone, not the lead or padding.
size_t allocation_limit = static_cast<size_t>(-1);

// The block's bytes before and after an array's data are off limits, so that AddressSanitizer
// and memcheck report a plug-in reading or writing next to an array. No-ops in other builds.
void guard_outside(char* block, size_t bytes, size_t total)
{
#if defined(ASAN_POISON_MEMORY_REGION)
    ASAN_POISON_MEMORY_REGION(block, 8);
    // For one double, bytes is 8 and total 32, so the 16 bytes from offset 16 are closed; for
    // three doubles nothing is left over.
    ASAN_POISON_MEMORY_REGION(block + 8 + bytes, total - 8 - bytes);
#endif
#if defined(VALGRIND_MAKE_MEM_NOACCESS)
    VALGRIND_MAKE_MEM_NOACCESS(block, 8);
    VALGRIND_MAKE_MEM_NOACCESS(block + 8 + bytes, total - 8 - bytes);
#endif
    (void)block, (void)bytes, (void)total;
}

size_t element_size(mx_class cls)
{
    switch (cls) {
    case mx_class::double_:
    case mx_class::int64:
    case mx_class::uint64: return 8;
    case mx_class::single:
    case mx_class::int32:
    case mx_class::uint32: return 4;
    case mx_class::int16:
    case mx_class::uint16:
    case mx_class::character: return 2;
    // Covers int8, uint8 and logical, and also any id not listed above.
    default: return 1;
    }
}

mxArray* make(mx_class cls, size_t m, size_t n, bool sparse, bool complex)
{
    const size_t bytes = m * n * element_size(cls) * (complex ? 2 : 1);
    if (bytes > allocation_limit) throw std::bad_alloc();
    // Eight lead bytes plus the data, rounded up to 32: 8 bytes of data give 32, 32 give 64. An
    // empty array still gets 32, so its data pointer is not null.
    const size_t total = ((bytes + 8 + 31) / 32) * 32;
    void* block = aligned_block(total);
    if (block == nullptr) throw std::bad_alloc();
    // Must come before guard_outside, because it also writes the lead bytes that are then closed.
    std::memset(block, 0, bytes + 8);
    guard_outside(static_cast<char*>(block), bytes, total);
    mxArray* a = new mxArray{cls, m, n, sparse, complex, block, static_cast<char*>(block) + 8, next_seq++};
    live()[a->seq] = a;
    return a;
}

}  // namespace

namespace standin {

mxArray* create_array(mx_class cls, size_t m, size_t n)
{
    return make(cls, m, n, false, false);
}
mxArray* create_sparse_double(size_t m, size_t n)
{
    // Only the flag differs from a full array; storage is still m * n doubles.
    return make(mx_class::double_, m, n, true, false);
}
mxArray* create_complex_double(size_t m, size_t n)
{
    return make(mx_class::double_, m, n, false, true);
}

// Bypasses make, so neither the allocation limit nor the size arithmetic applies, yet the array is
// registered and released like the others.
mxArray* create_dataless_double(size_t m, size_t n)
{
    mxArray* a = new mxArray{mx_class::double_, m, n, false, false, nullptr, nullptr, next_seq++};
    live()[a->seq] = a;
    return a;
}

void destroy_array(mxArray* a)
{
    if (a == nullptr) return;
    // The key is read from the header, so this has to precede the delete.
    live().erase(a->seq);
    free_block(a->block);
    delete a;
}

mx_class class_of(const mxArray* a)
{
    return a->cls;
}
size_t rows(const mxArray* a)
{
    return a->m;
}
size_t columns(const mxArray* a)
{
    return a->n;
}
void* data(const mxArray* a)
{
    return a->data;
}

void set_allocation_limit(size_t bytes)
{
    allocation_limit = bytes;
}

size_t live_arrays()
{
    return live().size();
}
uint64_t creation_mark()
{
    return next_seq;
}

// With mark 5, live arrays 5, 6 and 7, and 6 in keep, this destroys 5 and 7. A keep_count of 0
// spares none.
void release_created_since(uint64_t mark, mxArray* const* keep, size_t keep_count)
{
    auto& arrays = live();
    for (auto it = arrays.lower_bound(mark); it != arrays.end();) {
        mxArray* a = it->second;
        // Step on first: destroy_array erases this entry from the same map, which would invalidate
        // an iterator still on it.
        ++it;
        if (std::find(keep, keep + keep_count, a) == keep + keep_count) destroy_array(a);
    }
}

}  // namespace standin

extern "C" {

bool mxIsDouble(const mxArray* a)
{
    return a->cls == mx_class::double_;
}
bool mxIsNumeric(const mxArray* a)
{
    // Relies on the ids from double_ (6) to uint64 (15) being contiguous; logical (3) and
    // character (4) fall below.
    return a->cls >= mx_class::double_ && a->cls <= mx_class::uint64;
}
bool mxIsSparse(const mxArray* a)
{
    return a->sparse;
}
bool mxIsComplex(const mxArray* a)
{
    return a->complex;
}
size_t mxGetM(const mxArray* a)
{
    return a->m;
}
size_t mxGetN(const mxArray* a)
{
    return a->n;
}
size_t mxGetNumberOfElements(const mxArray* a)
{
    return a->m * a->n;
}
double* mxGetPr(const mxArray* a)
{
    // The class is not checked, so callers need mxIsDouble first; an int32 array would be read two
    // elements at a time.
    return static_cast<double*>(a->data);
}
void* mxGetData(const mxArray* a)
{
    return a->data;
}

// The first element's real part as a double; 0 for an empty or non-numeric array.
double mxGetScalar(const mxArray* a)
{
    if (a->m * a->n == 0) return 0.0;
    const void* p = a->data;
    switch (a->cls) {
    case mx_class::double_: return *static_cast<const double*>(p);
    case mx_class::single: return *static_cast<const float*>(p);
    case mx_class::int8: return *static_cast<const int8_t*>(p);
    case mx_class::uint8: return *static_cast<const uint8_t*>(p);
    case mx_class::int16: return *static_cast<const int16_t*>(p);
    case mx_class::uint16: return *static_cast<const uint16_t*>(p);
    case mx_class::int32: return *static_cast<const int32_t*>(p);
    case mx_class::uint32: return *static_cast<const uint32_t*>(p);
    // Magnitudes above 2^53 may be rounded to the nearest double.
    case mx_class::int64: return static_cast<double>(*static_cast<const int64_t*>(p));
    case mx_class::uint64: return static_cast<double>(*static_cast<const uint64_t*>(p));
    case mx_class::logical: return *static_cast<const uint8_t*>(p);
    case mx_class::character: return *static_cast<const uint16_t*>(p);
    default: return 0.0;
    }
}

mxArray* mxCreateDoubleMatrix_700(uint32_t m, uint32_t n, int /*complexity*/)
{
    return make(mx_class::double_, m, n, false, false);
}

mxArray* mxCreateNumericMatrix_700(uint32_t m, uint32_t n, int class_id, int /*complexity*/)
{
    // The id is not checked against the enum; an unlisted one gets one byte per element.
    return make(static_cast<mx_class>(class_id), m, n, false, false);
}

void mxDestroyArray(mxArray* a)
{
    standin::destroy_array(a);
}

// The host's heap, for plug-ins that let it own their memory.
void* mxMalloc(size_t bytes)
{
    // Plain C heap, outside live(): these blocks are neither counted by live_arrays nor freed by
    // release_created_since, so they need mxFree.
    return std::malloc(bytes);
}

void* mxCalloc(size_t count, size_t size)
{
    return std::calloc(count, size);
}

void* mxRealloc(void* p, size_t bytes)
{
    return std::realloc(p, bytes);
}

void mxFree(void* p)
{
    std::free(p);
}
}
