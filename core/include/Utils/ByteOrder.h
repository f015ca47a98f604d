#pragma once
// Fixed-width integers and IEEE floating-point values as they are stored in on-disk and on-wire
// records. Every function takes or fills the address of the bytes directly: no alignment is
// required and the host byte order never matters. The caller guarantees that the bytes exist;
// bounds are checked by the view or the Utils::ByteReader that handed out the pointer.

#include <bit>
#include <cstdint>
#include <cstring>

namespace Utils
{

/// 2 bytes, most significant first.
inline uint16_t fromBigEndian16(const void* bytes)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    return static_cast<uint16_t>((uint16_t(p[0]) << 8) | p[1]);
}

/// 4 bytes, most significant first.
inline uint32_t fromBigEndian32(const void* bytes)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

/// 8 bytes, most significant first.
inline uint64_t fromBigEndian64(const void* bytes)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    return (uint64_t(fromBigEndian32(p)) << 32) | fromBigEndian32(p + 4);
}

/// The 64-bit reader of the format parsers; the same as fromBigEndian64.
inline uint64_t readBigEndian64(const void* bytes) { return fromBigEndian64(bytes); }

/// 4 bytes holding an IEEE single-precision bit pattern, most significant first.
inline float fromBigEndianFloat(const void* bytes)
{
    return std::bit_cast<float>(fromBigEndian32(bytes));
}

/// 8 bytes holding an IEEE double-precision bit pattern, most significant first.
inline double fromBigEndianDouble(const void* bytes)
{
    return std::bit_cast<double>(fromBigEndian64(bytes));
}

/// 2 bytes, least significant first.
inline uint16_t fromLittleEndian16(const void* bytes)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    return static_cast<uint16_t>(p[0] | (uint16_t(p[1]) << 8));
}

/// 4 bytes, least significant first.
inline uint32_t fromLittleEndian32(const void* bytes)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

/// 8 bytes, least significant first.
inline uint64_t fromLittleEndian64(const void* bytes)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    return fromLittleEndian32(p) | (uint64_t(fromLittleEndian32(p + 4)) << 32);
}

/// Writes the value as 2 bytes, most significant first.
inline void toBigEndian16(uint16_t value, void* bytes)
{
    auto* p = static_cast<uint8_t*>(bytes);
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}

/// Writes the value as 4 bytes, most significant first.
inline void toBigEndian32(uint32_t value, void* bytes)
{
    auto* p = static_cast<uint8_t*>(bytes);
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}

/// Writes the value as 8 bytes, most significant first.
inline void toBigEndian64(uint64_t value, void* bytes)
{
    auto* p = static_cast<uint8_t*>(bytes);
    toBigEndian32(static_cast<uint32_t>(value >> 32), p);
    toBigEndian32(static_cast<uint32_t>(value), p + 4);
}

/// Writes the float's IEEE bit pattern as 4 bytes, most significant first.
inline void toBigEndianFloat(float value, void* bytes)
{
    toBigEndian32(std::bit_cast<uint32_t>(value), bytes);
}

/// Writes the double's IEEE bit pattern as 8 bytes, most significant first.
inline void toBigEndianDouble(double value, void* bytes)
{
    toBigEndian64(std::bit_cast<uint64_t>(value), bytes);
}

/// Writes the value as 2 bytes, least significant first.
inline void toLittleEndian16(uint16_t value, void* bytes)
{
    auto* p = static_cast<uint8_t*>(bytes);
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

/// Writes the value as 4 bytes, least significant first.
inline void toLittleEndian32(uint32_t value, void* bytes)
{
    auto* p = static_cast<uint8_t*>(bytes);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(value >> (8 * i));
}

/// Writes the value as 8 bytes, least significant first.
inline void toLittleEndian64(uint64_t value, void* bytes)
{
    auto* p = static_cast<uint8_t*>(bytes);
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace Utils
