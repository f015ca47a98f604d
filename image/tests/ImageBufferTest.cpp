/*
 * Checks ImageBuffer's size rules, storage, in-place pixel conversions and area-averaging
 * resampler. Most pixel tests build their input with makeBuffer, whose fill function gives every
 * byte a value that can be worked out by hand, and then compare exact bytes. The fitting rule is
 * checked twice: as plain arithmetic through the FitCase table, and through scaleToFit on real
 * buffers. The resampler is checked against hand-computed averages and against sampleArea.
 */
#include "Image/ImageBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <tuple>
#include <vector>

using Image::ImageBuffer;

namespace
{

/// A buffer whose pixel (x, y) has the bytes fill(x, y, channel).
template <class Fill>
ImageBuffer makeBuffer(uint32_t width, uint32_t height, uint32_t bits, Fill fill)
{
    // A refused create is only recorded here, since a function that returns a value cannot use
    // ASSERT_TRUE. Callers therefore have to pass a size and depth that the buffer accepts.
    ImageBuffer image;
    EXPECT_TRUE(image.create(width, height, bits));
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t c = 0; c < bits / 8; ++c)
                image.rowPointer(y)[x * (bits / 8) + c] = fill(x, y, c);
    return image;
}

// A picture size, the box it has to fit and the size expected back. The box sides are signed, as
// fitSize takes them.
struct FitCase
{
    uint32_t FWidth, FHeight;
    int32_t FBoxWidth, FBoxHeight;
    uint32_t FFitWidth, FFitHeight;
};

class FitSize : public ::testing::TestWithParam<FitCase>
{
};

TEST_P(FitSize, ScalesByTheSmallerRatioAndNeverEnlarges)
{
    const FitCase& c = GetParam();
    EXPECT_EQ(ImageBuffer::fitSize(c.FWidth, c.FHeight, c.FBoxWidth, c.FBoxHeight),
              std::make_pair(c.FFitWidth, c.FFitHeight));
}

// The smaller ratio decides both sides: 12000 x 12000 into 1024 x 768 gives s = min(0.085, 0.064),
// hence 768 x 768. For 10000 x 10, s = 0.016 would leave a height of 0.16, which is raised to 1. A
// picture or box with a zero side gives 0 x 0, without that minimum.
INSTANTIATE_TEST_SUITE_P(
    Cases, FitSize,
    ::testing::Values(FitCase{1000, 500, 160, 120, 160, 80},      // s = min(0.24, 0.16)
                      FitCase{100, 100, 160, 120, 100, 100},      // already fits
                      FitCase{160, 120, 160, 120, 160, 120},      // exactly fits
                      FitCase{4000, 3000, 1024, 768, 1024, 768},  // same shape
                      FitCase{12000, 12000, 1024, 768, 768, 768},
                      FitCase{10000, 10, 160, 120, 160, 1},  // a panorama keeps one row
                      FitCase{10, 10000, 160, 120, 1, 120},
                      FitCase{100, 100, 0, 120, 0, 0},  // empty boxes ask for nothing
                      FitCase{0, 100, 160, 120, 0, 0}));

TEST(ImageBuffer, CreateRefusesSidesPixelCountsAndDepthsOverItsLimits)
{
    // Each refusal leaves an empty 0 x 0 buffer at 32 bits with nothing allocated.
    const std::tuple<uint32_t, uint32_t, uint32_t> refused[] = {
        {100001, 10, 24}, {10, 100001, 32}, {8193, 8192, 32}, {10000, 10000, 24}, {10, 10, 16}, {10, 10, 8},
    };
    // 8193 x 8192 is 67,117,056 pixels with both sides far below 100000, so only the pixel count
    // can refuse it. The 10 x 10 entries can fail only by their depth.
    for (const auto& [width, height, bits] : refused) {
        ImageBuffer image;
        // Starts from a filled buffer, so that a refusal has to drop existing pixels and change
        // the depth from 24 to 32.
        ASSERT_TRUE(image.create(4, 4, 24));
        EXPECT_FALSE(image.create(width, height, bits)) << width << " x " << height << " at " << bits;
        EXPECT_EQ(image.width(), 0u);
        EXPECT_EQ(image.height(), 0u);
        EXPECT_EQ(image.bitsPerPixel(), 32u);
        EXPECT_FALSE(image.hasPixels());
    }
    ImageBuffer ok;
    // The longest side accepted, one below the refused 100001. A row takes 100000 x 3 bytes, and
    // three rows take 900000.
    EXPECT_TRUE(ok.create(100000, 3, 24));
    EXPECT_EQ(ok.rowBytes(), 300000u);
    EXPECT_EQ(ok.byteSize(), 900000u);
}

