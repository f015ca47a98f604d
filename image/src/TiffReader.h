#pragma once
// TIFF pictures through libtiff's RGBA reader.

#include "DecodeSource.h"

namespace Image
{

class ImageBuffer;

/// Decodes the first directory of a TIFF (strips or tiles, any compression and sample
/// layout libtiff's RGBA reader handles: 1 to 16 bits, grey, palette, RGB, CMYK, YCbCr) into
/// a 32-bit buffer; alpha is dropped. A picture over the buffer's limits, damaged data or
/// the cancel flag fail with an empty buffer; libtiff's messages are not printed.
class TiffReader
{
public:
    /// The most libtiff may allocate in one piece for a strip or tile.
    static constexpr long kMaxSingleAllocation = 256L << 20;

    [[nodiscard]] static bool decode(const DecodeSource& source, ImageBuffer& image);
};

}  // namespace Image
