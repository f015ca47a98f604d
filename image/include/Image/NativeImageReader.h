#pragma once
// The in-process decoders: JPEG, PNG, GIF, TIFF and Windows bitmaps, told apart by their
// first bytes.

#include "Image/EImageParseResult.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Image
{

class ImageBuffer;

/// Decodes one picture into a 32-bit buffer (row 0 at the bottom; blue, green, red, 0).
/// Palette, grey and CMYK pictures become RGB, 16-bit samples are rounded to 8 and
/// transparency is dropped; a GIF gives its first frame. Any thread may call these; the
/// cancel flag, set from another thread, ends a decode at its next row.
class NativeImageReader
{
public:
    /// Files larger than this are not read.
    static constexpr uint64_t kMaxFileSize = uint64_t(1) << 30;

    /// Decodes bytes in memory. With a box (both sides at least 1) a JPEG is decoded at the
    /// largest DCT reduction that still covers ImageBuffer::fitSize of its full size and
    /// resampled to exactly that size; other formats ignore the box. Success, or Failed
    /// with the buffer reset (unknown format, damaged data, over the limits, canceled).
    [[nodiscard]] static EImageParseResult read(const uint8_t* data, size_t size, ImageBuffer& image,
                                                const std::atomic<bool>* cancel = nullptr,
                                                int32_t boxWidth = 0, int32_t boxHeight = 0);

    /// The same for a file: Failed also when it cannot be read or is over kMaxFileSize.
    [[nodiscard]] static EImageParseResult readFile(const std::string& path, ImageBuffer& image,
                                                    const std::atomic<bool>* cancel = nullptr,
                                                    int32_t boxWidth = 0, int32_t boxHeight = 0);
};

}  // namespace Image
