#pragma once
// JPEG pictures through libjpeg-turbo, optionally decoded at a reduced DCT scale.

#include "DecodeSource.h"

#include <cstdint>

namespace Image
{

class ImageBuffer;

/// Decodes baseline and progressive JPEGs in grey, YCbCr, RGB, CMYK and YCCK into 32-bit
/// buffers (bottom-up, blue, green, red, 0). Corrupt entropy data decodes as far as it goes,
/// as libjpeg fills the rest; a broken header, a picture over the buffer's limits, more than
/// kMaxScans progressive scans or the cancel flag fail with an empty buffer.
class JpegReader
{
public:
    /// Progressive files with more scans are refused: each scan is a pass over the picture.
    static constexpr int kMaxScans = 1000;
    /// libjpeg's own working memory (whole-picture coefficients of progressive files).
    static constexpr long kMaxWorkingMemory = 768L << 20;

    /// Decodes at 1/denominator of the full size (denominator 1, 2, 4 or 8; sides rounded
    /// up, as libjpeg scales).
    [[nodiscard]] static bool decode(const DecodeSource& source, uint32_t denominator, ImageBuffer& image);

    /// Decodes fitted into the box: at the largest reduction (1/2 to 1/8) whose size still
    /// covers ImageBuffer::fitSize of the full size, then resampled to exactly that size.
    /// A box side below 1 decodes at full size.
    [[nodiscard]] static bool decodeFitted(const DecodeSource& source, int32_t boxWidth,
                                           int32_t boxHeight, ImageBuffer& image);
};

}  // namespace Image
