// NumPy arrays as the core reads them. Points come as rows: a C-contiguous (N, d) float64
// array is the d x N column-major matrix the core takes, read in place. Point numbers come
// from 0 and are converted, while they are checked, into the 1-based doubles of a 3 x K table.
// Every failed check throws the front's error with the plug-ins' message where it applies.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace py = pybind11;

// The GIL released for the C++ code, and taken back when it returns; while the interpreter is
// finalizing, a thread never takes it back (the interpreter would end the thread inside the
// C++ frames), but waits for the process to exit, as a daemon thread does.
bool interpreter_finalizing();
[[noreturn]] void wait_for_exit();
class gil_released {
public:
    gil_released() : state_(PyEval_SaveThread()) {}
    ~gil_released()
    {
        if (interpreter_finalizing()) wait_for_exit();
        PyEval_RestoreThread(state_);
    }
    gil_released(const gil_released&) = delete;
    gil_released& operator=(const gil_released&) = delete;

private:
    PyThreadState* state_;
};

// The GIL taken by a thread that runs C++ code without it (a report, a pause), under the same
// rule: while the interpreter is finalizing the thread waits for the exit instead.
class gil_taken {
public:
    gil_taken() : state_(take()) {}
    ~gil_taken() { PyGILState_Release(state_); }
    gil_taken(const gil_taken&) = delete;
    gil_taken& operator=(const gil_taken&) = delete;

private:
    static PyGILState_STATE take()
    {
        if (interpreter_finalizing()) wait_for_exit();
        return PyGILState_Ensure();
    }
    PyGILState_STATE state_;
};

// An input array as the core reads it, with the reference that keeps it alive.
struct points_input {
    py::array_t<double, py::array::c_style> array;
    const double* X;
    int32_t d;  // features: the columns of the array
    int32_t N;  // points: its rows
};

// Input `slot` (counted from 1, as the messages count) as points: a 2-D float64 array, in place
// when C-contiguous.
points_input read_points(const py::handle& source, int slot);

// Input `slot` as a d x d float64 matrix in column-major order (in place when F-contiguous).
py::array_t<double, py::array::f_style> read_metric(const py::handle& source, int slot, int32_t d);

// A converted table: its doubles, allocated without being zeroed, since the conversion writes
// every one; shared by a prepared table and the calls that read it.
class table_buffer {
public:
    table_buffer() = default;
    explicit table_buffer(size_t count) : values_(count > 0 ? new double[count] : nullptr) {}
    double* data() { return values_.get(); }
    const double* data() const { return values_.get(); }

private:
    std::shared_ptr<double[]> values_;
};

// A table converted and checked once, for the calls of a loop that reads it again and again:
// the table of N points of its kind (general, or block), K rows, read by a call on N points
// without a new pass over it.
struct prepared_table {
    table_buffer values;
    int32_t N = 0;
    int32_t K = 0;
    bool block = false;
};

// A (K, 3) table of point numbers from 0 to N - 1 (integer, or floating with whole values) as
// the 3 x K table of 1-based doubles the core reads; `least` rows at least. Converted without
// the GIL, on the threads the work is worth. A prepared table of this kind and N is taken as
// it is.
table_buffer read_general_table(const py::handle& source, int slot, int32_t N, int32_t least,
                                       int32_t* K);

// A block table: at least 30 rows per point, of which the target number of every group of ten
// and the impostor number of every row are checked, as the block loops read them.
table_buffer read_block_table(const py::handle& source, int slot, int32_t N, int32_t* K);

// A d x d column-major result as a (d, d) array.
py::array_t<double> matrix_result(int32_t rows, int32_t cols);

// The messages the checks raise.
[[noreturn]] void raise_type(const char* message);
[[noreturn]] void raise_value(const char* message);
// MemoryError: a copy of an input, or an output, that cannot be had.
[[noreturn]] void raise_memory(const char* message);

// `a` in the layout and type the core reads: a view where it has them, else a copy, whose
// failure for want of memory raises MemoryError (NumPy's ensure gives a null array there).
template <typename T, int Flags>
py::array_t<T, Flags> in_layout(const py::array& a)
{
    py::array_t<T, Flags> r = py::array_t<T, Flags>::ensure(a);
    if (!r) raise_memory("Not enough memory for a copy of an input in the layout the C++ code reads.");
    return r;
}
