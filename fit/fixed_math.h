// e^x and log x in one order of double operations (a range reduction by powers of two, then a
// polynomial in Horner's order), so that the fit's figures that use them have the same bits on
// every machine: the C library's exp and log may differ in the last bit between libraries.
// e^x is within 2 units in the last place of the exact value, log x within 2e-15 of it
// relatively (4e-17 absolutely near x = 1).
#pragma once

#include <cmath>

// ln 2 in two parts, the first with trailing zero bits so that k * FIXED_LN2_HIGH is exact for
// |k| < 2^11.
const double FIXED_LN2_HIGH = 6.93147180369123816490e-01;
const double FIXED_LN2_LOW = 1.90821492927058770002e-10;

// e^x for x <= 0: 0 below -708 (where e^x nears the subnormal range), NaN for NaN.
inline double fixed_exp(double x)
{
    if (x != x) return x;
    if (x < -708.0) return 0.0;
    const double k = std::floor(x * 1.44269504088896338700e+00 + 0.5);
    const double r = (x - k * FIXED_LN2_HIGH) - k * FIXED_LN2_LOW;
    // e^r for |r| <= ln 2 / 2 by its Taylor series to r^13 / 13!.
    double p = 1.0 / 6227020800.0;
    const double c[13] = {1.0 / 479001600.0, 1.0 / 39916800.0, 1.0 / 3628800.0, 1.0 / 362880.0, 1.0 / 40320.0,
                          1.0 / 5040.0,      1.0 / 720.0,      1.0 / 120.0,      1.0 / 24.0,     1.0 / 6.0,
                          0.5,               1.0,              1.0};
    for (double coefficient : c) p = p * r + coefficient;
    return std::ldexp(p, static_cast<int>(k));
}

// log x for a finite x > 0.
inline double fixed_log(double x)
{
    int e;
    double m = std::frexp(x, &e);
    if (m < 7.07106781186547524401e-01) {
        m = m * 2.0;
        e = e - 1;
    }
    // log m = 2 atanh(s) = 2 (s + s^3/3 + s^5/5 + ...), s = (m - 1) / (m + 1), |s| <= 0.172.
    const double f = m - 1.0;
    const double s = f / (2.0 + f);
    const double s2 = s * s;
    double p = 1.0 / 25.0;
    for (int n = 11; n >= 0; --n) p = p * s2 + 1.0 / (2 * n + 1);
    const double k = e;
    return k * FIXED_LN2_HIGH + (k * FIXED_LN2_LOW + 2.0 * s * p);
}
