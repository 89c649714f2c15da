// NumPy inputs as the core reads them.
#include "conversions.h"

#include <cmath>
#include <cstring>
#include <string>

#include "messages.h"
#include "triplet_core.h"

namespace {

const int64_t OFFSET_LIMIT = INT32_MAX;

const char* const MSG_NOT_TWO_D = "Input 1 must be a 2-D array, one point per row.";
const char* const MSG_TABLE_NOT_NUMBERS = "Input 2 must be an integer array of point numbers.";
const char* const MSG_TABLE_SHAPE = "Input 2 must be a (K, 3) array, one triplet per row.";
const char* const MSG_BLOCK_TABLE_ROWS = "Input 2 must have at least 30 rows per row of input 1.";
const char* const MSG_ROW_NUMBERS = "Input 2 must hold point numbers from 0 to the row count of input 1 minus 1.";
const char* const MSG_METRIC_SHAPE = "Input 3 must be a d x d matrix, where d is the column count of input 1.";

std::string numbered(const char* message, int slot)
{
    std::string text = message;
    const std::string::size_type at = text.find("Input ");
    if (at != std::string::npos && slot > 0 && slot < 10 && text.size() > at + 6 && text[at + 6] >= '0' &&
        text[at + 6] <= '9')
        text[at + 6] = static_cast<char>('0' + slot);
    return text;
}

bool is_real_float64(const py::array& a)
{
    return a.dtype().kind() == 'f' && a.itemsize() == 8;
}

// The table's numbers as int64 or double, C-contiguous: a view where the array already is one.
struct table_numbers {
    py::array_t<int64_t, py::array::c_style> whole;
    py::array_t<double, py::array::c_style> floating;
    bool is_whole = true;
    int64_t rows = 0;
};

table_numbers read_numbers(const py::handle& source, int slot, int32_t least_rows)
{
    const py::array a = py::array::ensure(source);
    if (!a) raise_type(numbered(MSG_TABLE_NOT_NUMBERS, slot).c_str());
    const char kind = a.dtype().kind();
    if (kind != 'i' && kind != 'u' && kind != 'f') raise_type(numbered(MSG_TABLE_NOT_NUMBERS, slot).c_str());
    if (a.ndim() != 2 || a.shape(1) != 3) raise_value(numbered(MSG_TABLE_SHAPE, slot).c_str());
    table_numbers t;
    t.rows = a.shape(0);
    if (3 * t.rows - 1 > OFFSET_LIMIT) raise_value(numbered(MSG_INPUT2_TOO_LARGE, slot).c_str());
    if (t.rows < least_rows) raise_value(numbered(MSG_TABLE_SHAPE, slot).c_str());
    t.is_whole = kind != 'f';
    if (t.is_whole) t.whole = py::array_t<int64_t, py::array::c_style | py::array::forcecast>::ensure(a);
    else t.floating = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(a);
    return t;
}

// A 0-based number as the stored 1-based double, and whether it names one of N points.
inline bool stored_number(int64_t v, int32_t N, double* out)
{
    *out = static_cast<double>(v) + 1.0;
    return v >= 0 && v < N;
}

inline bool stored_number(double v, int32_t N, double* out)
{
    *out = v + 1.0;
    return v >= 0.0 && v < N && v == std::floor(v);
}

// Every number converted; those at the positions `checked` says are checked.
template <typename Number, typename Checked>
bool convert_all(const Number* in, int64_t count, int32_t N, double* out, Checked checked)
{
    bool valid = true;
    for (int64_t e = 0; e < count; ++e) {
        const bool in_range = stored_number(in[e], N, &out[e]);
        valid &= in_range || !checked(e);
    }
    return valid;
}

template <typename Checked>
bool convert_numbers(const table_numbers& t, int64_t count, int32_t N, double* out, Checked checked)
{
    py::gil_scoped_release unlocked;
    return t.is_whole ? convert_all(t.whole.data(), count, N, out, checked)
                      : convert_all(t.floating.data(), count, N, out, checked);
}

}  // namespace

