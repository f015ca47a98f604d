#pragma once
// Windows bitmaps through a small bounds-checked reader of this library's own.

#include "DecodeSource.h"

namespace Image
{

class ImageBuffer;

/// Decodes uncompressed Windows bitmaps (core and info headers of 12 to 124 bytes; 1, 4, 8,
/// 16, 24 and 32 bits, bit-field masks for 16 and 32, bottom-up or top-down) and 4- and
/// 8-bit run-length ones into a 32-bit buffer; alpha is dropped. Every field is a claim: a
/// picture over the buffer's limits, rows or a palette past the data, unknown compression
/// or the cancel flag fail with an empty buffer.
class BmpReader
{
public:
    [[nodiscard]] static bool decode(const DecodeSource& source, ImageBuffer& image);
};

}  // namespace Image
