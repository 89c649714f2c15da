// Stand-in MEX host: the array store and host calls of libmx/libmex, plus what the tests need
// to drive plug-ins (array construction, live-array accounting, host call counts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

extern "C" {
typedef struct mxArray_tag mxArray;
}

// Class ids as the host numbers them.
enum class mx_class : int {
    cell = 1,
    structure = 2,
    logical = 3,
    character = 4,
    double_ = 6,
    single = 7,
    int8 = 8,
    uint8 = 9,
    int16 = 10,
    uint16 = 11,
    int32 = 12,
    uint32 = 13,
    int64 = 14,
    uint64 = 15,
};

// What mexErrMsgTxt throws; the loader catches it and reports the message.
class host_error : public std::runtime_error {
public:
    explicit host_error(const std::string& message);
    ~host_error() override;
};

namespace standin {

// A new zero-filled m x n array of the given class (real, full).
mxArray* create_array(mx_class cls, size_t m, size_t n);
mxArray* create_sparse_double(size_t m, size_t n);
mxArray* create_complex_double(size_t m, size_t n);
// Claims m x n doubles but holds none (null data): sizes beyond memory, for checks that must
// reject them before any element is read.
mxArray* create_dataless_double(size_t m, size_t n);
void destroy_array(mxArray* a);

mx_class class_of(const mxArray* a);
size_t rows(const mxArray* a);
size_t columns(const mxArray* a);
void* data(const mxArray* a);

// Array creation beyond this many bytes of data fails as if the host ran out of memory.
void set_allocation_limit(size_t bytes);

// Every array ever created and not yet destroyed.
size_t live_arrays();
// Creation sequence number that the next array will get; arrays created from a mark on
// can be released together.
uint64_t creation_mark();
// Destroys every live array created at or after mark, except those listed in keep.
void release_created_since(uint64_t mark, mxArray* const* keep, size_t keep_count);

// Where mexAtExit stores its function during a call: the loader's record of the calling
// plug-in, which runs it before unloading the plug-in; null outside calls.
void set_at_exit_slot(void (**slot)(void));

// How often mexCallMATLAB was called with this function name.
size_t host_call_count(const std::string& name);

}  // namespace standin
