#pragma once
// Arithmetic that saturates: values from disk that exceed a 32-bit field become its maximum,
// and sums and products past 2^64 stop at 2^64 - 1, instead of wrapping to a small, plausible-looking
// number.

#include <cstdint>

namespace Utils
{

inline uint32_t saturate32(uint64_t value)
{
    return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

/// A rate or count computed in floating point, as a 32-bit field: NaN and values below 0 give
/// 0, values past 2^32 - 1 give 2^32 - 1 (a plain conversion of those is undefined).
inline uint32_t saturateToUInt32(double value)
{
    if (!(value > 0.0))
        return 0;
    return value >= double(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(value);
}

inline uint64_t saturatingAdd(uint64_t a, uint64_t b)
{
    uint64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

inline uint64_t saturatingProduct(uint64_t a, uint64_t b)
{
    uint64_t product;
    return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

}  // namespace Utils
