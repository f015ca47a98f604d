#pragma once
// Checked arithmetic on sector numbers and sizes read from disk. Every value a boot sector,
// table or directory declares is a claim: sums and products of them saturate at 2^64 - 1
// instead of wrapping (a saturated position lies past every device and so is clamped or
// rejected later), and a difference that would go below zero is reported, never wrapped.

#include "Utils/Saturate.h"

#include <cstdint>

namespace FileSystems::SectorMath
{

inline constexpr uint64_t Saturated = UINT64_MAX;

inline uint64_t add(uint64_t a, uint64_t b) { return Utils::saturatingAdd(a, b); }

inline uint64_t mul(uint64_t a, uint64_t b) { return Utils::saturatingProduct(a, b); }

/// a - b into difference; false (difference untouched) when b exceeds a.
[[nodiscard]] inline bool sub(uint64_t a, uint64_t b, uint64_t& difference)
{
    if (b > a)
        return false;
    difference = a - b;
    return true;
}

/// A count of bytes-per-unit units as 512-byte sectors, rounded down: units x unitBytes / 512,
/// saturated.
inline uint64_t toSectors(uint64_t units, uint64_t unitBytes)
{
    if (unitBytes % 512 == 0)
        return mul(units, unitBytes / 512);
    const uint64_t bytes = mul(units, unitBytes);
    return bytes == Saturated ? Saturated : bytes / 512;
}

inline uint64_t min(uint64_t a, uint64_t b) { return a < b ? a : b; }
inline uint64_t max(uint64_t a, uint64_t b) { return a < b ? b : a; }

}  // namespace FileSystems::SectorMath
