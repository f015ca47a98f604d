#pragma once
// A decoded picture as a plain pixel array, with the few transforms the loaders need and an
// area-averaging downscaler.

#include <cstdint>
#include <memory>
#include <utility>

namespace Image
{

/// Width x height pixels at 24 or 32 bits, rows without padding. By convention of every
/// producer and consumer: row 0 is the bottom row of the picture, a pixel's bytes are blue,
/// green, red and, at 32 bits, a fourth byte that is 0 after widening or resampling. Every
/// buffer that leaves a loader has 32 bits per pixel. A buffer belongs to one thread at a
/// time and has no locks.
class ImageBuffer
{
public:
    /// Sides above this are refused.
    static constexpr uint32_t kMaxSide = 100000;
    /// Pictures of more pixels are refused (64 Mpx, 256 MiB at 32 bits): larger pictures are
    /// only decoded scaled down.
    static constexpr uint64_t kMaxPixels = uint64_t(1) << 26;

    /// An empty buffer: 0 x 0, 0 bits, no pixels.
    ImageBuffer() = default;
    ImageBuffer(ImageBuffer&&) noexcept = default;
    ImageBuffer& operator=(ImageBuffer&&) noexcept = default;
    ImageBuffer(const ImageBuffer&) = delete;
    ImageBuffer& operator=(const ImageBuffer&) = delete;

    /// Gives the buffer a new form. A side above kMaxSide, more than kMaxPixels pixels or a
    /// bit count other than 24 or 32 makes it 0 x 0 at 32 bits with nothing allocated, and
    /// returns false. When the byte size stays the same the pixels are kept, else new
    /// (uninitialised) pixels are allocated. Allocation failure throws std::bad_alloc.
    [[nodiscard]] bool create(uint32_t width, uint32_t height, uint32_t bitsPerPixel);
    /// 0 x 0 at 24 bits, pixels freed.
    void reset();

    [[nodiscard]] uint32_t width() const { return FWidth; }
    [[nodiscard]] uint32_t height() const { return FHeight; }
    [[nodiscard]] uint32_t bitsPerPixel() const { return FBitsPerPixel; }
    /// Bytes per row: (width x bits per pixel + 7) / 8.
    [[nodiscard]] uint64_t rowBytes() const;
    /// Bytes of all rows.
    [[nodiscard]] uint64_t byteSize() const;
    [[nodiscard]] bool hasPixels() const { return FPixels != nullptr; }
    /// The start of row y (0 = bottom), or null when y is not below the height.
    [[nodiscard]] uint8_t* rowPointer(uint32_t y);
    [[nodiscard]] const uint8_t* rowPointer(uint32_t y) const;

    /// Reverses the row order.
    void flipVertical();
    /// Exchanges the first and third byte of every pixel.
    void swapRedBlue();
    /// Widens a 24-bit buffer to 32 bits with fourth bytes 0; other buffers stay as they are.
    void to32bpp();

    /// The size a width x height picture gets in a box: scaled by
    /// s = min(maxHeight / height, maxWidth / width) in single precision and truncated, never
    /// enlarged, at least 1 pixel per side. A box or picture side below 1 gives (0, 0).
    [[nodiscard]] static std::pair<uint32_t, uint32_t> fitSize(uint32_t width, uint32_t height,
                                                               int32_t maxWidth, int32_t maxHeight);
    /// Scales the picture down into the box by fitSize; a picture that already fits stays
    /// unchanged. False for a buffer without pixels or an empty box.
    [[nodiscard]] bool scaleToFit(int32_t maxWidth, int32_t maxHeight);
    /// Resamples to the new size by area averaging. False without pixels or for a side 0;
    /// the same size changes nothing.
    [[nodiscard]] bool resample(uint32_t newWidth, uint32_t newHeight);
    /// The average colour (bytes 0, 1, 2) of the source rectangle [x0, x1) x [y0, y1), each
    /// pixel weighted by the part of it the rectangle covers. The rectangle must lie within
    /// the picture.
    void sampleArea(float x0, float y0, float x1, float y1, uint8_t out[3]) const;

private:
    uint32_t FWidth = 0;
    uint32_t FHeight = 0;
    uint32_t FBitsPerPixel = 0;
    std::unique_ptr<uint8_t[]> FPixels;
};

}  // namespace Image
