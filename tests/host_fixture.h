// Helpers for tests that call the built plug-ins through the stand-in host.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bit_view.h"
#include "loader.h"

#define EXPECT_BITS_EQ(expected, actual) EXPECT_PRED2(same_bits_or_both_nan, expected, actual)

inline void expect_same_doubles(const std::vector<double>& expected, const std::vector<double>& actual,
                                const std::string& what = "")
{
    ASSERT_EQ(expected.size(), actual.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_PRED2(same_bits_or_both_nan, expected[i], actual[i]) << what << " entry " << i;
}

// A double matrix m x n holding values in column-major order (zeros where values run out).
inline host_array make_matrix(size_t m, size_t n, const std::vector<double>& values = {})
{
    host_array a(standin::create_array(mx_class::double_, m, n));
    double* p = static_cast<double*>(standin::data(a.get()));
    for (size_t i = 0; i < values.size() && i < m * n; ++i) p[i] = values[i];
    return a;
}

inline host_array make_scalar(double x)
{
    return make_matrix(1, 1, {x});
}

inline std::vector<double> values_of(const mxArray* a)
{
    const double* p = static_cast<const double*>(standin::data(a));
    return std::vector<double>(p, p + standin::rows(a) * standin::columns(a));
}

inline double scalar_of(const mxArray* a)
{
    EXPECT_EQ(1u, standin::rows(a));
    EXPECT_EQ(1u, standin::columns(a));
    return static_cast<const double*>(standin::data(a))[0];
}

// The built plug-ins, loaded once per test program.
inline const plugin& load_plugin(const std::string& name)
{
    static std::map<std::string, std::unique_ptr<plugin>> loaded;
    auto& p = loaded[name];
    if (!p) p = std::make_unique<plugin>(std::string(MEX_PLUGIN_DIR) + "/" + name + ".mexa64");
    return *p;
}

// Calls a plug-in, checks that it succeeded and that no array was left behind.
inline call_result call_ok(const std::string& name, int nlhs, const std::vector<const mxArray*>& inputs)
{
    const size_t before = standin::live_arrays();
    call_result r = load_plugin(name).call(nlhs, inputs);
    EXPECT_FALSE(r.error.has_value()) << name << ": " << r.error.value_or("");
    size_t returned = 0;
    for (const auto& a : r.outputs) returned += a ? 1 : 0;
    EXPECT_EQ(before + returned, standin::live_arrays()) << name << " left arrays behind";
    return r;
}

// Calls a plug-in that must fail, and returns its message; no array may survive the call.
inline std::string call_error(const std::string& name, int nlhs, const std::vector<const mxArray*>& inputs)
{
    const size_t before = standin::live_arrays();
    call_result r = load_plugin(name).call(nlhs, inputs);
    EXPECT_TRUE(r.outputs.empty()) << name << " returned outputs on error";
    EXPECT_EQ(before, standin::live_arrays()) << name << " left arrays behind on error";
    return r.error.value_or("<no error>");
}
