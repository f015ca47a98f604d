// Bitmap, PCX, PNG, GIF and Photoshop handlers on small hand-made headers, identified through
// the registry as the scan does.

#include "FileInf/FileTypeIdentification.h"

#include "Identify.h"

#include "Utils/ByteOrder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

using namespace FileInf;
using KxTest::identify;

void put(std::vector<uint8_t>& bytes, size_t offset, const std::string& text)
{
    std::memcpy(bytes.data() + offset, text.data(), text.size());
}

// A bitmap with the given info-header size; the info header's fields are filled whatever its
// size, the core header's when it is 12.
std::vector<uint8_t> bitmap(uint32_t headerSize, int32_t width, int32_t height, uint16_t bits,
                            const char* magic = "BM")
{
    std::vector<uint8_t> bytes(14 + std::max<uint32_t>(headerSize, 40) + 16, 0);
    put(bytes, 0, magic);
    Utils::toLittleEndian32(static_cast<uint32_t>(bytes.size()), &bytes[2]);
    Utils::toLittleEndian32(headerSize, &bytes[14]);
    if (headerSize == 12)
    {
        Utils::toLittleEndian16(static_cast<uint16_t>(width), &bytes[18]);
        Utils::toLittleEndian16(static_cast<uint16_t>(height), &bytes[20]);
        Utils::toLittleEndian16(bits, &bytes[24]);
    }
    else
    {
        Utils::toLittleEndian32(static_cast<uint32_t>(width), &bytes[18]);
        Utils::toLittleEndian32(static_cast<uint32_t>(height), &bytes[22]);
        Utils::toLittleEndian16(bits, &bytes[28]);
        Utils::toLittleEndian32(2835, &bytes[38]);
        Utils::toLittleEndian32(3780, &bytes[42]);
    }
    return bytes;
}

TEST(FileTypeBitmap, HeaderForms)
{
    struct Case
    {
        const char* FName;
        std::vector<uint8_t> FBytes;
        EFileType FType;
        uint32_t FWidth, FHeight, FBits;
    };
    const Case cases[] = {
        {"core", bitmap(12, 64, 32, 24), ftBMP, 64, 32, 24},
        {"info", bitmap(40, 640, 480, 8), ftBMP, 640, 480, 8},
        {"info top-down", bitmap(40, 640, -480, 24), ftBMP, 640, 480, 24},
        {"V4", bitmap(108, 100, 50, 32), ftBMP, 100, 50, 32},
        {"V5 top-down", bitmap(124, 100, -50, 32), ftBMP, 100, 50, 32},
        {"core top-down", bitmap(12, 64, -32, 24), ftBMP, 64, 32, 24},
        {"BR", bitmap(40, 8, 8, 1, "BR"), ftBMPRaw, 8, 8, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.FName);
        const auto info = identify(c.FBytes);
        EXPECT_EQ(info->getFileType(), c.FType);
        EXPECT_EQ(info->getWidth(), c.FWidth);
        EXPECT_EQ(info->getHeight(), c.FHeight);
        EXPECT_EQ(info->getBitsPerPixel(), c.FBits);
        EXPECT_EQ(info->getByteOrder(), LSB);
        if (c.FBytes[14] != 12)
        {
            EXPECT_EQ(info->getHorizontalPixelsPerMeter(), 2835u);
            EXPECT_EQ(info->getVerticalPixelsPerMeter(), 3780u);
        }
        else
        {
            EXPECT_FALSE(info->has(atHorizontalPixelsPerMeter));
        }
    }
}

TEST(FileTypeBitmap, Refusals)
{
    std::vector<uint8_t> reserved = bitmap(40, 8, 8, 24);
    reserved[8] = 1;
    const std::vector<uint8_t> cases[] = {reserved, bitmap(64, 8, 8, 24), bitmap(52, 8, 8, 24),
                                          bitmap(40, 8, 8, 24, "BX")};
    for (const auto& bytes : cases)
        EXPECT_EQ(identify(bytes)->getFileType(), ftUnknown);

    // A V5 header cut short: the 40 bytes that are read are not all there.
    std::vector<uint8_t> cut = bitmap(124, 8, 8, 24);
    cut.resize(40);
    EXPECT_EQ(identify(cut)->getFileType(), ftUnknown);
}