TEST(ImageBuffer, CreateKeepsThePixelsWhenTheByteSizeStaysTheSame)
{
    ImageBuffer image = makeBuffer(4, 3, 32, [](uint32_t x, uint32_t y, uint32_t c) { return uint8_t(x + y * 4 + c); });
    const uint8_t* before = image.rowPointer(0);
    // Both shapes hold 12 pixels of 4 bytes, 48 bytes in all, so the allocation and its contents
    // stay and only the row layout changes.
    ASSERT_TRUE(image.create(3, 4, 32));
    EXPECT_EQ(image.rowPointer(0), before);
    // Byte 5 was written as x = 1, y = 0, c = 1, which gives 1 + 0 + 1 = 2.
    EXPECT_EQ(image.rowPointer(0)[5], 2);
    // The new height is 4, so row 4 is the first one outside and gives null.
    EXPECT_EQ(image.rowPointer(4), nullptr);
    image.reset();
    // A reset goes back to 24 bits, unlike a refused create, which leaves 32.
    EXPECT_EQ(image.bitsPerPixel(), 24u);
    EXPECT_FALSE(image.hasPixels());
}

TEST(ImageBuffer, WideningSwappingAndFlipping)
{
    ImageBuffer image = makeBuffer(3, 2, 24, [](uint32_t x, uint32_t y, uint32_t c) { return uint8_t(10 * y + 3 * x + c + 1); });
    image.to32bpp();
    ASSERT_EQ(image.bitsPerPixel(), 32u);
    EXPECT_EQ(image.rowBytes(), 12u);
    // Row 1 was filled with 10 + 3x + c + 1, that is 11 to 19. Widening puts a 0 after each group
    // of three.
    const uint8_t expected[] = {11, 12, 13, 0, 14, 15, 16, 0, 17, 18, 19, 0};
    EXPECT_EQ(std::memcmp(image.rowPointer(1), expected, sizeof expected), 0);
    image.to32bpp();  // already 32 bits: nothing changes
    EXPECT_EQ(std::memcmp(image.rowPointer(1), expected, sizeof expected), 0);

    image.swapRedBlue();
    // The first pixel goes from 11, 12, 13 to 13, 12, 11, and the fourth byte keeps its place.
    EXPECT_EQ(image.rowPointer(1)[0], 13);
    EXPECT_EQ(image.rowPointer(1)[2], 11);
    EXPECT_EQ(image.rowPointer(1)[3], 0);

    // Copying byteSize() bytes from row 0 takes in the whole picture, because the rows follow each
    // other in memory.
    std::vector<uint8_t> original(image.rowPointer(0), image.rowPointer(0) + image.byteSize());
    image.flipVertical();
    // Row 0 began with 3 after the swap; 13 shows that the former row 1 is now there. The second
    // flip has to restore every byte.
    EXPECT_EQ(image.rowPointer(0)[0], 13);
    image.flipVertical();
    EXPECT_EQ(std::vector<uint8_t>(image.rowPointer(0), image.rowPointer(0) + image.byteSize()), original);
}

TEST(ImageBuffer, HalvingAlternatingColumnsGivesRoundedGrey)
{
    // Black and white columns, 4 x 2 to 2 x 1: 127.5 rounds up to 128, the fourth byte is 0.
    for (uint32_t bits : {24u, 32u}) {
        // At 32 bits the fourth byte starts as 77 everywhere, so an averaged or copied one would
        // show up as 77 instead of 0.
        ImageBuffer image = makeBuffer(4, 2, bits, [](uint32_t x, uint32_t, uint32_t c) { return uint8_t(c == 3 ? 77 : x % 2 ? 255 : 0); });
        ASSERT_TRUE(image.resample(2, 1));
        EXPECT_EQ(image.width(), 2u);
        EXPECT_EQ(image.height(), 1u);
        for (uint32_t x = 0; x < 2; ++x)
            for (uint32_t c = 0; c < bits / 8; ++c)
                EXPECT_EQ(image.rowPointer(0)[x * (bits / 8) + c], c == 3 ? 0 : 128) << bits << " " << x << " " << c;
    }
}

