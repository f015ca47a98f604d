#pragma once
// Narrowing that saturates: values from disk that exceed a 32-bit field become its maximum
// instead of wrapping to a small, plausible-looking number.

#include <cstdint>

namespace Utils
{

inline uint32_t saturate32(uint64_t value)
{
    return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

}  // namespace Utils
