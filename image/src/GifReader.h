#pragma once
// GIF pictures through giflib: the first frame.

#include "DecodeSource.h"

namespace Image
{

class ImageBuffer;

/// Decodes the first frame of a GIF onto its logical screen (the screen grows to hold a
/// frame that reaches past it), in the frame's colours; pixels the frame does not cover take
/// the background colour, transparency is dropped. A picture over the buffer's limits, a
/// frame without a colour table, damaged data or the cancel flag fail with an empty buffer.
class GifReader
{
public:
    [[nodiscard]] static bool decode(const DecodeSource& source, ImageBuffer& image);
};

}  // namespace Image
