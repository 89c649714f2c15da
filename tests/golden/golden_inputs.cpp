// Golden inputs: splitmix64, and doubles made from bit patterns or by exact operations only, so
// neither libm, nor the compiler, nor the caller's rounding mode or FTZ/DAZ can change them.
#include "golden_inputs.h"

#include <stdexcept>

#include "../bit_view.h"
#include "../registered_plugins.h"
#include "standin.h"

const std::vector<golden_plugin> GOLDEN_PLUGINS = [] {
    std::vector<golden_plugin> plugins;
    for (const registered_plugin& p : registered_plugins()) plugins.push_back({p.name, p.family, p.max_outputs});
    return plugins;
}();

namespace {

class rng64 {
public:
    explicit rng64(uint64_t seed) : state_(seed) {}
    uint64_t next()
    {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int32_t below(int32_t n) { return static_cast<int32_t>(next() % static_cast<uint64_t>(n)); }
    bool one_in(int32_t n) { return below(n) == 0; }
    template <size_t Size>
    int32_t pick(const int32_t (&choices)[Size])
    {
        return choices[below(static_cast<int32_t>(Size))];
    }

private:
    uint64_t state_;
};

// Random sign, 52 random mantissa bits, binary exponent in [emin, emax]; an exponent below
// -1022 gives the subnormal with that mantissa.
double random_double(rng64& r, int emin, int emax)
{
    const int e = emin + r.below(emax - emin + 1);
    const uint64_t sign = (r.next() & 1u) << 63;
    const uint64_t mantissa = r.next() >> 12;
    const uint64_t field = e < -1022 ? 0u : static_cast<uint64_t>(e + 1023);
    return from_bits(sign | field << 52 | mantissa);
}

const uint64_t SPECIAL_BITS[] = {
    0x7FF8000000000000ull,  // NaN
    0x7FF0000000000000ull,  // +Inf
    0xFFF0000000000000ull,  // -Inf
    0x8000000000000000ull,  // -0
    0x0000000000000000ull,  // +0
    0x0000000000000001ull,  // smallest subnormal
    0x800FFFFFFFFFFFFFull,  // largest subnormal, negative
    0x0010000000000000ull,  // smallest normal
    0x7FEFFFFFFFFFFFFFull,  // largest finite
};

// Mostly signed zeros, with a few ones, for the sign of zero in ties.
const uint64_t ZERO_HEAVY_BITS[] = {
    0x8000000000000000ull, 0x0000000000000000ull, 0x8000000000000000ull, 0x3FF0000000000000ull, 0xBFF0000000000000ull,
};

enum class value_kind { plain, small, grid, integers, wide, tiny, large, zeros, subnormal };
const char* const KIND_NAMES[] = {"plain", "small", "grid", "integers", "wide", "tiny", "large", "zeros", "subnormal"};

// A class of values plus how often a special value replaces one (never when special_one_in is 0).
struct value_source {
    value_kind kind;
    int32_t special_one_in;
};

std::string describe(const value_source& s)
{
    std::string text = KIND_NAMES[static_cast<int>(s.kind)];
    if (s.special_one_in > 0) text += "+specials/" + std::to_string(s.special_one_in);
    return text;
}

double ordinary_value(rng64& r, value_kind kind)
{
    switch (kind) {
    case value_kind::plain: return random_double(r, -3, 2);
    case value_kind::small: return random_double(r, -7, -2);  // distances of order one: margins in (0, 1)
    case value_kind::grid: return (r.below(65) - 32) / 8.0;   // exact: a power-of-two divisor
    case value_kind::integers: return r.below(9) - 4;
    case value_kind::wide: return random_double(r, -40, 40);
    case value_kind::tiny: return random_double(r, -560, -500);  // products fall to subnormals
    case value_kind::large: {
        const int32_t roll = r.below(18);                 // one draw: the order of two in one expression is unspecified
        return (roll / 9) * 67108864.0 + (roll % 9 - 4);  // squared sums near 2^53
    }
    case value_kind::zeros: return from_bits(ZERO_HEAVY_BITS[r.below(5)]);
    case value_kind::subnormal: return random_double(r, -1080, -1015);
    }
    return 0.0;
}

double draw(rng64& r, const value_source& s)
{
    if (s.special_one_in > 0 && r.one_in(s.special_one_in))
        return from_bits(SPECIAL_BITS[r.below(sizeof SPECIAL_BITS / sizeof SPECIAL_BITS[0])]);
    return ordinary_value(r, s.kind);
}

// Specials in two data sets of five, in about one column of 5 or of 25 (`column` values each), so
// that the other columns still count; in an M (`column` = d*d) rarely, since one special
// there silences every triplet.
value_source pick_source(rng64& r, const value_kind* kinds, int32_t kind_count, int32_t column, bool for_matrix = false)
{
    const int32_t data_rates[] = {0, 0, 0, 5, 25};
    const int32_t matrix_rates[] = {0, 0, 0, 0, 0, 0, 0, 2};
    const value_kind kind = kinds[r.below(kind_count)];
    return {kind, (for_matrix ? r.pick(matrix_rates) : r.pick(data_rates)) * (column + 1)};
}

host_array new_matrix(int32_t m, int32_t n)
{
    return host_array(standin::create_array(mx_class::double_, static_cast<size_t>(m), static_cast<size_t>(n)));
}

double* data_of(const host_array& a)
{
    return static_cast<double*>(standin::data(a.get()));
}

host_array random_matrix(rng64& r, int32_t m, int32_t n, const value_source& s)
{
    host_array a = new_matrix(m, n);
    double* p = data_of(a);
    for (int32_t i = 0; i < m * n; ++i) p[i] = draw(r, s);
    return a;
}

// A stored point number of 1 ... N; fractional ones keep their truncation (exact sums).
double point_number(rng64& r, int32_t N, bool fractional)
{
    const double n = 1 + r.below(N);
    if (!fractional || r.one_in(3)) return n;
    switch (r.below(3)) {
    case 0: return n + r.below(4096) / 4096.0;
    case 1: return n + 0.5;
    default: return n + (1.0 - 1.0 / 1099511627776.0);  // just below n + 1
    }
}

// M as identity, as drawn, symmetric, or a grid diagonal.
host_array mahalanobis(rng64& r, int32_t d, const value_source& s, std::string& description)
{
    const char* const names[] = {"identity", "drawn", "symmetric", "diagonal"};
    const int32_t form = r.below(4);
    description += std::string(" M=") + names[form] + (form == 1 || form == 2 ? ":" + describe(s) : "");
    host_array M = form == 1 ? random_matrix(r, d, d, s) : new_matrix(d, d);
    double* m = data_of(M);
    for (int32_t c = 0; c < d && form != 1; ++c) {
        for (int32_t i = 0; i <= c && form == 2; ++i) m[i + c * d] = m[c + i * d] = draw(r, s);
        if (form == 0) m[c + c * d] = 1.0;
        if (form == 3) m[c + c * d] = r.below(17) / 4.0;
    }
    return M;
}

std::string shape(int32_t d, int32_t N, int32_t K)
{
    return "d=" + std::to_string(d) + " N=" + std::to_string(N) + " K=" + std::to_string(K);
}

// General table: independent columns, with anchor = target, anchor = impostor, all three
// equal, and repeated columns mixed in.
host_array general_table(rng64& r, int32_t N, int32_t K, bool fractional)
{
    host_array T = new_matrix(3, K);
    double* t = data_of(T);
    for (int32_t c = 0; c < K; ++c) {
        double* col = t + 3 * c;
        for (int q = 0; q < 3; ++q) col[q] = point_number(r, N, fractional);
        switch (r.below(10)) {
        case 0: col[1] = col[0]; break;
        case 1: col[2] = col[0]; break;
        case 2: col[1] = col[2] = col[0]; break;
        case 3:
            if (c > 0)
                for (int q = 0; q < 3; ++q) col[q] = col[q - 3];
            break;
        default: break;
        }
    }
    return T;
}

golden_case general_case(rng64& r)
{
    const int32_t D[] = {0, 1, 2, 3, 4, 5, 6, 7, 7, 9, 11, 13, 16, 17, 23, 31, 33};
    const value_kind kinds[] = {value_kind::plain,    value_kind::small, value_kind::small, value_kind::grid,
                                value_kind::integers, value_kind::wide,  value_kind::tiny};
    const value_kind matrix_kinds[] = {value_kind::plain, value_kind::small, value_kind::grid, value_kind::integers};
    const int32_t d = r.pick(D);
    const int32_t N = r.one_in(20) ? 1 : 2 + r.below(8);
    const int32_t K = r.one_in(25) ? 0 : r.one_in(8) ? 150 + r.below(60) : 1 + r.below(60);
    const value_source xs = pick_source(r, kinds, 7, d);
    const bool fractional = r.one_in(3);
    golden_case c;
    c.description = shape(d, N, K) + " X=" + describe(xs) + (fractional ? " T=fractional" : "");
    c.inputs.push_back(random_matrix(r, d, N, xs));
    c.inputs.push_back(general_table(r, N, K, fractional));
    c.inputs.push_back(mahalanobis(r, d, pick_source(r, matrix_kinds, 4, d * d, true), c.description));
    return c;
}

// Block table of 30N columns or more. Unread entries hold point numbers too; groups often
// name the anchor as target, or the target as impostor (margin exactly 0 on finite data).
host_array block_table(rng64& r, int32_t N, int32_t K, bool fractional)
{
    host_array T = new_matrix(3, K);
    double* t = data_of(T);
    for (int32_t i = 0; i < 3 * K; ++i) t[i] = point_number(r, N, fractional);
    for (int32_t p = 0; p < N; ++p) {
        for (int32_t a = 0; a < 3; ++a) {
            double* group = t + 90 * p + 30 * a;
            if (r.one_in(8)) group[1] = p + 1;
            for (int32_t b = 0; b < 10; ++b) {
                if (r.one_in(12)) group[3 * b + 2] = group[1];
                if (r.one_in(20)) group[3 * b + 2] = p + 1;
            }
        }
    }
    return T;
}

int32_t block_count(rng64& r, int32_t N)
{
    switch (r.below(6)) {
    case 0: return 30 * N + 1 + r.below(31);
    case 1: return 60 * N;
    default: return 30 * N;
    }
}

// A multiple of 2^-23 below 1/16 in magnitude: added to an integer centre, exactly.
double noise(rng64& r)
{
    return (r.below(1 << 20) - (1 << 19)) / 8388608.0;
}

// Points around a few cluster centres: near impostors fall inside the margin, far ones
// pass the bound in the first block of four coordinates (the early stop).
host_array clustered_points(rng64& r, int32_t d, int32_t N, int32_t spread, std::string& description)
{
    const int32_t clusters = 1 + r.below(3);
    description += " X=clusters/" + std::to_string(clusters) + "x" + std::to_string(spread);
    host_array centres = new_matrix(d, clusters);
    double* c = data_of(centres);
    for (int32_t i = 0; i < d * clusters; ++i) c[i] = r.below(2 * spread + 1) - spread;
    host_array X = new_matrix(d, N);
    double* x = data_of(X);
    for (int32_t p = 0; p < N; ++p) {
        const double* centre = c + d * r.below(clusters);
        for (int32_t i = 0; i < d; ++i) x[i + p * d] = centre[i] + noise(r);
    }
    return X;
}

golden_case block_case(rng64& r, bool euclidean)
{
    const int32_t MAHALANOBIS_D[] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 13, 17};
    const int32_t EUCLIDEAN_D[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 15, 17, 23, 33, 64, 67};
    const value_kind kinds[] = {value_kind::small,    value_kind::small, value_kind::plain, value_kind::grid,
                                value_kind::integers, value_kind::tiny,  value_kind::wide,  value_kind::large};
    const value_kind matrix_kinds[] = {value_kind::plain, value_kind::small, value_kind::grid, value_kind::integers};
    const int32_t d = euclidean ? r.pick(EUCLIDEAN_D) : r.pick(MAHALANOBIS_D);
    const int32_t N = r.one_in(30) ? 0 : r.one_in(20) ? 1 : 2 + r.below(euclidean ? 8 : 5);
    const int32_t K = N == 0 ? 0 : block_count(r, N);
    const bool fractional = r.one_in(3);
    golden_case c;
    c.description = shape(d, N, K) + (fractional ? " T=fractional" : "");
    if (r.one_in(3)) {
        const int32_t spreads[] = {1, 2, 8};
        c.inputs.push_back(clustered_points(r, d, N, r.pick(spreads), c.description));
    } else {
        const value_source xs = pick_source(r, kinds, euclidean ? 8 : 7, d);
        c.description += " X=" + describe(xs);
        c.inputs.push_back(random_matrix(r, d, N, xs));
    }
    c.inputs.push_back(block_table(r, N, K, fractional));
    if (!euclidean) c.inputs.push_back(mahalanobis(r, d, pick_source(r, matrix_kinds, 4, d * d, true), c.description));
    return c;
}

// Columns drawn at random, constant, or strictly decreasing (the costliest order).
void fill_selection_column(rng64& r, double* column, int32_t m, const value_source& s)
{
    const int32_t form = r.below(8);
    for (int32_t i = 0; i < m; ++i) {
        if (form == 0) column[i] = i == 0 ? draw(r, s) : column[0];
        else if (form == 1) column[i] = m - i;
        else column[i] = draw(r, s);
    }
}

golden_case selection_case(rng64& r)
{
    const int32_t M_CHOICES[] = {0, 1, 2, 3, 4, 5, 7, 8, 13, 20, 33, 40};
    const value_kind kinds[] = {value_kind::integers, value_kind::integers, value_kind::grid,
                                value_kind::zeros,    value_kind::plain,    value_kind::subnormal};
    const int32_t m = r.pick(M_CHOICES);
    const int32_t n = r.below(11);
    const int32_t k = 1 + r.below(r.one_in(4) ? m + 3 : (m < 6 ? m : 6) + 1);
    const bool fractional_k = r.one_in(4);
    const value_source s = pick_source(r, kinds, 6, m);
    golden_case c;
    c.description = "m=" + std::to_string(m) + " n=" + std::to_string(n) + " k=" + std::to_string(k) +
                    (fractional_k ? ".75" : "") + " A=" + describe(s);
    host_array A = new_matrix(m, n);
    for (int32_t j = 0; j < n; ++j) fill_selection_column(r, data_of(A) + j * m, m, s);
    c.inputs.push_back(std::move(A));
    c.inputs.push_back(new_matrix(1, 1));
    data_of(c.inputs.back())[0] = k + (fractional_k ? 0.75 : 0.0);
    return c;
}

uint64_t family_seed(const std::string& family)
{
    uint64_t h = 0xCBF29CE484222325ull;
    for (unsigned char ch : family) h = (h ^ ch) * 0x100000001B3ull;
    return h;
}

}  // namespace

golden_case make_golden_case(const golden_plugin& plugin, int index)
{
    const std::string family = plugin.family;
    rng64 r(family_seed(family) ^ (static_cast<uint64_t>(index) * 0xD1342543DE82EF95ull));
    if (family != "general" && family != "block" && family != "euclidean" && family != "selection")
        throw std::invalid_argument(std::string(plugin.name) + ": no golden cases for the family " + family);
    golden_case c = family == "general"     ? general_case(r)
                    : family == "block"     ? block_case(r, false)
                    : family == "euclidean" ? block_case(r, true)
                                            : selection_case(r);
    c.nlhs = r.below(plugin.max_outputs + 1);
    c.description += " nlhs=" + std::to_string(c.nlhs);
    return c;
}