std::vector<uint8_t> pcx(uint8_t version, uint8_t bitsPerPlane, uint8_t planes, uint16_t xMin,
                         uint16_t yMin, uint16_t xMax, uint16_t yMax)
{
    std::vector<uint8_t> bytes(200, 0);
    bytes[0] = 0x0A;
    bytes[1] = version;
    bytes[2] = 1;
    bytes[3] = bitsPerPlane;
    Utils::toLittleEndian16(xMin, &bytes[4]);
    Utils::toLittleEndian16(yMin, &bytes[6]);
    Utils::toLittleEndian16(xMax, &bytes[8]);
    Utils::toLittleEndian16(yMax, &bytes[10]);
    bytes[65] = planes;
    return bytes;
}

// The record shows the number of colours; 8 bits in 4 planes would be 2^32 and shows as the
// largest value instead of wrapping to 1.
TEST(FileTypePCX, SizeAndColourCount)
{
    struct Case
    {
        uint8_t FVersion, FBits, FPlanes;
        uint32_t FColours;
    };
    const Case cases[] = {
        {5, 8, 1, 256}, {5, 8, 3, 16777216}, {5, 8, 4, 4294967295u}, {0, 1, 1, 2}, {2, 1, 4, 16}, {3, 4, 1, 16},
        {4, 2, 3, 64},
    };
    for (const Case& c : cases)
    {
        const auto info = identify(pcx(c.FVersion, c.FBits, c.FPlanes, 10, 20, 109, 69));
        EXPECT_EQ(info->getFileType(), ftPCX) << int(c.FBits) << "x" << int(c.FPlanes);
        EXPECT_EQ(info->getBitsPerPixel(), c.FColours) << int(c.FBits) << "x" << int(c.FPlanes);
        EXPECT_EQ(info->getWidth(), 100u);
        EXPECT_EQ(info->getHeight(), 50u);
    }
    for (const auto& [bits, planes] : {std::pair{3, 1}, std::pair{16, 1}, std::pair{8, 2}, std::pair{8, 0}})
        EXPECT_EQ(identify(pcx(5, uint8_t(bits), uint8_t(planes), 0, 0, 9, 9))->getFileType(), ftUnknown);

    std::vector<uint8_t> cut = pcx(5, 8, 1, 0, 0, 9, 9);
    cut.resize(127);
    EXPECT_EQ(identify(cut)->getFileType(), ftUnknown);
}

