// Tessary's own thumbnail search on small hand-made TIFF structures.

#include "TiffThumbnail.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

using Tessary::Thumbnail;
using Tessary::TiffThumbnail;

namespace
{

// A little-endian TIFF built field by field.
class TiffBuilder
{
public:
    TiffBuilder() { FBytes = {'I', 'I', 42, 0, 0, 0, 0, 0}; }

    size_t size() const { return FBytes.size(); }
    void put32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            FBytes[at + i] = uint8_t(v >> (8 * i));
    }
    /// Appends a directory of (tag, type, count, value) entries; returns its offset and where
    /// its next-directory link is.
    size_t directory(const std::vector<std::array<uint32_t, 4>>& entries, size_t& link)
    {
        const size_t at = FBytes.size();
        FBytes.push_back(uint8_t(entries.size()));
        FBytes.push_back(0);
        for (const auto& [tag, type, count, value] : entries) {
            const size_t e = FBytes.size();
            FBytes.resize(e + 12);
            FBytes[e] = uint8_t(tag);
            FBytes[e + 1] = uint8_t(tag >> 8);
            FBytes[e + 2] = uint8_t(type);
            put32(e + 4, count);
            put32(e + 8, value);
        }
        link = FBytes.size();
        FBytes.resize(link + 4);
        return at;
    }
    void append(const std::vector<uint8_t>& data) { FBytes.insert(FBytes.end(), data.begin(), data.end()); }

    std::vector<uint8_t> FBytes;
};

// A JPEG stream with a baseline frame header of 160 x 120, three colours. (dcraw weighs a
// candidate by width x height / (bits^2 + 1) in integers, so tiny ones never win.)
const std::vector<uint8_t> kJpeg = {0xFF, 0xD8, 0xFF, 0xC0, 0, 17, 8, 0, 120, 0, 160, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1,
                                    0xFF, 0xDA, 0, 2, 0xFF, 0xD9};

TEST(TiffThumbnail, PicksTheJpegOfTheExifThumbnailDirectory)
{
    TiffBuilder tiff;
    size_t link0 = 0, link1 = 0;
    const size_t ifd0 = tiff.directory({{256, 4, 1, 640}, {257, 4, 1, 480}, {258, 3, 1, 8}, {277, 3, 1, 3}, {273, 4, 1, 0}}, link0);
    tiff.put32(4, uint32_t(ifd0));
    const size_t ifd1 = tiff.directory({{259, 3, 1, 6}, {513, 4, 1, 0}, {514, 4, 1, uint32_t(kJpeg.size())}}, link1);
    tiff.put32(link0, uint32_t(ifd1));
    const size_t jpeg = tiff.size();
    tiff.append(kJpeg);
    tiff.put32(ifd1 + 2 + 12 + 8, uint32_t(jpeg));

    const Thumbnail thumbnail = TiffThumbnail::find(tiff.FBytes);
    ASSERT_EQ(thumbnail.FFormat, Thumbnail::tfJpeg);
    EXPECT_EQ(thumbnail.FBytes, kJpeg);
    EXPECT_EQ(thumbnail.FWidth, 160u);
    EXPECT_EQ(thumbnail.FHeight, 120u);
}

TEST(TiffThumbnail, LoopsAndClaimsOutsideTheFileEndTheWalk)
{
    const auto begin = std::chrono::steady_clock::now();
    // A directory that links to itself and lists itself as its own SubIFD.
    {
        TiffBuilder tiff;
        size_t link = 0;
        const size_t ifd = tiff.directory({{330, 4, 1, 8}, {256, 4, 1, 10}}, link);
        tiff.put32(4, uint32_t(ifd));
        tiff.put32(link, uint32_t(ifd));
        EXPECT_EQ(TiffThumbnail::find(tiff.FBytes).FFormat, Thumbnail::tfNone);
    }
    // A thousand SubIFDs pointing back at the start, and a thumbnail past the end.
    {
        TiffBuilder tiff;
        size_t link = 0;
        const size_t ifd = tiff.directory({{330, 4, 1000, 8}, {259, 3, 1, 1}, {256, 4, 1, 4000}, {257, 4, 1, 4000},
                                           {258, 3, 3, 8}, {273, 4, 1, 0xFFFFFFF0}, {277, 3, 1, 3}}, link);
        tiff.put32(4, uint32_t(ifd));
        EXPECT_EQ(TiffThumbnail::find(tiff.FBytes).FFormat, Thumbnail::tfNone);
    }
    // Cut inside the first directory, an entry count of 65535, and nothing at all.
    {
        TiffBuilder tiff;
        size_t link = 0;
        tiff.put32(4, uint32_t(tiff.directory({{256, 4, 1, 10}}, link)));
        std::vector<uint8_t> cut(tiff.FBytes.begin(), tiff.FBytes.begin() + 14);
        EXPECT_EQ(TiffThumbnail::find(cut).FFormat, Thumbnail::tfNone);
        tiff.FBytes[8] = 0xFF;
        tiff.FBytes[9] = 0xFF;
        EXPECT_EQ(TiffThumbnail::find(tiff.FBytes).FFormat, Thumbnail::tfNone);
        EXPECT_EQ(TiffThumbnail::find({}).FFormat, Thumbnail::tfNone);
        EXPECT_EQ(TiffThumbnail::find({0xFF, 0xD8}).FFormat, Thumbnail::tfNone);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));
}

TEST(TiffThumbnail, AnUncompressedRgbDirectoryBesideTheRawBecomesAPpm)
{
    TiffBuilder tiff;
    size_t link0 = 0, link1 = 0;
    // The raw picture: 64 x 64 at 12 bits, one sample. The thumbnail: 40 x 20 RGB.
    const size_t raw = tiff.directory({{256, 4, 1, 64}, {257, 4, 1, 64}, {258, 3, 1, 12}, {259, 3, 1, 1}, {277, 3, 1, 1}}, link0);
    tiff.put32(4, uint32_t(raw));
    const size_t thumb = tiff.directory({{256, 4, 1, 40}, {257, 4, 1, 20}, {258, 3, 3, 8}, {259, 3, 1, 1}, {277, 3, 1, 3},
                                         {273, 4, 1, 0}}, link1);
    tiff.put32(link0, uint32_t(thumb));
    const size_t pixels = tiff.size();
    std::vector<uint8_t> rgb(40 * 20 * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = uint8_t(i * 10);
    tiff.append(rgb);
    tiff.put32(thumb + 2 + 5 * 12 + 8, uint32_t(pixels));
    // dcraw counts the samples of a directory from BitsPerSample's count as well.
    tiff.put32(thumb + 2 + 2 * 12 + 8, uint32_t(tiff.size()));
    tiff.append({8, 0, 8, 0, 8, 0});

    const Thumbnail thumbnail = TiffThumbnail::find(tiff.FBytes);
    ASSERT_EQ(thumbnail.FFormat, Thumbnail::tfBitmap);
    EXPECT_EQ(thumbnail.FWidth, 40u);
    EXPECT_EQ(thumbnail.FHeight, 20u);
    EXPECT_EQ(thumbnail.FBytes, rgb);
}

}  // namespace
