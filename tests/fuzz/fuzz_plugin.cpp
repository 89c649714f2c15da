// libFuzzer target for one plug-in (FUZZ_PLUGIN_PATH, FUZZ_INPUTS inputs): the fuzzer's bytes
// become a call (output and input counts, each input's class, flags, shape and values) made
// through the stand-in host. Sanitizer reports, an escaping exception, a missing output or an
// array left behind end the run.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "../bit_view.h"
#include "loader.h"

namespace {

// Reads the fuzzer's bytes in order; zeros once they run out.
class byte_reader {
public:
    byte_reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    void bytes(void* out, size_t count)
    {
        for (size_t i = 0; i < count; ++i) static_cast<uint8_t*>(out)[i] = byte();
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Arrays stay small; a large dimension comes only with a zero other dimension.
const size_t MAX_ELEMENTS = 4096;
const size_t LARGE_DIMENSIONS[] = {46340, 46341, 65536, 715827882, 715827883, 2147483647, 2147483648u};

size_t dimension(byte_reader& in)
{
    const uint8_t b = in.byte();
    if (b < 200) return b % 8;
    if (b < 240) return 30 + (b - 200);  // block tables: 30 and 60 columns and around them
    return LARGE_DIMENSIONS[(b - 240) % (sizeof LARGE_DIMENSIONS / sizeof LARGE_DIMENSIONS[0])];
}

// Values that sit on or next to the limits of the checks, point numbers, and raw bits.
double value(byte_reader& in)
{
    static const double special[] = {0.0,           -0.0,         0.5,          0.999,        1.0 - 1e-16,
                                     -0.5,          -0.999,       -1.0,         2.999,        1e300,
                                     -1e300,        2147483647.0, 2147483647.5, 2147483648.0, -2147483648.0,
                                     -2147483649.0, QNAN,         INF,          -INF,         MIN_SUBNORMAL};
    const uint8_t b = in.byte();
    if (b < 128) return 1.0 + b % 8;
    if (b < 128 + sizeof special / sizeof special[0]) return special[b - 128];
    if (b < 240) return (b % 9) + 0.25 * (b % 4);
    double raw;
    in.bytes(&raw, sizeof raw);
    return raw;
}

mxArray* make_input(byte_reader& in)
{
    const uint8_t kind = in.byte();
    size_t m = dimension(in), n = dimension(in);
    const bool large = m > MAX_ELEMENTS || n > MAX_ELEMENTS || m * n > MAX_ELEMENTS;
    if (large && m != 0 && n != 0) {
        m %= 8;
        n %= 94;
    }
    static const mx_class others[] = {mx_class::single,   mx_class::int8,    mx_class::uint8,     mx_class::int16,
                                      mx_class::uint16,   mx_class::int32,   mx_class::uint32,    mx_class::int64,
                                      mx_class::uint64,   mx_class::logical, mx_class::character, mx_class::cell,
                                      mx_class::structure};
    mxArray* a;
    if (kind < 192) a = standin::create_array(mx_class::double_, m, n);
    else if (kind < 208) a = standin::create_sparse_double(m, n);
    else if (kind < 224) a = standin::create_complex_double(m, n);
    else a = standin::create_array(others[kind % (sizeof others / sizeof others[0])], m, n);
    if (standin::class_of(a) == mx_class::double_) {
        double* p = static_cast<double*>(standin::data(a));
        for (size_t i = 0; i < m * n; ++i) p[i] = value(in);
    } else {
        // Raw bytes for the other classes: every element has at least one byte.
        in.bytes(standin::data(a), m * n < 64 ? m * n : 64);
    }
    return a;
}

const plugin* target = nullptr;

void require(bool condition)
{
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A creation beyond this fails as the host's out-of-memory error, so that a huge but valid
    // output (a selection's k x n, a K x 1 vector) costs no time; 32768 doubles are plenty.
    standin::set_allocation_limit(size_t{256} << 10);
    target = new plugin(FUZZ_PLUGIN_PATH);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    byte_reader in(data, size);
    const int nlhs = static_cast<int>(in.byte() % 5) - 1;
    const uint8_t count = in.byte();
    const size_t nrhs = count < 224 ? FUZZ_INPUTS : count % 5;
    const size_t before = standin::live_arrays();
    std::vector<host_array> inputs;
    for (size_t i = 0; i < nrhs; ++i) inputs.emplace_back(make_input(in));
    std::vector<const mxArray*> handles;
    for (const auto& a : inputs) handles.push_back(a.get());

    call_result r = target->call(nlhs, handles);
    if (!r.error) {
        // Every slot the host provides is filled.
        require(r.outputs.size() == static_cast<size_t>(nlhs > 1 ? nlhs : 1));
        for (const auto& out : r.outputs) require(out != nullptr);
    }
    r.outputs.clear();
    inputs.clear();
    require(standin::live_arrays() == before);
    return 0;
}
