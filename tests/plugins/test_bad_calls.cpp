// Calls that would make a plug-in read or write outside an array, convert a NaN or an
// out-of-range double to an integer, or overflow a 32-bit offset: each must raise its message
// before any output exists. Beside them, the edge cases the checks must still accept.
#include "host_fixture.h"
#include "registered_plugins.h"

#include <functional>

namespace {

// The registry's public plug-ins by family.
const std::vector<std::string> GENERAL = plugins_of({"general"});
// The block family takes X, T and M, while the euclidean family takes only X and T. They are kept
// apart so that checks on M run on the first alone, and BLOCK joins them for the checks on X and T
// that both share.
const std::vector<std::string> BLOCK_M = plugins_of({"block"});
const std::vector<std::string> EUCLID = plugins_of({"euclidean"});
const std::vector<std::string> BLOCK = plugins_of({"block", "euclidean"});
const std::vector<std::string> SELECTION = plugins_of({"selection"});
const std::vector<std::string> ALL = plugins_of({"general", "block", "euclidean", "selection"});

// The tests compare these texts in full, so a reworded message in a plug-in has to be changed here
// as well. The digit at the end of a name is the argument number the message speaks of; both
// COUNT_ texts concern argument 2 of the selection family.
const std::string FULL_REAL_1 = "Input 1 must be a full real matrix.";
const std::string TOO_LARGE_1 = "Input 1 must be small enough for 32-bit element offsets.";
const std::string NOT_DOUBLE_2 = "Input 2 must be a full real matrix of type double.";
const std::string TOO_LARGE_2 = "Input 2 must be small enough for 32-bit element offsets.";
const std::string ROWS_2 = "Input 2 must have at least three rows.";
const std::string COLUMNS_2 = "Input 2 must have at least 30 columns per column of input 1.";
const std::string POINTS_2 = "Input 2 must hold point numbers from 1 to the column count of input 1.";
const std::string NOT_DOUBLE_3 = "Input 3 must be a full real matrix of type double.";
const std::string SIZE_3 = "Input 3 must have at least d*d elements, where d is the row count of input 1.";
const std::string COUNT_CLASS = "Input 2 must be a nonempty, full, real numeric array.";
const std::string COUNT_RANGE = "Input 2 must truncate to a count from 0 to 2^31 - 1.";

// One more than the largest int32_t, so it is the first dimension or offset that a signed 32-bit
// integer cannot hold. It is built in size_t because shifting a plain int by 31 could not give
// this value.
const size_t P31 = size_t{1} << 31;

host_array of_class(mx_class cls, size_t m = 1, size_t n = 1)
{
    return host_array(standin::create_array(cls, m, n));
}
host_array sparse(size_t m, size_t n)
{
    return host_array(standin::create_sparse_double(m, n));
}
host_array complex(size_t m, size_t n)
{
    return host_array(standin::create_complex_double(m, n));
}
// Serves the shapes whose size is the point of the case. A real 3 x 2^31 matrix of doubles would
// need 48 GiB, so such rows can only exercise checks that work from the dimensions, not from the
// values.
host_array dataless(size_t m, size_t n)
{
    return host_array(standin::create_dataless_double(m, n));
}

// T must be the storage type of cls, because the value is written straight through a T pointer
// into a 1 x 1 array: uint8_t for logical, uint16_t for char, float for single. A wider T would
// write past the element. The compiler cannot check the pairing.
template <typename T>
host_array integer_scalar(mx_class cls, T value)
{
    host_array a = of_class(cls);
    *static_cast<T*>(standin::data(a.get())) = value;
    return a;
}

// Takes the arrays by value and moves each into the vector, which then owns them. Elements are
// pushed one at a time because a braced initializer list would have to copy them.
std::vector<host_array> list(host_array a, host_array b, host_array c = nullptr)
{
    std::vector<host_array> v;
    v.push_back(std::move(a));
    v.push_back(std::move(b));
    // A null third argument is left out rather than stored, so the two-input rows of the selection
    // family yield a vector of exactly two arrays.
    if (c) v.push_back(std::move(c));
    return v;
}

// The returned pointers are borrowed, so the vector of arrays must outlive the call that uses
// them. A count below the array count drops the tail, which is how a euclidean plug-in gets X and
// T from a row that also lists M; a larger count is not padded.
std::vector<const mxArray*> handles(const std::vector<host_array>& arrays, size_t count)
{
    std::vector<const mxArray*> h;
    for (size_t i = 0; i < count && i < arrays.size(); ++i) h.push_back(arrays[i].get());
    return h;
}

size_t input_count(const std::string& name)
{
    return static_cast<size_t>(registered(name).inputs);
}

// One line of a test table. The inputs are a function rather than ready arrays, so nothing is
// allocated until the row runs, and each plug-in starts from fresh arrays that no earlier plug-in
// has seen.
struct bad_call {
    const char* what;
    std::function<std::vector<host_array>()> inputs;  // X, T, M; a two-input plug-in drops M
    std::string message;
};

// Every row, for every plug-in listed, with each accepted output count.
void expect_messages(const std::vector<std::string>& plugins, const std::vector<bad_call>& rows)
{
    for (const auto& name : plugins) {
        for (const auto& row : rows) {
            // Held in a local for both output counts, since handles() only borrows from it.
            const auto in = row.inputs();
            // A MEX function called without an output variable sees nlhs 0 yet may still return
            // one result, so the checks must fire for 0 just as for 1.
            for (int nlhs : {0, 1}) {
                EXPECT_EQ(row.message, call_error(name, nlhs, handles(in, input_count(name))))
                    << name << ": " << row.what << ", nlhs " << nlhs;
            }
        }
    }
}

// General family: X 2 x 3, T 3 x 2 naming points 1 ... 3, M 2 x 2.
host_array general_X()
{
    // Values are stored by column, so the three points are (0, 0), (1, 0) and (0, 2).
    return make_matrix(2, 3, {0, 0, 1, 0, 0, 2});
}
host_array general_T(std::vector<double> numbers = {1, 2, 3, 3, 1, 2})
{
    // Each column is one triplet in the order anchor, target, impostor: the default holds (1, 2,
    // 3) and (3, 1, 2).
    return make_matrix(3, 2, numbers);
}
host_array general_M()
{
    return make_matrix(2, 2, {1, 0.5, 0, 2});
}

// The six stored numbers with one replaced.
host_array general_T_with(size_t position, double stored)
{
    // Positions count stored doubles by column: 0 and 3 are anchors, 1 and 4 targets, 2 and 5
    // impostors. The other five numbers stay within 1 to 3, so only the replaced one can raise the
    // range message.
    std::vector<double> numbers = {1, 2, 3, 3, 1, 2};
    numbers[position] = stored;
    return general_T(numbers);
}

// The size rows sit on both sides of each limit. 46341 squared is 2147488281, above 2^31 - 1,
// while 46340 squared is 2147395600. With d = 2 the last column starts at (N - 1) * 2, which is
// 2^31 for N = 2^30 + 1 and 2^31 - 2 for N = 2^30. For K = 715827883 the last table offset 3K - 1
// is exactly 2^31.
TEST(BadCalls, GeneralTripletPlugins)
{
    // Where a row must show that a limit is not yet exceeded, a later input is made bad on
    // purpose: the message about that later input proves that the earlier check let the size
    // through. Those rows therefore depend on the order of the checks.
    const std::vector<bad_call> rows = {
        {"sparse X", [] { return list(sparse(2, 3), general_T(), general_M()); }, FULL_REAL_1},
        {"complex X", [] { return list(complex(2, 3), general_T(), general_M()); }, FULL_REAL_1},
        {"2^31 columns", [] { return list(dataless(0, P31), general_T(), general_M()); }, TOO_LARGE_1},
        {"d*d above 2^31 - 1", [] { return list(make_matrix(46341, 0), general_T(), general_M()); }, TOO_LARGE_1},
        // d = 46340 passes the d*d test and fails on M instead.
        {"d*d just fits", [] { return list(make_matrix(46340, 0), make_matrix(3, 0), general_M()); }, SIZE_3},
        {"last column at offset 2^31",
         [] { return list(dataless(2, (size_t{1} << 30) + 1), general_T(), general_M()); }, TOO_LARGE_1},
        // The last column at 2^31 - 2 passes; the out-of-range number shows the next check ran.
        {"last column just fits", [] { return list(dataless(2, size_t{1} << 30), general_T_with(0, 0), general_M()); },
         POINTS_2},
        {"int32 T", [] { return list(general_X(), of_class(mx_class::int32, 3, 2), general_M()); }, NOT_DOUBLE_2},
        {"logical T", [] { return list(general_X(), of_class(mx_class::logical, 3, 2), general_M()); }, NOT_DOUBLE_2},
        {"sparse T", [] { return list(general_X(), sparse(3, 2), general_M()); }, NOT_DOUBLE_2},
        {"complex T", [] { return list(general_X(), complex(3, 2), general_M()); }, NOT_DOUBLE_2},
        {"T with 2^31 columns", [] { return list(general_X(), dataless(3, P31), general_M()); }, TOO_LARGE_2},
        {"3K - 1 above 2^31 - 1", [] { return list(general_X(), dataless(3, 715827883), general_M()); }, TOO_LARGE_2},
        {"T with two rows",
         [] {
             // This table has six numbers from 1 to 3, as many as the valid 3 x 2 table, so
             // neither the element count nor the range can be the reason for refusing it; only the
             // two rows can.
             return list(general_X(), make_matrix(2, 3, {1, 2, 3, 1, 2, 3}), general_M());
         },
         ROWS_2},
        {"T with no rows", [] { return list(general_X(), make_matrix(0, 2), general_M()); }, ROWS_2},
        {"single M", [] { return list(general_X(), general_T(), of_class(mx_class::single, 2, 2)); }, NOT_DOUBLE_3},
        {"sparse M", [] { return list(general_X(), general_T(), sparse(2, 2)); }, NOT_DOUBLE_3},
        {"complex M", [] { return list(general_X(), general_T(), complex(2, 2)); }, NOT_DOUBLE_3},
        {"M with 3 of 4 elements", [] { return list(general_X(), general_T(), make_matrix(3, 1)); }, SIZE_3},
        {"empty M", [] { return list(general_X(), general_T(), make_matrix(0, 0)); }, SIZE_3},
        {"anchor 0", [] { return list(general_X(), general_T_with(0, 0), general_M()); }, POINTS_2},
        {"anchor 0.5, which the conversion maps to point 1",
         [] { return list(general_X(), general_T_with(0, 0.5), general_M()); }, POINTS_2},
        {"anchor 0.999", [] { return list(general_X(), general_T_with(3, 0.999), general_M()); }, POINTS_2},
        {"target N + 1", [] { return list(general_X(), general_T_with(4, 4), general_M()); }, POINTS_2},
        {"target -1", [] { return list(general_X(), general_T_with(1, -1), general_M()); }, POINTS_2},
        {"impostor NaN", [] { return list(general_X(), general_T_with(2, QNAN), general_M()); }, POINTS_2},
        {"last impostor +inf", [] { return list(general_X(), general_T_with(5, INF), general_M()); }, POINTS_2},
        {"last impostor -inf", [] { return list(general_X(), general_T_with(5, -INF), general_M()); }, POINTS_2},
        {"last impostor 1e300", [] { return list(general_X(), general_T_with(5, 1e300), general_M()); }, POINTS_2},
        {"any number with no points", [] { return list(make_matrix(2, 0), general_T(), general_M()); }, POINTS_2},
    };
    expect_messages(GENERAL, rows);
}

// Block families: X 1 x 2 (N = 2), T 3 x 60 naming point 1 everywhere, M 1 x 1.
host_array block_X()
{
    // Two points need 30 * 2 = 60 table columns, which is where the default width of block_T comes
    // from. The two defaults have to change together.
    return make_matrix(1, 2, {0, 1});
}
host_array block_T(size_t rows = 3, size_t columns = 60)
{
    // Point 1 exists for every X with at least one column, so a table of any shape filled this way
    // is refused for its shape and not for its numbers.
    return make_matrix(rows, columns, std::vector<double>(rows * columns, 1.0));
}
host_array block_M()
{
    return make_scalar(0.5);
}

// The block table with one double replaced.
host_array block_T_with(size_t position, double stored)
{
    // The position counts stored doubles by column and is not checked, so it must stay below 180
    // for the 3 x 60 table.
    host_array t = block_T();
    static_cast<double*>(standin::data(t.get()))[position] = stored;
    return t;
}

// Read positions in a 3 x 60 block table: target of group (p, a) at 90p + 30a + 1, impostor of
// column 30p + 10a + b at 90p + 30a + 3b + 2.
const size_t FIRST_TARGET = 1, LAST_TARGET = 90 + 60 + 1, FIRST_IMPOSTOR = 2, LAST_IMPOSTOR = 179;

// The positions used here follow from N = 2, so p is 0 or 1. The last target has p = 1, a = 2,
// giving 90 + 60 + 1 = 151; the last impostor adds b = 9, giving 90 + 60 + 27 + 2 = 179, the final
// double of the table.
TEST(BadCalls, BlockTripletPlugins)
{
    // For the 90N row, N = 23860930 needs 30N = 715827900 columns, and the table has exactly that
    // many, so the column check is met. Its 90N = 2147483700 doubles then exceed 2^31 - 1. For
    // N*d, 2 * 2^30 is 2^31 and fails, while 1 * (2^31 - 1) passes and the 60-column table is
    // refused instead.
    const std::vector<bad_call> rows = {
        {"sparse X", [] { return list(sparse(1, 2), block_T(), block_M()); }, FULL_REAL_1},
        {"complex X", [] { return list(complex(1, 2), block_T(), block_M()); }, FULL_REAL_1},
        {"2^31 rows", [] { return list(dataless(P31, 0), block_T(), block_M()); }, TOO_LARGE_1},
        {"2^31 columns", [] { return list(dataless(0, P31), block_T(), block_M()); }, TOO_LARGE_1},
        // The anchor offset steps to N*d after the last point.
        {"N*d at 2^31", [] { return list(dataless(2, size_t{1} << 30), block_T(), block_M()); }, TOO_LARGE_1},
        {"N*d just fits", [] { return list(dataless(1, P31 - 1), block_T(), block_M()); }, COLUMNS_2},
        {"int32 T", [] { return list(block_X(), of_class(mx_class::int32, 3, 60), block_M()); }, NOT_DOUBLE_2},
        {"char T", [] { return list(block_X(), of_class(mx_class::character, 3, 60), block_M()); }, NOT_DOUBLE_2},
        {"sparse T", [] { return list(block_X(), sparse(3, 60), block_M()); }, NOT_DOUBLE_2},
        {"complex T", [] { return list(block_X(), complex(3, 60), block_M()); }, NOT_DOUBLE_2},
        {"T with 2^31 columns", [] { return list(block_X(), dataless(3, P31), block_M()); }, TOO_LARGE_2},
        {"T with two rows", [] { return list(block_X(), block_T(2, 60), block_M()); }, ROWS_2},
        {"T with no rows", [] { return list(block_X(), make_matrix(0, 60), block_M()); }, ROWS_2},
        {"T with 30N - 1 columns", [] { return list(block_X(), block_T(3, 59), block_M()); }, COLUMNS_2},
        {"T with no columns", [] { return list(block_X(), make_matrix(3, 0), block_M()); }, COLUMNS_2},
        {"90N above 2^31 - 1", [] { return list(dataless(1, 23860930), dataless(3, 715827900), block_M()); },
         TOO_LARGE_2},
        {"first target 0", [] { return list(block_X(), block_T_with(FIRST_TARGET, 0), block_M()); }, POINTS_2},
        {"first target 0.5", [] { return list(block_X(), block_T_with(FIRST_TARGET, 0.5), block_M()); }, POINTS_2},
        {"last target N + 1", [] { return list(block_X(), block_T_with(LAST_TARGET, 3), block_M()); }, POINTS_2},
        {"last target NaN", [] { return list(block_X(), block_T_with(LAST_TARGET, QNAN), block_M()); }, POINTS_2},
        {"first impostor -inf", [] { return list(block_X(), block_T_with(FIRST_IMPOSTOR, -INF), block_M()); },
         POINTS_2},
        {"last impostor NaN", [] { return list(block_X(), block_T_with(LAST_IMPOSTOR, QNAN), block_M()); }, POINTS_2},
        {"last impostor 2^31", [] { return list(block_X(), block_T_with(LAST_IMPOSTOR, 2147483648.0), block_M()); },
         POINTS_2},
    };
    // M is valid in each of these rows, as the euclidean plug-ins never receive it; bad matrices
    // have their own test below.
    expect_messages(BLOCK, rows);
}

// Tables large enough to be checked in shares on several threads: a number out of range in
// the first, a middle or the last share is found, and a valid table raises nothing.
TEST(BadCalls, NumbersCheckedOnThreads)
{
    // The variable belongs to the whole process, so it is removed again at the end of the test.
    // The checks in between are EXPECT_ ones, which carry on after a mismatch and so still reach
    // that line.
    setenv("TRIPLETMEX_NUM_THREADS", "7", 1);
    // The general table holds 3 * 3001 = 9003 numbers and the block table 90 * 211 = 18990.
    // Neither divides by 7, so seven shares cannot all be equal in length.
    const int32_t N = 211, K = 3001, block_doubles = 90 * N;
    // A call without an error becomes the text "<no error>", which lets the valid table and the
    // spoiled ones go through the same comparison.
    const auto error_of = [](const std::string& name, const std::vector<const mxArray*>& in) {
        return load_plugin(name).call(1, in).error.value_or("<no error>");
    };
    std::vector<double> general(3 * K), block(block_doubles);
    // i % N runs from 0 to 210, so the stored numbers cycle through 1 to 211 and each is a valid
    // point.
    for (size_t i = 0; i < general.size(); ++i) general[i] = 1.0 + static_cast<double>(i % N);
    for (size_t i = 0; i < block.size(); ++i) block[i] = 1.0 + static_cast<double>(i % N);
    const auto X = make_matrix(2, N, std::vector<double>(2 * N, 0.5));
    const auto M = make_matrix(2, 2, {1, 0, 0, 1});
    // The block positions must be ones the plug-ins read. Position 0 is in the unread first row,
    // so the first usable one is the target at 1. The middle one is 90 * 105 + 30 + 12 + 2 = 9494,
    // the impostor with p = 105, a = 1, b = 4, and the last is 18989. In the general table all
    // positions are read, and the middle is 9003 / 2 = 4501.
    const struct {
        const char* what;
        size_t general_at, block_at;  // where the bad number goes, or past the end for none
        double stored;
    } cases[] = {
        {"a valid table", general.size(), block.size(), 0.0},
        {"the first number 0", 0, 1, 0.0},
        {"a middle number NaN", 3 * K / 2, 90 * (N / 2) + 30 + 3 * 4 + 2, QNAN},
        {"the last number N + 1", 3 * K - 1, block.size() - 1, N + 1.0},
    };
    for (const auto& c : cases) {
        // Fresh copies per case, so a bad number from one case does not carry over into the next.
        std::vector<double> g = general, b = block;
        if (c.general_at < g.size()) g[c.general_at] = c.stored;
        if (c.block_at < b.size()) b[c.block_at] = c.stored;
        // Decided from the general position alone, so a case must spoil both tables or neither.
        const std::string expected = c.general_at < g.size() ? POINTS_2 : "<no error>";
        const auto gT = make_matrix(3, K, g), bT = make_matrix(3, 30 * N, b);
        for (const auto& name : GENERAL)
            EXPECT_EQ(expected, error_of(name, {X.get(), gT.get(), M.get()})) << name << ": " << c.what;
        for (const auto& name : BLOCK) {
            std::vector<const mxArray*> in = {X.get(), bT.get(), M.get()};
            // Cuts M off for the plug-ins that take two inputs.
            in.resize(input_count(name));
            EXPECT_EQ(expected, error_of(name, in)) << name << ": " << c.what;
        }
    }
    unsetenv("TRIPLETMEX_NUM_THREADS");
}

// X has no columns in the size rows, so 30 * 0 columns are enough and an empty table gets past the
// checks on T. What remains is d*d against its 32-bit limit and against the element count of M:
// for d = 3, a 2 x 4 matrix has 8 elements where 9 are needed.
TEST(BadCalls, BlockPluginsUnderAMatrix)
{
    const std::vector<bad_call> rows = {
        {"d*d above 2^31 - 1", [] { return list(make_matrix(46341, 0), make_matrix(3, 0), block_M()); }, TOO_LARGE_1},
        {"d*d just fits", [] { return list(make_matrix(46340, 0), make_matrix(3, 0), block_M()); }, SIZE_3},
        {"int8 M", [] { return list(block_X(), block_T(), of_class(mx_class::int8)); }, NOT_DOUBLE_3},
        {"sparse M", [] { return list(block_X(), block_T(), sparse(1, 1)); }, NOT_DOUBLE_3},
        {"complex M", [] { return list(block_X(), block_T(), complex(1, 1)); }, NOT_DOUBLE_3},
        {"empty M", [] { return list(block_X(), block_T(), make_matrix(1, 0)); }, SIZE_3},
        {"M with 8 of 9 elements", [] { return list(make_matrix(3, 0), make_matrix(0, 0), make_matrix(2, 4)); },
         SIZE_3},
    };
    expect_messages(BLOCK_M, rows);
}

// A 2 x 2 matrix with k = 1, the count replaced.
std::vector<host_array> selection_with(host_array count)
{
    // The matrix is valid for any small count, so a message can only come from the count that was
    // passed in.
    return list(make_matrix(2, 2, {4, 3, 2, 1}), std::move(count));
}

// The products are tested at powers of two: 65536 * 32768 is 2^16 * 2^15 = 2^31, and one column
// fewer fits. The k*n row uses a matrix without rows, so m*n is 0 and only 32768 * 65536 = 2^31
// can be refused. In the uint64 row, 2^63 is beyond int64_t too, so a detour through a signed
// 64-bit integer would not keep its value.
TEST(BadCalls, ColSmallest)
{
    const std::vector<bad_call> rows = {
        {"sparse A", [] { return list(sparse(2, 2), make_scalar(1)); }, FULL_REAL_1},
        {"complex A", [] { return list(complex(2, 2), make_scalar(1)); }, FULL_REAL_1},
        {"A with 2^31 rows", [] { return list(dataless(P31, 0), make_scalar(1)); }, TOO_LARGE_1},
        {"m*n at 2^31", [] { return list(dataless(65536, 32768), make_scalar(1)); }, TOO_LARGE_1},
        // m*n = 2^31 - 2^16 passes; the NaN count shows the next check ran.
        {"m*n just fits", [] { return list(dataless(65536, 32767), make_scalar(QNAN)); }, COUNT_RANGE},
        {"empty count", [] { return selection_with(make_matrix(0, 0)); }, COUNT_CLASS},
        {"count with no columns", [] { return selection_with(make_matrix(1, 0)); }, COUNT_CLASS},
        {"logical count", [] { return selection_with(integer_scalar<uint8_t>(mx_class::logical, 1)); }, COUNT_CLASS},
        {"char count", [] { return selection_with(integer_scalar<uint16_t>(mx_class::character, '2')); }, COUNT_CLASS},
        {"cell count", [] { return selection_with(of_class(mx_class::cell)); }, COUNT_CLASS},
        {"sparse count", [] { return selection_with(sparse(1, 1)); }, COUNT_CLASS},
        {"complex count", [] { return selection_with(complex(1, 1)); }, COUNT_CLASS},
        {"count -1", [] { return selection_with(make_scalar(-1)); }, COUNT_RANGE},
        {"count -2^31", [] { return selection_with(make_scalar(-2147483648.0)); }, COUNT_RANGE},
        {"int32 count -5", [] { return selection_with(integer_scalar<int32_t>(mx_class::int32, -5)); }, COUNT_RANGE},
        {"count NaN", [] { return selection_with(make_scalar(QNAN)); }, COUNT_RANGE},
        {"count +inf", [] { return selection_with(make_scalar(INF)); }, COUNT_RANGE},
        {"count -inf", [] { return selection_with(make_scalar(-INF)); }, COUNT_RANGE},
        {"count 2^31", [] { return selection_with(make_scalar(2147483648.0)); }, COUNT_RANGE},
        {"uint64 count 2^63",
         [] { return selection_with(integer_scalar<uint64_t>(mx_class::uint64, uint64_t{1} << 63)); }, COUNT_RANGE},
        {"k*n at 2^31", [] { return list(make_matrix(0, 65536), make_scalar(32768)); }, TOO_LARGE_2},
    };
    expect_messages(SELECTION, rows);
}

// The three fixed checks keep their order ahead of every new one.
TEST(BadCalls, FixedChecksComeFirst)
{
    for (const auto& name : ALL) {
        const size_t count = input_count(name);
        // Every input is also wrong for a later check: the first is sparse and the others are
        // cells. If one of the fixed checks moved behind those, a different message would appear
        // here.
        const auto in = list(sparse(2, 2), of_class(mx_class::cell), of_class(mx_class::cell));
        const std::string family = registered(name).family;
        // The wording and capitals differ between families and are compared as they stand.
        const std::string count_message = family == "euclidean"   ? "Exactly Two input arguments required."
                                          : family == "selection" ? "Two input arguments required."
                                                                  : "Exactly three input arguments required.";
        EXPECT_EQ(count_message, call_error(name, 1, handles(in, count - 1))) << name;
        // The input count is right this time, so the output count is the first thing left to
        // refuse.
        EXPECT_EQ("Too many output arguments.", call_error(name, 3, handles(in, count))) << name;
        // The sparse array above is of class double, so it cannot trigger the class message. A
        // full int32 array can, and the cells behind it show that the class of input 1 is looked
        // at before the other inputs.
        const auto int_first =
            list(of_class(mx_class::int32, 2, 2), of_class(mx_class::cell), of_class(mx_class::cell));
        EXPECT_EQ("Input array must be of type double.", call_error(name, 1, handles(int_first, count))) << name;
    }
}

// A slot beyond the returned outputs, or one holding null, gives an empty vector, so callers may
// ask for any slot without testing it first.
std::vector<double> output_values(const call_result& r, size_t slot)
{
    return slot < r.outputs.size() && r.outputs[slot] ? values_of(r.outputs[slot].get()) : std::vector<double>{};
}

// Both outputs of two calls agree bit for bit.
void expect_same_outputs(const std::string& name, int nlhs, const std::vector<const mxArray*>& reference,
                         const std::vector<const mxArray*>& variant, const std::string& what)
{
    // The reference is computed by the same plug-in in the same test, so no expected numbers are
    // stored here; the test shows only that the two forms of input are equivalent.
    const call_result a = call_ok(name, nlhs, reference);
    const call_result b = call_ok(name, nlhs, variant);
    for (int slot = 0; slot < nlhs; ++slot)
        expect_same_doubles(output_values(a, slot), output_values(b, slot), name + ": " + what);
}

TEST(AcceptedEdges, GeneralTablesAndMatrices)
{
    const auto X = general_X(), T = general_T(), M = general_M();
    // 3.999 names point 3 and 1.0 point 1; more than three rows: the first 3K doubles are read.
    const auto fractional = general_T({1.0, 2.5, 3.999, 3.2, 1.0, 2.0});
    // The four-row table is not read by column: its first six stored doubles 1, 2, 3, 3, 1, 2 are
    // those of T, so the triplets are the same although the first column now holds 1, 2, 3, 3.
    const auto four_rows = make_matrix(4, 2, {1, 2, 3, 3, 1, 2, 1, 1});
    // The same four doubles as M in the same storage order; only the element count matters, not
    // the shape.
    const auto flat_M = make_matrix(1, 4, {1, 0.5, 0, 2});
    // The NaN lies just past the d*d = 4 elements in use, so it would spoil the result if it were
    // read.
    const auto long_M = make_matrix(5, 1, {1, 0.5, 0, 2, QNAN});
    for (const auto& name : GENERAL) {
        const int nlhs = registered(name).max_outputs;
        expect_same_outputs(name, nlhs, {X.get(), T.get(), M.get()}, {X.get(), fractional.get(), M.get()},
                            "fractional numbers");
        expect_same_outputs(name, nlhs, {X.get(), T.get(), M.get()}, {X.get(), four_rows.get(), M.get()},
                            "table of four rows");
        expect_same_outputs(name, nlhs, {X.get(), T.get(), M.get()}, {X.get(), T.get(), flat_M.get()}, "M as 1 x 4");
        expect_same_outputs(name, nlhs, {X.get(), T.get(), M.get()}, {X.get(), T.get(), long_M.get()},
                            "M with a fifth element");
        // No triplet: the table's shape and X's columns do not matter; M may be anything of class double.
        const auto none = make_matrix(0, 0), no_points = make_matrix(0, 0), no_M = make_matrix(0, 0);
        // A 0 x 0 table is accepted although a 0 x 2 one is refused for its rows: with no columns
        // there is no triplet to read.
        call_ok(name, nlhs, {X.get(), none.get(), M.get()});
        call_ok(name, nlhs, {no_points.get(), none.get(), no_M.get()});
    }
}

// The first `count` handles of X, T, M.
std::vector<const mxArray*> first(size_t count, const host_array& x, const host_array& t, const host_array& m)
{
    // The count must be 2 or 3, since resize() beyond three would append null pointers.
    std::vector<const mxArray*> h = {x.get(), t.get(), m.get()};
    h.resize(count);
    return h;
}

TEST(AcceptedEdges, BlockTables)
{
    const auto X = block_X(), T = block_T(), M = block_M();
    // Row 0 and row 1 of a group's other nine columns are never read: anything goes there.
    auto unread = block_T();
    double* t = static_cast<double*>(standin::data(unread.get()));
    // Column c stores its rows at 3c, 3c + 1 and 3c + 2. The target of a group is read only from
    // the group's first column, where c is a multiple of 10, so that entry is kept: position 31 in
    // column 10 stays 1, while position 34 in column 11 becomes infinity. The impostors at 3c + 2
    // are left alone.
    for (size_t c = 0; c < 60; ++c) {
        t[3 * c] = c % 2 ? QNAN : -7.0;
        if (c % 10 != 0) t[3 * c + 1] = c % 3 ? INF : 0.0;
    }
    // The reference names point 2 where block_T has 1, so truncation to 2 is compared with a table
    // that really uses that point. Rounding 2.999 up would give 3, which is out of range for N =
    // 2.
    const auto two = block_T_with(LAST_IMPOSTOR, 2.0), two_and_more = block_T_with(LAST_IMPOSTOR, 2.999);
    // 67 columns are more than the 60 required and not a multiple of 10, so surplus columns must
    // be tolerated even when they form no whole group.
    const auto wide = block_T(3, 67), no_table = make_matrix(0, 0), no_points = make_matrix(1, 0);
    for (const auto& name : BLOCK) {
        const size_t count = input_count(name);
        const int nlhs = registered(name).max_outputs;
        expect_same_outputs(name, nlhs, first(count, X, T, M), first(count, X, unread, M), "unread entries");
        expect_same_outputs(name, nlhs, first(count, X, two, M), first(count, X, two_and_more, M),
                            "2.999 names point 2");
        call_ok(name, nlhs, first(count, X, wide, M));
        call_ok(name, nlhs, first(count, no_points, no_table, M));
    }
    // Without a matrix, d*d is formed nowhere: a 46341 x 0 X is accepted.
    const auto big_rows = make_matrix(46341, 0);
    // The same X is refused by the plug-ins that take M, because 46341 squared exceeds 2^31 - 1.
    for (const auto& name : EUCLID) call_ok(name, 1, {big_rows.get(), no_table.get()});
}

TEST(AcceptedEdges, SelectionCounts)
{
    const auto A = make_matrix(3, 2, {3, 1, 2, 6, 5, 4});
    const auto two = make_scalar(2);
    struct count_case {
        const char* what;
        host_array count;
    };
    // Each count must come out as 2 when read in its own class and truncated: 2.7 and 2.999 both
    // drop their fraction. In the last one only the first element counts, and the NaN and -1
    // behind it would be refused if they were looked at.
    count_case same_as_two[] = {
        {"int8 2", integer_scalar<int8_t>(mx_class::int8, 2)},
        {"uint64 2", integer_scalar<uint64_t>(mx_class::uint64, 2)},
        {"single 2.7", integer_scalar<float>(mx_class::single, 2.7f)},
        {"double 2.999 then more", make_matrix(1, 3, {2.999, QNAN, -1})},
    };
    for (const auto& c : same_as_two)
        expect_same_outputs("colsmallest", 2, {A.get(), two.get()}, {A.get(), c.count.get()}, c.what);
    // A count that truncates to 0 selects nothing; the "inf" call is still made.
    for (double k : {0.0, -0.0, 0.5, -0.999}) {
        // -0.999 is accepted although it is negative, because truncation toward zero comes before
        // the range test; -1 is the first whole negative count and is refused in the test above.
        const auto count = make_scalar(k);
        // The counter is taken just before the call because the comparison needs the increase, not
        // the total left by earlier calls.
        const size_t inf_calls = standin::host_call_count("inf");
        const call_result r = call_ok("colsmallest", 2, {A.get(), count.get()});
        EXPECT_EQ(inf_calls + 1, standin::host_call_count("inf")) << k;
        // With k = 0 an output is empty but keeps one column for each column of A, hence 0 x 2.
        for (const auto& out : r.outputs) {
            EXPECT_EQ(0u, standin::rows(out.get())) << k;
            EXPECT_EQ(2u, standin::columns(out.get())) << k;
        }
    }
    // The largest count is accepted where k*n stays below 2^31.
    const auto no_columns = make_matrix(5, 0), largest = make_scalar(2147483647.5);
    const call_result r = call_ok("colsmallest", 1, {no_columns.get(), largest.get()});
    EXPECT_EQ(2147483647u, standin::rows(r.outputs[0].get()));
}

}  // namespace
