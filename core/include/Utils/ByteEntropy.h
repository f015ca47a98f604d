#pragma once

#include <cstdint>

namespace Utils
{

/// The Shannon entropy of the bytes in bits per byte: 0.0 for an empty buffer or one repeated
/// byte, 8.0 when all 256 values occur equally often.
double byteEntropy(const uint8_t* data, uint32_t length);

}  // namespace Utils
