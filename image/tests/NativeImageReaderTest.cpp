// The in-process decoders against ImageMagick and djpeg on generated pictures, and against
// damaged and hostile input.

#include "Image/NativeImageReader.h"

#include "DecodeSource.h"
#include "ImageTestSupport.h"
#include "JpegReader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <zlib.h>

using namespace KxImageTest;
using Image::ImageBuffer;
using Image::NativeImageReader;

namespace
{

// Valid pictures go through a peer check: whole files are read by NativeImageReader and compared
// sample by sample with ImageMagick, while JpegReader is driven directly at each DCT denominator
// against djpeg. The other tests use fitted boxes, hand-built headers, cut or scrambled bytes and
// a preset cancel flag, and judge the result code and the buffer together, since a failure has to
// leave no pixels behind. decodeFile is the shared path for files that must succeed; a box of 0 x
// 0 asks for the full size. Its checks are EXPECTs, so a failed read is recorded but still returns
// whatever toRgb made of the buffer.
Rgb decodeFile(const fs::path& path, int32_t boxWidth = 0, int32_t boxHeight = 0)
{
    ImageBuffer image;
    const auto result = NativeImageReader::readFile(path.string(), image, nullptr, boxWidth, boxHeight);
    EXPECT_EQ(result, Image::iprSuccess) << path;
    EXPECT_EQ(image.bitsPerPixel(), 32u);
    size_t badFourth = 0;
    Rgb rgb = toRgb(image, &badFourth);
    EXPECT_EQ(badFourth, 0u) << path << ": fourth bytes must be 0";
    return rgb;
}

// A tolerance of 0 demands identical samples. With 2, a sample of 100 against 102 passes and 100
// against 103 fails.
struct PeerCase
{
    const char* FFile;
    int FTolerance;  // largest difference of one sample allowed
};

class MatchesImageMagick : public ::testing::TestWithParam<PeerCase>
{
};

TEST_P(MatchesImageMagick, FullSizeDecode)
{
    // The macro brings folder into scope; the paths below are built from it.
    KX_REQUIRE_IMAGES(folder);
    KX_REQUIRE_TOOL("convert");
    const PeerCase& c = GetParam();
    const Rgb ours = decodeFile(folder / c.FFile);
    const Rgb theirs = magickRgb(folder / c.FFile);
    // Without a peer picture the comparison would say nothing about our decoder, so the test stops
    // here.
    ASSERT_GT(theirs.FWidth, 0u);
    const Difference d = compare(ours, theirs);
    // The limit is on the largest difference, so a single wrong sample fails the case; the count
    // and the mean only help to read the failure.
    EXPECT_LE(d.FMaximum, c.FTolerance) << c.FFile << ": " << d.FDiffering << " samples differ, mean " << d.FMean;
}

// Fifteen files must match exactly. The 16-bit TIFF and the two CMYK files may be off by 2 per
// sample.
INSTANTIATE_TEST_SUITE_P(
    Formats, MatchesImageMagick,
    ::testing::Values(PeerCase{"png16.png", 0}, PeerCase{"palette.png", 0}, PeerCase{"alpha.png", 0},
                      PeerCase{"alpha16.png", 0}, PeerCase{"interlaced.png", 0}, PeerCase{"bilevel.png", 0},
                      PeerCase{"anim.gif", 0}, PeerCase{"interlaced.gif", 0}, PeerCase{"bmp32.bmp", 0},
                      PeerCase{"bmp24.bmp", 0}, PeerCase{"bmp8.bmp", 0}, PeerCase{"topdown.bmp", 0},
                      PeerCase{"rle8.bmp", 0}, PeerCase{"tiled.tif", 0}, PeerCase{"lzw.tif", 0},
                      PeerCase{"tiff16.tif", 2}, PeerCase{"cmyk.tif", 2}, PeerCase{"cmyk.jpg", 2}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names and needs them
        // unique. Keeping the extension matters: "interlaced.png" and "interlaced.gif" become
        // interlaced_png and interlaced_gif, where the bare stems would collide.
        std::string name = info.param.FFile;
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // can hold.
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

class MatchesDjpeg : public ::testing::TestWithParam<const char*>
{
};

TEST_P(MatchesDjpeg, FullAndDctScaledDecodes)
{
    KX_REQUIRE_IMAGES(folder);
    KX_REQUIRE_TOOL("djpeg");
    const fs::path path = folder / GetParam();
    const std::vector<uint8_t> bytes = readBytes(path);
    // The source is built from a raw pointer and a length, so bytes has to stay alive and
    // unchanged through all four decodes.
    const Image::DecodeSource source{bytes.data(), bytes.size(), nullptr};
    // The denominators are the DCT scales: a picture 640 samples wide comes out 80 wide at 1/8.
    for (unsigned denominator : {1u, 2u, 4u, 8u}) {
        ImageBuffer image;
        ASSERT_TRUE(Image::JpegReader::decode(source, denominator, image)) << denominator;
        const Difference d = compare(toRgb(image), djpegRgb(path, denominator));
        // No tolerance here: a difference in the inverse transform, the chroma upsampling or the
        // colour conversion that reaches even one sample fails.
        EXPECT_EQ(d.FMaximum, 0) << GetParam() << " at 1/" << denominator << ": " << d.FDiffering << " samples differ";
    }
}

// Names are cut at the first dot, "s444.jpg" becoming s444. That works while the stems in this
// list differ; a second file with the same stem would give a duplicate test name.
INSTANTIATE_TEST_SUITE_P(Files, MatchesDjpeg,
                         ::testing::Values("baseline.jpg", "progressive.jpg", "grey.jpg", "s444.jpg", "odd.jpg",
                                           "ffmpeg.jpg", "exif.jpg"),
                         [](const auto& info) { return std::string(info.param).substr(0, std::string(info.param).find('.')); });

TEST(NativeImageReader, FittedJpegsHaveFitSizesAndStayCloseToAFullDecode)
{
    KX_REQUIRE_IMAGES(folder);
    // Boxes that the DCT scales meet exactly and ones that leave a resample after them.
    const std::pair<int32_t, int32_t> boxes[] = {{160, 120}, {150, 100}, {1024, 768}, {100, 30}};
    // Photo-like pictures: on sharp synthetic edges DCT scaling and area averaging part further.
    for (const char* file : {"baseline.jpg", "progressive.jpg", "grey.jpg", "cmyk.jpg", "exif.jpg"}) {
        // Decoded once per file and kept unchanged as the origin of the reference for each box.
        ImageBuffer full;
        ASSERT_EQ(NativeImageReader::readFile((folder / file).string(), full), Image::iprSuccess) << file;
        for (const auto& [boxWidth, boxHeight] : boxes) {
            const auto [width, height] = ImageBuffer::fitSize(full.width(), full.height(), boxWidth, boxHeight);
            ImageBuffer reference;
            ASSERT_TRUE(reference.create(full.width(), full.height(), 32));
            // scaleToFit changes the buffer it is called on, so it gets a copy. One memcpy over
            // all rows relies on both buffers having the same layout, which is why the reference
            // is created with the same size and 32 bits.
            std::memcpy(reference.rowPointer(0), full.rowPointer(0), full.byteSize());
            ASSERT_TRUE(reference.scaleToFit(boxWidth, boxHeight));

            const Rgb fitted = decodeFile(folder / file, boxWidth, boxHeight);
            EXPECT_EQ(fitted.FWidth, width) << file;
            EXPECT_EQ(fitted.FHeight, height) << file;
            const Difference d = compare(fitted, toRgb(reference));
            // The bound is on the mean, so single samples may be further off than 2 where the two
            // ways of scaling weigh neighbours differently.
            EXPECT_LE(d.FMean, 2.0) << file << " in " << boxWidth << " x " << boxHeight;
        }
    }
}

TEST(NativeImageReader, AJpegOverThePixelCapStillDecodesScaledDown)
{
    KX_REQUIRE_IMAGES(folder);
    const std::string huge = (folder / "huge.jpg").string();
    ImageBuffer image;
    EXPECT_EQ(NativeImageReader::readFile(huge, image), Image::iprFailed) << "144 Mpx at full size";
    EXPECT_FALSE(image.hasPixels());
    // The picture is square, so the smaller side of the box decides: 160 x 120 gives 120 x 120 and
    // 1024 x 768 gives 768 x 768.
    for (const auto& [boxWidth, boxHeight, side] : {std::tuple{160, 120, 120u}, std::tuple{1024, 768, 768u}}) {
        // The same buffer is used again, so the second round also covers reading into one that
        // already holds a picture.
        ASSERT_EQ(NativeImageReader::readFile(huge, image, nullptr, boxWidth, boxHeight), Image::iprSuccess);
        EXPECT_EQ(image.width(), side);
        EXPECT_EQ(image.height(), side);
    }
}

// A PNG of the given header fields, with a valid IHDR checksum and a tiny IDAT.
std::vector<uint8_t> pngWithHeader(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Appends one chunk: big-endian length, type, data, checksum. The length counts the data
    // alone, 13 for IHDR, while the checksum covers type and data, hence the separate body.
    auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
        const uint32_t length = uint32_t(data.size());
        png.insert(png.end(), {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)});
        std::vector<uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        png.insert(png.end(), body.begin(), body.end());
        // With a correct checksum, a refusal has to come from the header fields and not from a
        // damaged chunk.
        const uint32_t crc = uint32_t(crc32(0, body.data(), uInt(body.size())));
        png.insert(png.end(), {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)});
    };
    // Sizes are big-endian, so 10000 (0x2710) is written as 0, 0, 0x27, 0x10. After them come 8
    // bits per sample, colour type 2 (RGB), and zeros for compression, filter and interlace.
    chunk("IHDR", {uint8_t(width >> 24), uint8_t(width >> 16), uint8_t(width >> 8), uint8_t(width),
                   uint8_t(height >> 24), uint8_t(height >> 16), uint8_t(height >> 8), uint8_t(height), 8, 2, 0, 0, 0});
    chunk("IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    chunk("IEND", {});
    return png;
}

// Builds an uncompressed-looking BMP with 64 zero bytes of pixel data, whatever size the header
// claims.
std::vector<uint8_t> bmpWithHeader(int32_t width, int32_t height, uint16_t bits, uint32_t compression = 0)
{
    std::vector<uint8_t> bmp(54 + 64, 0);
    // Little-endian, as BMP needs. A height of -10000 arrives as 0xFFFFD8F0 and is stored as F0 D8
    // FF FF; negative heights mean rows stored top down.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bmp[at + i] = uint8_t(v >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, uint32_t(bmp.size()));
    // Pixel data starts after the 14-byte file header and the 40-byte info header.
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    bmp[26] = 1;
    // Only the low byte of the bit count is written, which is enough for values up to 255.
    bmp[28] = uint8_t(bits);
    put32(30, compression);
    return bmp;
}

// Each case is meant to fail for one reason. 64 x 64 at 24 bits needs 12288 bytes where 64 are
// present, whereas the 4 x 4 pictures need at most 48, so there only the depth or the compression
// can be refused. INT_MIN has no positive counterpart, so its height cannot simply be negated.
TEST(NativeImageReader, HostileHeadersFailCleanly)
{
    // Each fails at once, without taking memory for the claimed picture.
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"PNG 10000 x 10000", pngWithHeader(10000, 10000)},
        {"PNG 100001 wide", pngWithHeader(100001, 1)},
        {"PNG 0 x 0", pngWithHeader(0, 0)},
        {"BMP 10000 x 10000", bmpWithHeader(10000, 10000, 24)},
        {"BMP 10000 x -10000", bmpWithHeader(10000, -10000, 32)},
        {"BMP with rows past the data", bmpWithHeader(64, 64, 24)},
        {"BMP of 2 bits", bmpWithHeader(4, 4, 2)},
        {"BMP of unknown compression", bmpWithHeader(4, 4, 24, 9)},
        {"BMP height of INT_MIN", bmpWithHeader(4, INT32_MIN, 24)},
        {"JPEG start only", {0xFF, 0xD8, 0xFF}},
        {"GIF header only", {'G', 'I', 'F', '8', '9', 'a', 10, 0, 10, 0, 0, 0, 0}},
        {"TIFF header only", {'I', 'I', 42, 0, 8, 0, 0, 0}},
        {"nothing known", {'h', 'e', 'l', 'l', 'o'}},
        {"empty", {}},
    };
    for (const auto& [what, bytes] : cases) {
        ImageBuffer image;
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_EQ(NativeImageReader::read(bytes.data(), bytes.size(), image), Image::iprFailed) << what;
        EXPECT_FALSE(image.hasPixels()) << what;
        // The claimed size must not stay behind in the buffer after a failure.
        EXPECT_EQ(image.width(), 0u) << what;
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1)) << what;
    }
}