TEST(ImageBuffer, ResampleWeighsPartlyCoveredPixels)
{
    // 3 columns to 2: each target covers one and a half source columns.
    ImageBuffer image = makeBuffer(3, 1, 24, [](uint32_t x, uint32_t, uint32_t) { return uint8_t(x == 0 ? 0 : x == 1 ? 90 : 255); });
    // The middle column is shared half and half: 45 / 1.5 = 30 and 300 / 1.5 = 200. Both results
    // are whole, so rounding plays no part.
    ASSERT_TRUE(image.resample(2, 1));
    EXPECT_EQ(image.rowPointer(0)[0], 30);   // (0 + 0.5 x 90) / 1.5
    EXPECT_EQ(image.rowPointer(0)[3], 200);  // (0.5 x 90 + 255) / 1.5
}

TEST(ImageBuffer, ResampleAgreesWithSampleAreaOnEveryTargetPixel)
{
    // The resampler precomputes the column spans; the result must be what sampleArea gives
    // for each target rectangle on its own.
    std::mt19937 random(5);
    ImageBuffer image = makeBuffer(37, 23, 32, [&](uint32_t, uint32_t, uint32_t) { return uint8_t(random()); });
    // resample replaces the pixels of the buffer it is called on, so it works on a copy and image
    // stays the source for sampleArea.
    ImageBuffer copy = makeBuffer(37, 23, 32, [&](uint32_t x, uint32_t y, uint32_t c) { return image.rowPointer(y)[x * 4 + c]; });
    const uint32_t w = 11, h = 7;
    ASSERT_TRUE(copy.resample(w, h));
    for (uint32_t i = 0; i < h; ++i)
        for (uint32_t j = 0; j < w; ++j) {
            uint8_t expected[3];
            // Target edges are mapped back to source coordinates: column 1 of 11 covers about 3.36
            // to 6.73 of the 37 source columns, so most edges cut through a pixel.
            image.sampleArea(float(j) / float(w) * 37.0f, float(i) / float(h) * 23.0f, float(j + 1) / float(w) * 37.0f,
                             float(i + 1) / float(h) * 23.0f, expected);
            // Compared byte for byte, so both ways must also round alike. Only the three colour
            // bytes are checked, as sampleArea's result has no fourth.
            EXPECT_EQ(std::memcmp(copy.rowPointer(i) + j * 4, expected, 3), 0) << j << "," << i;
        }
}

TEST(ImageBuffer, ScaleToFitAndResampleRefusals)
{
    ImageBuffer empty;
    EXPECT_FALSE(empty.scaleToFit(160, 120));
    EXPECT_FALSE(empty.resample(2, 2));

    ImageBuffer image = makeBuffer(8, 8, 32, [](uint32_t, uint32_t, uint32_t) { return uint8_t(9); });
    EXPECT_FALSE(image.resample(0, 4));
    // Asking for the present size counts as success, whereas a zero side is refused and leaves the
    // picture usable for the calls that follow.
    EXPECT_TRUE(image.resample(8, 8));
    EXPECT_FALSE(image.scaleToFit(0, 4));
    EXPECT_TRUE(image.scaleToFit(160, 120));  // fits already: unchanged
    EXPECT_EQ(image.width(), 8u);

    ImageBuffer panorama = makeBuffer(10000, 10, 32, [](uint32_t x, uint32_t, uint32_t) { return uint8_t(x); });
    // The same numbers as the panorama in the FitCase table, here carried through to real pixels:
    // 10 rows are averaged into the single row kept.
    ASSERT_TRUE(panorama.scaleToFit(160, 120));
    EXPECT_EQ(panorama.width(), 160u);
    EXPECT_EQ(panorama.height(), 1u);
}

}  // namespace
