// The host calls the plug-ins make, and nothing more. Declared here from the documented
// behaviour; when a host's own toolchain builds us, that host's mex.h is used instead.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(MATLAB_MEX_FILE) || defined(TRIPLETMEX_OCTAVE)
#include "mex.h"
#define MEX_ENTRY extern "C"
// Both branches of this header define the same host_ wrappers, so callers compile unchanged
// against either. A wrapper added to one branch is needed in the other too.
inline mxArray* host_create_double_matrix(uint32_t m, uint32_t n)
{
    // The casts widen to mwSize, whose width depends on the host. The new matrix is filled with
    // zeros.
    return mxCreateDoubleMatrix(static_cast<mwSize>(m), static_cast<mwSize>(n), mxREAL);
}
inline mxArray* host_create_numeric_double(uint32_t m, uint32_t n)
{
    return mxCreateNumericMatrix(static_cast<mwSize>(m), static_cast<mwSize>(n), mxDOUBLE_CLASS, mxREAL);
}
inline void* host_allocate(size_t bytes)
{
    // This memory belongs to the host's allocator: release it with host_free, not with free.
    return mxMalloc(static_cast<mwSize>(bytes));
}
inline void* host_allocate_zeroed(size_t count, size_t size)
{
    return mxCalloc(static_cast<mwSize>(count), static_cast<mwSize>(size));
}
inline void* host_reallocate(void* p, size_t bytes)
{
    // The block may move, so the old pointer must not be used after a successful call.
    return mxRealloc(p, static_cast<mwSize>(bytes));
}
inline void host_free(void* p)
{
    mxFree(p);
}
#else
extern "C" {
// The type stays incomplete, so arrays are handled only by pointer and read through the calls
// below.
typedef struct mxArray_tag mxArray;

bool mxIsDouble(const mxArray* a);
bool mxIsNumeric(const mxArray* a);
bool mxIsSparse(const mxArray* a);
bool mxIsComplex(const mxArray* a);
size_t mxGetM(const mxArray* a);
size_t mxGetN(const mxArray* a);
size_t mxGetNumberOfElements(const mxArray* a);
double* mxGetPr(const mxArray* a);
void* mxGetData(const mxArray* a);
double mxGetScalar(const mxArray* a);
// The dimensions are 32-bit in this interface, which is why the wrappers take uint32_t.
mxArray* mxCreateDoubleMatrix_700(uint32_t m, uint32_t n, int complexity);
mxArray* mxCreateNumericMatrix_700(uint32_t m, uint32_t n, int class_id, int complexity);
void mxDestroyArray(mxArray* a);
void* mxMalloc(size_t bytes);
void* mxCalloc(size_t count, size_t size);
void* mxRealloc(void* p, size_t bytes);
void mxFree(void* p);
// Not declared [[noreturn]], so raise_error follows it with std::abort() to keep its own promise
// not to return.
void mexErrMsgTxt(const char* message);
int mexCallMATLAB(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* name);
int mexAtExit(void (*exit_function)(void));
}

#if defined(_WIN32)
#define MEX_ENTRY extern "C"
#else
// Default visibility keeps the entry point exported even when the build hides symbols by default.
#define MEX_ENTRY extern "C" __attribute__((visibility("default")))
#endif

const int MX_REAL = 0;
// These two values stand in for mxREAL and mxDOUBLE_CLASS and must match the host's own numbering,
// since they cross the call as plain ints.
const int MX_DOUBLE_CLASS = 6;

inline mxArray* host_create_double_matrix(uint32_t m, uint32_t n)
{
    return mxCreateDoubleMatrix_700(m, n, MX_REAL);
}
inline mxArray* host_create_numeric_double(uint32_t m, uint32_t n)
{
    return mxCreateNumericMatrix_700(m, n, MX_DOUBLE_CLASS, MX_REAL);
}
inline void* host_allocate(size_t bytes)
{
    return mxMalloc(bytes);
}
inline void* host_allocate_zeroed(size_t count, size_t size)
{
    return mxCalloc(count, size);
}
inline void* host_reallocate(void* p, size_t bytes)
{
    return mxRealloc(p, bytes);
}
inline void host_free(void* p)
{
    mxFree(p);
}
#endif
