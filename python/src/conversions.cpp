// NumPy inputs as the core reads them.
#include "conversions.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstring>
#include <string>

#include "call_plan.h"
#include "messages.h"
#include "triplet_core.h"
#include "worker_team.h"

namespace {

const int64_t OFFSET_LIMIT = INT32_MAX;

// Nanoseconds a number of a table takes to convert and check on one thread, roughly, as the
// core weighs its own check of a table (NUMBER_WORK), to choose the threads of a conversion.
const double CONVERSION_WORK = 0.5;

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
    if (t.is_whole) t.whole = in_layout<int64_t, py::array::c_style | py::array::forcecast>(a);
    else t.floating = in_layout<double, py::array::c_style | py::array::forcecast>(a);
    return t;
}

// A 0-based number as the stored 1-based double.
inline double stored(int64_t v)
{
    return static_cast<double>(v) + 1.0;
}

inline double stored(double v)
{
    return v + 1.0;
}

// Whether a 0-based number names one of N points. The floating test is the whole-number test
// of std::floor without a call: a number in [0, N) (N < 2^31) is whole when its truncation to
// int32 gives it back.
inline bool names_point(int64_t v, int32_t N)
{
    return static_cast<uint64_t>(v) < static_cast<uint64_t>(N);
}

inline bool names_point(double v, int32_t N)
{
    const bool in_range = v >= 0.0 && v < N;
    const double inside = in_range ? v : 0.0;
    return in_range && static_cast<double>(static_cast<int32_t>(inside)) == inside;
}

// The integer conversion in vector lanes, which SSE2 and AVX2 have no instruction for: a
// number v in [-2^51, 2^51) added to the bits of 1.5 * 2^52 gives the double 1.5 * 2^52 + v
// exactly, and 1.5 * 2^52 - 1 less is v + 1, exactly as stored() gives it (both exact, the
// zero of v = -1 positive in both). `far` gathers the numbers shifted by 2^51, whose bits from
// 52 up are set for a number out of that range; `bad` gathers what has bit 63 set for a number
// that names no point, exactly for every int64: v < 0, or v - N >= 0. A point number is in
// that range, so a general table with a far number is refused whatever its conversion gave;
// where a block table has one (in a place the loops do not read), its groups are converted
// again one by one.
const uint64_t MAGIC_BITS = 0x4338000000000000u;  // 1.5 * 2^52
const double MAGIC_LESS_ONE = 6755399441055743.0;  // 1.5 * 2^52 - 1
const uint64_t MAGIC_HALF_RANGE = uint64_t{1} << 51;

inline double stored_in_range(uint64_t u, uint64_t& far)
{
    far |= u + MAGIC_HALF_RANGE;
    const uint64_t bits = u + MAGIC_BITS;
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x - MAGIC_LESS_ONE;
}

inline uint64_t not_a_point(uint64_t u, uint64_t n)
{
    return u | ~(u - n);
}

// Numbers begin .. end - 1 converted and checked.
template <typename Number>
bool convert_checked(const Number* in, int64_t begin, int64_t end, int32_t N, double* out)
{
    bool valid = true;
    for (int64_t e = begin; e < end; ++e) {
        out[e] = stored(in[e]);
        valid &= names_point(in[e], N);
    }
    return valid;
}

bool convert_checked(const int64_t* in, int64_t begin, int64_t end, int32_t N, double* out)
{
    const uint64_t n = static_cast<uint64_t>(N);
    uint64_t far = 0, bad = 0;
    for (int64_t e = begin; e < end; ++e) {
        const uint64_t u = static_cast<uint64_t>(in[e]);
        out[e] = stored_in_range(u, far);
        bad |= not_a_point(u, n);
    }
    return (bad >> 63) == 0;
}

// Numbers begin .. end - 1 converted, none checked.
template <typename Number>
void convert_unchecked(const Number* in, int64_t begin, int64_t end, double* out)
{
    for (int64_t e = begin; e < end; ++e) out[e] = stored(in[e]);
}