void raise_type(const char* message)
{
    throw py::type_error(message);
}

void raise_value(const char* message)
{
    throw py::value_error(message);
}

points_input read_points(const py::handle& source, int slot)
{
    const py::array a = py::array::ensure(source);
    if (!a) raise_type(MSG_INPUT_NOT_DOUBLE);
    if (a.dtype().kind() == 'c') raise_type(numbered(MSG_INPUT1_NOT_FULL_REAL, slot).c_str());
    if (!is_real_float64(a)) raise_type(slot == 1 ? MSG_INPUT_NOT_DOUBLE : numbered(MSG_TABLE_NOT_DOUBLE, slot).c_str());
    if (a.ndim() != 2) raise_value(numbered(MSG_NOT_TWO_D, slot).c_str());
    if (a.shape(0) > OFFSET_LIMIT || a.shape(1) > OFFSET_LIMIT || a.shape(0) * a.shape(1) > OFFSET_LIMIT)
        raise_value(numbered(MSG_INPUT1_TOO_LARGE, slot).c_str());
    points_input p{py::array_t<double, py::array::c_style>::ensure(a), nullptr, 0, 0};
    p.X = p.array.data();
    p.N = static_cast<int32_t>(a.shape(0));
    p.d = static_cast<int32_t>(a.shape(1));
    return p;
}

py::array_t<double, py::array::f_style> read_metric(const py::handle& source, int slot, int32_t d)
{
    const py::array a = py::array::ensure(source);
    if (!a || !is_real_float64(a)) raise_type(numbered(MSG_MATRIX_NOT_DOUBLE, slot).c_str());
    if (a.ndim() != 2 || a.shape(0) != d || a.shape(1) != d) raise_value(numbered(MSG_METRIC_SHAPE, slot).c_str());
    return py::array_t<double, py::array::f_style>::ensure(a);
}

std::vector<double> read_general_table(const py::handle& source, int slot, int32_t N, int32_t least, int32_t* K)
{
    const table_numbers t = read_numbers(source, slot, least);
    *K = static_cast<int32_t>(t.rows);
    std::vector<double> T(static_cast<size_t>(3 * t.rows));
    if (!convert_numbers(t, 3 * t.rows, N, T.data(), [](int64_t) { return true; }))
        raise_value(numbered(MSG_ROW_NUMBERS, slot).c_str());
    return T;
}

std::vector<double> read_block_table(const py::handle& source, int slot, int32_t N, int32_t* K)
{
    const table_numbers t = read_numbers(source, slot, 0);
    if (N > 0 && t.rows < int64_t{TRIPLETS_PER_POINT} * N) raise_value(numbered(MSG_BLOCK_TABLE_ROWS, slot).c_str());
    if (int64_t{TABLE_DOUBLES_PER_POINT} * N > OFFSET_LIMIT) raise_value(numbered(MSG_INPUT2_TOO_LARGE, slot).c_str());
    *K = static_cast<int32_t>(t.rows);
    // Only the first 30N rows are read: the target of each group of ten, and every impostor.
    const int64_t read = int64_t{TABLE_DOUBLES_PER_POINT} * N;
    std::vector<double> T(static_cast<size_t>(3 * t.rows));
    const auto checked = [read](int64_t e) {
        const int64_t row = e / 3, column = e % 3;
        return e < read && (column == 2 || (column == 1 && row % IMPOSTORS_PER_TARGET == 0));
    };
    if (!convert_numbers(t, 3 * t.rows, N, T.data(), checked)) raise_value(numbered(MSG_ROW_NUMBERS, slot).c_str());
    return T;
}

py::array_t<double> matrix_result(int32_t rows, int32_t cols)
{
    return py::array_t<double, py::array::f_style>({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(cols)});
}
