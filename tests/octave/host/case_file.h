// Writing the case files the Octave suite reads: every number a little-endian IEEE double,
// so the files read the same on any platform.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "../../bit_view.h"

inline void put_double(std::FILE* f, double x)
{
    const uint64_t b = bits(x);
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(b >> (8 * i));
    std::fwrite(bytes, 1, 8, f);
}

// A length, then the bytes.
inline void put_text(std::FILE* f, const std::string& s)
{
    put_double(f, static_cast<double>(s.size()));
    std::fwrite(s.data(), 1, s.size(), f);
}