// Groups begin .. end - 1 of a block table (ten rows each) converted, and checked where the
// block loops read them: the target of the group's first row and the impostor of every row.
template <typename Number>
bool convert_groups(const Number* in, int64_t begin, int64_t end, int32_t N, double* out)
{
    bool valid = true;
    for (int64_t g = begin; g < end; ++g) {
        const Number* from = in + g * TABLE_DOUBLES_PER_GROUP;
        double* to = out + g * TABLE_DOUBLES_PER_GROUP;
        for (int32_t e = 0; e < TABLE_DOUBLES_PER_GROUP; ++e) to[e] = stored(from[e]);
        valid &= names_point(from[1], N);
        for (int32_t b = 0; b < IMPOSTORS_PER_TARGET; ++b) valid &= names_point(from[3 * b + 2], N);
    }
    return valid;
}

// The numbers of a group that the block loops read, as all-ones masks.
struct group_mask {
    uint64_t read[TABLE_DOUBLES_PER_GROUP];
    constexpr group_mask() : read()
    {
        for (int32_t e = 0; e < TABLE_DOUBLES_PER_GROUP; ++e) read[e] = e == 1 || e % 3 == 2 ? ~uint64_t{0} : 0;
    }
};
constexpr group_mask GROUP_READ;

bool convert_groups(const int64_t* in, int64_t begin, int64_t end, int32_t N, double* out)
{
    const uint64_t n = static_cast<uint64_t>(N);
    uint64_t far = 0, bad = 0;
    for (int64_t g = begin; g < end; ++g) {
        const int64_t* from = in + g * TABLE_DOUBLES_PER_GROUP;
        double* to = out + g * TABLE_DOUBLES_PER_GROUP;
        for (int32_t e = 0; e < TABLE_DOUBLES_PER_GROUP; ++e) {
            const uint64_t u = static_cast<uint64_t>(from[e]);
            to[e] = stored_in_range(u, far);
            bad |= not_a_point(u, n) & GROUP_READ.read[e];
        }
    }
    if ((far >> 52) != 0) return convert_groups<int64_t>(in, begin, end, N, out);
    return (bad >> 63) == 0;
}

// A conversion cut into shares, as the core cuts its loops: units are numbers of a general
// table or groups of a block table.
struct conversion {
    const table_numbers* t;
    double* out;
    int32_t N;
    bool block;
    int64_t units;
    int32_t shares;
    std::atomic<bool> valid{true};
};

template <typename Number>
bool convert_units(const conversion& c, const Number* in, int64_t begin, int64_t end)
{
    return c.block ? convert_groups(in, begin, end, c.N, c.out) : convert_checked(in, begin, end, c.N, c.out);
}

bool convert_range(const conversion& c, int64_t begin, int64_t end)
{
    return c.t->is_whole ? convert_units(c, c.t->whole.data(), begin, end)
                         : convert_units(c, c.t->floating.data(), begin, end);
}

void convert_share(void* context, int32_t s)
{
    conversion& c = *static_cast<conversion*>(context);
    const int64_t begin = c.units * s / c.shares, end = c.units * (s + 1) / c.shares;
    if (!convert_range(c, begin, end)) c.valid.store(false);
}

// Converts `units` units (and, unchecked, the numbers from `unchecked_from` on) without the
// GIL, on the threads the work is worth; whether every checked number names a point.
bool convert_table(const table_numbers& t, bool block, int64_t units, int64_t unchecked_from, int32_t N,
                   double* out)
{
    gil_released unlocked;
    const int64_t numbers = 3 * t.rows;
    if (unchecked_from < numbers) {
        if (t.is_whole) convert_unchecked(t.whole.data(), unchecked_from, numbers, out);
        else convert_unchecked(t.floating.data(), unchecked_from, numbers, out);
    }
    const call_plan plan = plan_call(units, block ? TABLE_DOUBLES_PER_GROUP * CONVERSION_WORK : CONVERSION_WORK);
    conversion c{&t, out, N, block, units, plan.shares};
    if (plan.threads == 1) return convert_range(c, 0, units);
    worker_team team(plan.shares, plan.threads);
    team.run(convert_share, &c);
    return c.valid.load();
}

}  // namespace