std::vector<uint8_t> png(const char* firstChunk)
{
    std::vector<uint8_t> bytes(64, 0);
    const uint8_t magic[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::memcpy(bytes.data(), magic, 8);
    Utils::toBigEndian32(13, &bytes[8]);
    put(bytes, 12, firstChunk);
    Utils::toBigEndian32(1920, &bytes[16]);
    Utils::toBigEndian32(1080, &bytes[20]);
    bytes[24] = 16;
    return bytes;
}

TEST(FileTypePNG, HeaderChunk)
{
    const auto info = identify(png("IHDR"));
    EXPECT_EQ(info->getFileType(), ftPNG);
    EXPECT_EQ(info->getWidth(), 1920u);
    EXPECT_EQ(info->getHeight(), 1080u);
    EXPECT_EQ(info->getBitsPerPixel(), 16u);
    EXPECT_EQ(info->getByteOrder(), MSB);

    EXPECT_EQ(identify(png("IDAT"))->getFileType(), ftUnknown);
}

TEST(FileTypeGIF, ScreenDescriptor)
{
    for (const char* magic : {"GIF87a", "GIF89a"})
    {
        std::vector<uint8_t> bytes(32, 0);
        put(bytes, 0, magic);
        Utils::toLittleEndian16(321, &bytes[6]);
        Utils::toLittleEndian16(123, &bytes[8]);
        const auto info = identify(bytes);
        EXPECT_EQ(info->getFileType(), ftGIF);
        EXPECT_EQ(info->getWidth(), 321u);
        EXPECT_EQ(info->getHeight(), 123u);
        EXPECT_EQ(info->getBitsPerPixel(), 24u);
    }
}

// A Photoshop document: header, three empty sections, compression, then image data. The data
// itself is not needed: the end is computed from the header.
std::vector<uint8_t> photoshop(uint16_t channels, uint32_t rows, uint32_t columns, uint16_t depth,
                               uint16_t compression, const std::vector<uint16_t>& rowCounts = {})
{
    std::vector<uint8_t> bytes(26 + 12 + 2, 0);
    put(bytes, 0, "8BPS");
    Utils::toBigEndian16(1, &bytes[4]);
    Utils::toBigEndian16(channels, &bytes[12]);
    Utils::toBigEndian32(rows, &bytes[14]);
    Utils::toBigEndian32(columns, &bytes[18]);
    Utils::toBigEndian16(depth, &bytes[22]);
    Utils::toBigEndian16(3, &bytes[24]);
    Utils::toBigEndian16(compression, &bytes[38]);
    for (uint16_t count : rowCounts)
    {
        bytes.push_back(uint8_t(count >> 8));
        bytes.push_back(uint8_t(count));
    }
    bytes.resize(bytes.size() + 64, 0);
    return bytes;
}

TEST(FileTypePhotoshop, SinarBackSizesAndPlainDocuments)
{
    // Header, three empty sections and the compression word take 40 bytes, the raw image
    // 3 x 2048 x 2048: 28 short of the first CS1 end, which a colour-mode section of 28 bytes
    // makes up.
    std::vector<uint8_t> cs1 = photoshop(3, 2048, 2048, 8, 0);
    Utils::toBigEndian32(28, &cs1[26]);
    cs1.insert(cs1.begin() + 30, 28, 0);
    {
        const auto info = identify(cs1);
        EXPECT_EQ(info->getFileType(), ftCS1);
        EXPECT_EQ(info->getDeviceBrand(), "Sinar");
        EXPECT_EQ(info->getWidth(), 2048u);
        EXPECT_EQ(info->getHeight(), 2048u);
        EXPECT_EQ(info->getBitsPerPixel(), 24u);
        EXPECT_EQ(info->getByteOrder(), MSB);
    }
    // Trailing bytes do not matter: the end comes from the header.
    cs1.push_back(0);
    EXPECT_EQ(identify(cs1)->getFileType(), ftCS1);

    const auto plain = identify(photoshop(3, 2048, 2047, 8, 0));
    EXPECT_EQ(plain->getFileType(), ftPSD);
    EXPECT_FALSE(plain->has(atDeviceBrand));
}

TEST(FileTypePhotoshop, RunLengthTable)
{
    // 2 channels x 3 rows of counts; the table must be in the file.
    const auto info = identify(photoshop(2, 3, 10, 16, 1, {5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(info->getFileType(), ftPSD);
    EXPECT_EQ(info->getBitsPerPixel(), 32u);

    std::vector<uint8_t> longTable = photoshop(4, 0x01000000, 10, 8, 1);
    EXPECT_EQ(identify(longTable)->getFileType(), ftUnknown);

    // A section length pointing past the end.
    std::vector<uint8_t> section = photoshop(3, 10, 10, 8, 0);
    Utils::toBigEndian32(0x7FFFFFFF, &section[30]);
    EXPECT_EQ(identify(section)->getFileType(), ftUnknown);

    // A raw image whose size does not fit 64 bits is just a document.
    EXPECT_EQ(identify(photoshop(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF, 0))->getFileType(), ftPSD);
}

}  // namespace
