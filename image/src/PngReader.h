#pragma once
// PNG pictures through libpng.

#include "DecodeSource.h"

namespace Image
{

class ImageBuffer;

/// Decodes every PNG colour type and depth, interlaced or not, into a 32-bit buffer:
/// palette and grey become RGB, 16-bit samples are rounded to 8, transparency (alpha and
/// tRNS) is dropped. A header over the buffer's limits fails before any pixel memory is
/// taken; damaged data or the cancel flag fail with an empty buffer.
class PngReader
{
public:
    [[nodiscard]] static bool decode(const DecodeSource& source, ImageBuffer& image);
};

}  // namespace Image
