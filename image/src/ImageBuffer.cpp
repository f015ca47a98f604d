/*
 * Holds a picture of 24 or 32 bits per pixel in one block of rows without padding, and converts,
 * mirrors and shrinks it. Row addresses and sizes are all computed from the width, height and
 * depth, so these must change together with the pixel block. For scaling, resample turns each
 * target pixel into a span of source columns and one of source rows, and averageArea blends what
 * lies under them; sampleArea does the same for a single rectangle. A call that replaces the block
 * makes earlier row pointers stale.
 */
#include "Image/ImageBuffer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace Image
{
namespace
{

// Byte values as fractions of 255, exactly as value / 255 in single precision.
const std::array<float, 256> kUnit = [] {
    std::array<float, 256> table{};
    for (int v = 0; v < 256; ++v)
        table[v] = static_cast<float>(v) / 255.0f;
    return table;
}();

uint64_t rowBytesOf(uint32_t width, uint32_t bitsPerPixel)
{
    // Rounded up to whole bytes but not aligned further: 5 pixels of 24 bits take 15 bytes.
    return (uint64_t(width) * bitsPerPixel + 7) / 8;
}

// The source pixels that [begin, end) touches along one axis, with the weights of the first
// and the last one (the covered part of each).
struct Span
{
    // Both indexes are inclusive.
    uint32_t FFirst;
    uint32_t FLast;
    float FFirstWeight;
    float FLastWeight;
    // The uncut length of the interval, used as the divisor of the weighted sum.
    float FLength;
};

// For 1.5 to 3.25 the span runs from pixel 1 to pixel 3 with weights 0.5 and 0.25 and length 1.75,
// which equals 0.5 + 1 + 0.25.
Span spanOf(float begin, float end, uint32_t size)
{
    const float floorBegin = std::floor(begin);
    const float ceilEnd = std::ceil(end);
    Span span;
    // The rectangles of a resample lie within the picture; the clamps only keep a caller's
    // stray rectangle from reading outside the rows.
    span.FFirst = static_cast<uint32_t>(std::clamp(floorBegin, 0.0f, float(size - 1)));
    // The rounded-up end is exclusive, hence the - 1: an end of exactly 3.0 makes pixel 2 the last
    // one, with full weight.
    span.FLast = static_cast<uint32_t>(std::clamp(ceilEnd - 1.0f, float(span.FFirst), float(size - 1)));
    span.FFirstWeight = 1.0f - (begin - floorBegin);
    span.FLastWeight = 1.0f - (ceilEnd - end);
    span.FLength = end - begin;
    return span;
}

// The weighted average of the pixels under the two spans. The order of every single- and
// double-precision step is part of the result: thumbnails must come out byte for byte the
// same on every build.
void averageArea(const uint8_t* pixels, uint64_t rowBytes, uint32_t bytesPerPixel,
                 const Span& columns, const Span& rows, uint8_t out[3])
{
    float total[3] = {0.0f, 0.0f, 0.0f};
    for (uint32_t r = rows.FFirst; r <= rows.FLast; ++r) {
        const uint8_t* row = pixels + r * rowBytes;
        float sum[3] = {0.0f, 0.0f, 0.0f};
        for (uint32_t c = columns.FFirst; c <= columns.FLast; ++c) {
            const uint8_t* pixel = row + uint64_t(c) * bytesPerPixel;
            float v0 = kUnit[pixel[0]], v1 = kUnit[pixel[1]], v2 = kUnit[pixel[2]];
            if (c == columns.FFirst) {
                v0 *= columns.FFirstWeight;
                v1 *= columns.FFirstWeight;
                v2 *= columns.FFirstWeight;
            } else if (c == columns.FLast) {
                v0 *= columns.FLastWeight;
                v1 *= columns.FLastWeight;
                v2 *= columns.FLastWeight;
            }
            sum[0] += v0;
            sum[1] += v1;
            sum[2] += v2;
        }
        // Turns the row's sum into a mean across the columns before the row's own weight is
        // applied; the rows are divided by their length after the loop.
        for (float& s : sum)
            s /= columns.FLength;
        if (r == rows.FFirst)
            for (float& s : sum)
                s *= rows.FFirstWeight;
        else if (r == rows.FLast)
            for (float& s : sum)
                s *= rows.FLastWeight;
        for (int k = 0; k < 3; ++k)
            total[k] += sum[k];
    }
    for (int k = 0; k < 3; ++k) {
        const float scaled = total[k] / rows.FLength * 255.0f;
        // Rounds halves up, so 127.5 becomes 128. The clamp keeps the cast to a byte in range.
        const double rounded = std::floor(static_cast<double>(scaled) + 0.5);
        out[k] = static_cast<uint8_t>(std::clamp(rounded, 0.0, 255.0));
    }
}

}  // namespace

// A refused depth or size leaves an empty 0 x 0 buffer of 32 bits and returns false, so the former
// picture is lost either way. The pixel count is multiplied in 64 bits so that it cannot wrap past
// the limit check.
bool ImageBuffer::create(uint32_t width, uint32_t height, uint32_t bitsPerPixel)
{
    const bool valid = (bitsPerPixel == 24 || bitsPerPixel == 32) && width <= kMaxSide &&
                       height <= kMaxSide && uint64_t(width) * height <= kMaxPixels;
    if (!valid) {
        width = 0;
        height = 0;
        bitsPerPixel = 32;
    }
    // Must be read before the fields change, because byteSize is computed from them.
    const uint64_t oldSize = byteSize();
    FWidth = width;
    FHeight = height;
    FBitsPerPixel = bitsPerPixel;
    const uint64_t newSize = byteSize();
    // A block of the same byte size is kept: going from 4 x 2 to 2 x 4 at 32 bits reuses its 32
    // bytes, old contents included. A new block is not cleared, so the caller has to write every
    // pixel.
    if (newSize != oldSize) {
        FPixels.reset();
        if (newSize != 0)
            FPixels = std::make_unique_for_overwrite<uint8_t[]>(newSize);
    }
    return valid;
}

// The empty state here has 24 bits, unlike the 32 that a refused create leaves.
void ImageBuffer::reset()
{
    FWidth = 0;
    FHeight = 0;
    FBitsPerPixel = 24;
    FPixels.reset();
}

uint64_t ImageBuffer::rowBytes() const
{
    return rowBytesOf(FWidth, FBitsPerPixel);
}

uint64_t ImageBuffer::byteSize() const
{
    return uint64_t(FHeight) * rowBytes();
}

uint8_t* ImageBuffer::rowPointer(uint32_t y)
{
    // Null for an empty buffer or a row past the end; y counts rows as stored, whichever way up
    // the picture is.
    return FPixels && y < FHeight ? FPixels.get() + y * rowBytes() : nullptr;
}

const uint8_t* ImageBuffer::rowPointer(uint32_t y) const
{
    return FPixels && y < FHeight ? FPixels.get() + y * rowBytes() : nullptr;
}

void ImageBuffer::flipVertical()
{
    if (!FPixels || FHeight < 2)
        return;
    const uint64_t bytes = rowBytes();
    auto scratch = std::make_unique_for_overwrite<uint8_t[]>(bytes);
    // Swaps pairs from the outside in. With 5 rows these are 0 and 4, then 1 and 3, and the middle
    // row stays put.
    for (uint32_t top = 0, bottom = FHeight - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = rowPointer(top);
        uint8_t* b = rowPointer(bottom);
        std::memcpy(scratch.get(), a, bytes);
        std::memcpy(a, b, bytes);
        std::memcpy(b, scratch.get(), bytes);
    }
}

// Exchanges bytes 0 and 2 of each pixel, so a second call undoes the first. A fourth byte is left
// alone.
void ImageBuffer::swapRedBlue()
{
    if (!FPixels || FBitsPerPixel < 24)
        return;
    const uint32_t step = FBitsPerPixel / 8;
    for (uint32_t y = 0; y < FHeight; ++y) {
        uint8_t* pixel = rowPointer(y);
        for (uint32_t x = 0; x < FWidth; ++x, pixel += step)
            std::swap(pixel[0], pixel[2]);
    }
}

void ImageBuffer::to32bpp()
{
    if (FBitsPerPixel == 32 || !FPixels || FWidth == 0 || FHeight == 0)
        return;
    // The wider pixels need a block of their own. Since 24-bit rows have no padding, the loop can
    // run through the whole picture as one sequence of pixels.
    auto wide = std::make_unique_for_overwrite<uint8_t[]>(uint64_t(FHeight) * FWidth * 4);
    const uint8_t* from = FPixels.get();
    uint8_t* to = wide.get();
    for (uint64_t n = uint64_t(FHeight) * FWidth; n > 0; --n, from += 3, to += 4) {
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
        to[3] = 0;
    }
    FPixels = std::move(wide);
    FBitsPerPixel = 32;
}

// The tighter side of the box sets one factor for both axes: 4096 x 2048 in a box of 1024 x 1024
// gives factors 0.5 and 0.25, so the result is 1024 x 512. An empty picture or a box side below 1
// gives 0 x 0.
std::pair<uint32_t, uint32_t> ImageBuffer::fitSize(uint32_t width, uint32_t height,
                                                   int32_t maxWidth, int32_t maxHeight)
{
    if (width == 0 || height == 0 || maxWidth < 1 || maxHeight < 1)
        return {0, 0};
    const float s = std::min(static_cast<float>(maxHeight) / static_cast<float>(height),
                             static_cast<float>(maxWidth) / static_cast<float>(width));
    // A picture that already fits keeps its size and is not enlarged.
    if (s >= 1.0f)
        return {width, height};
    // A very long, thin picture would otherwise truncate to 0 pixels across and fail.
    const auto newWidth = static_cast<uint32_t>(s * static_cast<float>(width));
    const auto newHeight = static_cast<uint32_t>(static_cast<float>(height) * s);
    return {std::max<uint32_t>(newWidth, 1), std::max<uint32_t>(newHeight, 1)};
}

bool ImageBuffer::scaleToFit(int32_t maxWidth, int32_t maxHeight)
{
    if (!FPixels)
        return false;
    // For a box side below 1 this is 0 x 0, which resample refuses, leaving the picture as it was.
    const auto [newWidth, newHeight] = fitSize(FWidth, FHeight, maxWidth, maxHeight);
    if (newWidth == FWidth && newHeight == FHeight)
        return true;
    return resample(newWidth, newHeight);
}

bool ImageBuffer::resample(uint32_t newWidth, uint32_t newHeight)
{
    if (!FPixels)
        return false;
    if (newWidth == FWidth && newHeight == FHeight)
        return true;
    // Checked before anything is changed, so a refusal keeps the old picture intact.
    if (newWidth == 0 || newHeight == 0 || newWidth > kMaxSide || newHeight > kMaxSide ||
        uint64_t(newWidth) * newHeight > kMaxPixels)
        return false;

    const uint32_t bytesPerPixel = FBitsPerPixel / 8;
    const uint64_t newRowBytes = rowBytesOf(newWidth, FBitsPerPixel);
    auto target = std::make_unique_for_overwrite<uint8_t[]>(uint64_t(newHeight) * newRowBytes);

    // Column spans are the same for every target row, so they are worked out once.
    std::vector<Span> columns(newWidth);
    for (uint32_t j = 0; j < newWidth; ++j) {
        // The right edge of one column uses the same expression as the left edge of the next, so
        // neighbours meet exactly. Shrinking 10 pixels to 4, column 1 covers 2.5 to 5.0.
        const float x0 = static_cast<float>(j) / static_cast<float>(newWidth) * static_cast<float>(FWidth);
        const float x1 = static_cast<float>(j + 1) / static_cast<float>(newWidth) * static_cast<float>(FWidth);
        columns[j] = spanOf(x0, x1, FWidth);
    }
    const uint64_t sourceRowBytes = rowBytes();
    for (uint32_t i = 0; i < newHeight; ++i) {
        const float y0 = static_cast<float>(i) / static_cast<float>(newHeight) * static_cast<float>(FHeight);
        const float y1 = static_cast<float>(i + 1) / static_cast<float>(newHeight) * static_cast<float>(FHeight);
        const Span rows = spanOf(y0, y1, FHeight);
        uint8_t* out = target.get() + i * newRowBytes;
        for (uint32_t j = 0; j < newWidth; ++j, out += bytesPerPixel) {
            averageArea(FPixels.get(), sourceRowBytes, bytesPerPixel, columns[j], rows, out);
            if (bytesPerPixel == 4)
                out[3] = 0;
        }
    }
    // The old pixels and dimensions are read up to the last target row, so they are replaced only
    // now.
    FPixels = std::move(target);
    FWidth = newWidth;
    FHeight = newHeight;
    return true;
}

// Coordinates are in pixels, with y counted in stored rows. An empty buffer yields zeros.
void ImageBuffer::sampleArea(float x0, float y0, float x1, float y1, uint8_t out[3]) const
{
    if (!FPixels || FWidth == 0 || FHeight == 0) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    averageArea(FPixels.get(), rowBytes(), FBitsPerPixel / 8, spanOf(x0, x1, FWidth),
                spanOf(y0, y1, FHeight), out);
}

}  // namespace Image