bool interpreter_finalizing()
{
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing() != 0;
#else
    return _Py_IsFinalizing() != 0;
#endif
}

void wait_for_exit()
{
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void raise_type(const char* message)
{
    throw py::type_error(message);
}

void raise_value(const char* message)
{
    throw py::value_error(message);
}

void raise_memory(const char* message)
{
    PyErr_SetString(PyExc_MemoryError, message);
    throw py::error_already_set();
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
    points_input p{in_layout<double, py::array::c_style>(a), nullptr, 0, 0};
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
    // The loops form d*d and offsets below it in 32 bits.
    if (int64_t{d} * d > OFFSET_LIMIT) raise_value(MSG_INPUT1_TOO_LARGE);
    return in_layout<double, py::array::f_style>(a);
}

namespace {

const char* const MSG_PREPARED_POINTS = "Input 2 was prepared for another count of points than the rows of input 1.";
const char* const MSG_PREPARED_KIND = "Input 2 was prepared as a table of the other kind (general or block).";

// The prepared table `source` is, or null.
const prepared_table* prepared(const py::handle& source, int slot, int32_t N, bool block)
{
    if (!py::isinstance<prepared_table>(source)) return nullptr;
    const prepared_table& p = source.cast<const prepared_table&>();
    if (p.block != block) raise_value(numbered(MSG_PREPARED_KIND, slot).c_str());
    if (p.N != N) raise_value(numbered(MSG_PREPARED_POINTS, slot).c_str());
    return &p;
}

}  // namespace

table_buffer read_general_table(const py::handle& source, int slot, int32_t N, int32_t least, int32_t* K)
{
    if (const prepared_table* p = prepared(source, slot, N, false)) {
        if (p->K < least) raise_value(numbered(MSG_TABLE_SHAPE, slot).c_str());
        *K = p->K;
        return p->values;
    }
    const table_numbers t = read_numbers(source, slot, least);
    *K = static_cast<int32_t>(t.rows);
    table_buffer T(static_cast<size_t>(3 * t.rows));
    if (!convert_table(t, false, 3 * t.rows, 3 * t.rows, N, T.data()))
        raise_value(numbered(MSG_ROW_NUMBERS, slot).c_str());
    return T;
}

table_buffer read_block_table(const py::handle& source, int slot, int32_t N, int32_t* K)
{
    if (const prepared_table* p = prepared(source, slot, N, true)) {
        *K = p->K;
        return p->values;
    }
    const table_numbers t = read_numbers(source, slot, 0);
    if (N > 0 && t.rows < int64_t{TRIPLETS_PER_POINT} * N) raise_value(numbered(MSG_BLOCK_TABLE_ROWS, slot).c_str());
    if (int64_t{TABLE_DOUBLES_PER_POINT} * N > OFFSET_LIMIT) raise_value(numbered(MSG_INPUT2_TOO_LARGE, slot).c_str());
    *K = static_cast<int32_t>(t.rows);
    // Only the first 30N rows are read, in groups of ten: the target of each group, and every
    // impostor; those numbers are checked, the rest converted as they are.
    const int64_t groups = int64_t{TARGETS_PER_POINT} * N;
    table_buffer T(static_cast<size_t>(3 * t.rows));
    if (!convert_table(t, true, groups, groups * TABLE_DOUBLES_PER_GROUP, N, T.data()))
        raise_value(numbered(MSG_ROW_NUMBERS, slot).c_str());
    return T;
}

py::array_t<double> matrix_result(int32_t rows, int32_t cols)
{
    return py::array_t<double, py::array::f_style>({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(cols)});
}