TEST(NativeImageReader, DamagedFilesFailOrDecodeWithoutReadingOutside)
{
    // Cut and scrambled copies of every format: whatever comes out must be a clean result.
    KX_REQUIRE_IMAGES(folder);
    for (const char* file : {"baseline.jpg", "progressive.jpg", "png16.png", "interlaced.gif", "bmp8.bmp", "rle8.bmp",
                             "tiled.tif", "lzw.tif"}) {
        const std::vector<uint8_t> bytes = readBytes(folder / file);
        // The cuts fall at half, at a fifth and at 40 bytes, the last one inside the 54 header
        // bytes of a BMP. The files must be at least 40 bytes long, since cut is passed on as the
        // length.
        for (size_t cut : {bytes.size() / 2, bytes.size() / 5, size_t(40)}) {
            ImageBuffer image;
            const auto result = NativeImageReader::read(bytes.data(), cut, image);
            // Both outcomes are allowed: a decoder may deliver a partial picture as a success, but
            // a failure must come without pixels.
            EXPECT_TRUE(result == Image::iprSuccess || !image.hasPixels()) << file << " cut at " << cut;
        }
        std::vector<uint8_t> scrambled = bytes;
        // The first 100 bytes stay intact, so the format is still recognised and the damage
        // reaches the decoder behind it. A file of 1000 bytes gets 10 changed bytes, at 100, 197
        // and so on up to 973.
        for (size_t i = 100; i < scrambled.size(); i += 97)
            scrambled[i] ^= 0x5A;
        ImageBuffer image;
        const auto result = NativeImageReader::read(scrambled.data(), scrambled.size(), image);
        EXPECT_TRUE(result == Image::iprSuccess || !image.hasPixels()) << file << " scrambled";
    }
}

TEST(NativeImageReader, ACancelEndsTheDecodeWithAnEmptyBuffer)
{
    KX_REQUIRE_IMAGES(folder);
    // Set before the read starts, so the outcome does not depend on timing.
    std::atomic<bool> cancel{true};
    for (const char* file : {"baseline.jpg", "png16.png", "anim.gif", "bmp24.bmp", "tiled.tif"}) {
        const std::vector<uint8_t> bytes = readBytes(folder / file);
        ImageBuffer image;
        // The reader reports a cancel as iprFailed, not as iprCanceled. There is one file for each
        // of the five formats.
        EXPECT_EQ(NativeImageReader::read(bytes.data(), bytes.size(), image, &cancel), Image::iprFailed) << file;
        EXPECT_FALSE(image.hasPixels()) << file;
    }
}

}  // namespace
