// Bit views of doubles and the special values the tests feed in, so that results are compared
// by their bits (the sign of a zero, the last bit, a NaN's payload) and never by value.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

inline constexpr double INF = std::numeric_limits<double>::infinity();
inline constexpr double QNAN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double MIN_SUBNORMAL = std::numeric_limits<double>::denorm_min();  // bits 0x...01

inline uint64_t bits(double x)
{
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

inline double from_bits(uint64_t b)
{
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// Exact equality: -0 differs from +0, and one NaN from another of a different payload.
inline bool same_bits(double a, double b)
{
    return bits(a) == bits(b);
}

// Equality by bits except that any NaN matches any NaN: for results specified as NaN without
// a payload (the host's arithmetic picks it).
inline bool same_bits_or_both_nan(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || same_bits(a, b);
}

// Empty when both vectors hold exactly the same bits; otherwise names the first difference,
// for a test to print (EXPECT_EQ("", bit_difference(expected, actual))).
inline std::string bit_difference(const std::vector<double>& expected, const std::vector<double>& actual)
{
    std::ostringstream text;
    if (expected.size() != actual.size()) {
        text << "sizes differ: expected " << expected.size() << ", got " << actual.size();
        return text.str();
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        if (same_bits(expected[i], actual[i])) continue;
        text << "entry " << i << ": expected " << expected[i] << " (0x" << std::hex << bits(expected[i]) << "), got "
             << actual[i] << " (0x" << bits(actual[i]) << ")";
        return text.str();
    }
    return {};
}
