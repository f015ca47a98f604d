// The camera-raw containers that carry TIFF or JPEG data (MRW, RAF, X3F, NDF), built from
// their layouts around small Exif blocks and JPEG streams, and a real RAF header.

#include "FileInf/FileTypeIdentification.h"

#include "Identify.h"
#include "ImageFixtures.h"
#include "JpegBytes.h"
#include "KxTest/TestEnv.h"
#include "RawContainerBuilder.h"
#include "TiffWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// Named, so that its helpers stay apart from other test files built in the same unit.
namespace RawContainerExifTests
{
namespace
{

using namespace FileInf;
using namespace KxTest;

void append(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& more)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
}

std::vector<uint8_t> be32(uint32_t value)
{
    std::vector<uint8_t> bytes(4);
    Utils::toBigEndian32(value, bytes.data());
    return bytes;
}

std::vector<uint8_t> le32(uint32_t value)
{
    std::vector<uint8_t> bytes(4);
    Utils::toLittleEndian32(value, bytes.data());
    return bytes;
}

/// A TIFF stream naming the camera.
std::vector<uint8_t> cameraTiff(bool littleEndian, const std::string& make = "Maker", const std::string& model = "Model 1")
{
    TiffWriter w(littleEndian);
    w.setFirstIFD(w.ifd({w.ascii(271, make), w.ascii(272, model)}));
    return w.data();
}

/// A JPEG stream, with an APP1 Exif segment holding tiff when it is not empty.
std::vector<uint8_t> jpegWithExif(const std::vector<uint8_t>& tiff, uint16_t width = 160, uint16_t height = 120,
                                  bool withSOI = true)
{
    JpegBytes j;
    if (withSOI)
        j.soi();
    if (!tiff.empty())
    {
        std::vector<uint8_t> payload = {'E', 'x', 'i', 'f', 0, 0};
        append(payload, tiff);
        j.segment(0xE1, payload);
    }
    j.smallImage(width, height);
    return j.data();
}

// MRW: the container head, a PRD block of prdLength bytes, then the TTW block holding the
// big-endian TIFF stream (at 24 + prdLength).
std::vector<uint8_t> mrwFile(uint32_t prdLength = 24)
{
    const std::vector<uint8_t> tiff = cameraTiff(false, "Minolta", "DiMAGE A2");
    std::vector<uint8_t> bytes = {0x00, 'M', 'R', 'M'};
    append(bytes, be32(16 + prdLength + uint32_t(tiff.size())));
    putText(bytes, 8, std::string("\0PRD", 4));
    append(bytes, be32(prdLength));
    bytes.resize(bytes.size() + prdLength, 0);
    putText(bytes, bytes.size(), std::string("\0TTW", 4));
    append(bytes, be32(uint32_t(tiff.size())));
    append(bytes, tiff);
    bytes.resize(std::max<size_t>(bytes.size(), 600), 0);
    return bytes;
}

TEST(FileTypeMinoltaMRW, TiffBlock)
{
    const auto info = identify(mrwFile());
    EXPECT_EQ(info->getFileType(), ftMRW);
    EXPECT_EQ(info->getByteOrder(), MSB);
    EXPECT_EQ(info->getDeviceBrand(), "Minolta");
    EXPECT_EQ(info->getDeviceModel(), "DiMAGE A2");

    // The header is looked for at start positions 32 to 507 only.
    EXPECT_EQ(identify(mrwFile(507 - 24))->getFileType(), ftMRW);
    EXPECT_EQ(identify(mrwFile(508 - 24))->getFileType(), ftUnknown);

    // A TIFF header whose first IFD has no entries.
    std::vector<uint8_t> broken = mrwFile();
    const uint32_t ifd = Utils::fromBigEndian32(&broken[48 + 4]);
    Utils::toBigEndian16(0, &broken[48 + ifd]);
    EXPECT_EQ(identify(broken)->getFileType(), ftUnknown);
}

struct RafParts
{
    std::vector<uint8_t> FJpeg;
    uint32_t FRecords = 2;
};

// RAF: the 84-byte identification, JPEG offset and length at 84, raw-header directory offset
// and length at 92, the directory at 100 {count, records {tag, size, data}}, then the JPEG.
std::vector<uint8_t> rafFile(const RafParts& parts)
{
    std::vector<uint8_t> bytes;
    putText(bytes, 0, "FUJIFILMCCD-RAW 0201FF383501");
    putText(bytes, 28, "FinePix Test");
    bytes.resize(84, 0);
    std::vector<uint8_t> directory = be32(parts.FRecords);
    append(directory, {0x01, 0x00, 0x00, 0x04, 0x0A, 0x0B, 0x0C, 0x0D});  // another record
    append(directory, {0x01, 0x21, 0x00, 0x04, 0x05, 0xA0, 0x10, 0xC0});  // 1440 high, 4288 wide
    const uint32_t directoryAt = 100;
    const uint32_t jpegAt = directoryAt + uint32_t(directory.size());
    append(bytes, be32(jpegAt));
    append(bytes, be32(uint32_t(parts.FJpeg.size())));
    append(bytes, be32(directoryAt));
    append(bytes, be32(uint32_t(directory.size())));
    bytes.resize(directoryAt, 0);
    append(bytes, directory);
    append(bytes, parts.FJpeg);
    return bytes;
}

TEST(FileTypeFujiRAF, RawSizeAndExif)
{
    const auto info = identify(rafFile({jpegWithExif(cameraTiff(true, "FUJIFILM", "FinePix Test"))}));
    EXPECT_EQ(info->getFileType(), ftRAF);
    EXPECT_EQ(info->getByteOrder(), LSB);
    EXPECT_EQ(info->getDeviceBrand(), "FUJIFILM");
    EXPECT_EQ(info->getDeviceModel(), "FinePix Test");
    EXPECT_EQ(info->getWidth(), 4288u);
    EXPECT_EQ(info->getHeight(), 1440u);

    // Without Exif: the type and the raw size only.
    const auto plain = identify(rafFile({jpegWithExif({})}));
    EXPECT_EQ(plain->getFileType(), ftRAF);
    EXPECT_EQ(plain->getWidth(), 4288u);
    EXPECT_FALSE(plain->has(atDeviceBrand));
    EXPECT_FALSE(plain->has(atByteOrder));
}

TEST(FileTypeFujiRAF, Refusals)
{
    // An Exif segment that is no TIFF refuses the whole file, although the JPEG is fine.
    EXPECT_EQ(identify(rafFile({jpegWithExif({'X', 'X', 0, 0, 1, 2, 3, 4})}))->getFileType(), ftUnknown);
    EXPECT_EQ(identify(rafFile({jpegWithExif(cameraTiff(true)), 513}))->getFileType(), ftUnknown);
    EXPECT_EQ(identify(rafFile({{0x00, 0x11, 0x22, 0x33}}))->getFileType(), ftUnknown);
}

TEST(FileTypeFujiRAF, RealHeader)
{
    const std::filesystem::path file = KxTest::sharedFixtures() / "raw" / "FujiFilm.raf";
    if (KxTest::sharedFixtures().empty() || !std::filesystem::exists(file))
        GTEST_SKIP() << "shared sample files are not available";
    const std::vector<uint8_t> bytes = readFile(file);
    const auto info = getFileInformation(bytes.data(), bytes.size());
    // As exiftool reads the same file.
    EXPECT_EQ(info->getFileType(), ftRAF);
    EXPECT_EQ(info->getDeviceBrand(), "FUJIFILM");
    EXPECT_EQ(info->getDeviceModel(), "FinePix S5Pro");
    EXPECT_EQ(info->getByteOrder(), LSB);
    // Stored as 10/2500.
    EXPECT_EQ(info->getExposureTime().FNumerator * 250, info->getExposureTime().FDenominator);
    EXPECT_FLOAT_EQ(info->getFNumber(), 8.0f);
    EXPECT_EQ(info->getISOSpeedRatings(), 100u);
    EXPECT_EQ(info->getTimeStamp(), "2007:05:22 13:58:30");
    // The raw size of tag 0x121, which the Exif block does not replace.
    EXPECT_EQ(info->getWidth(), 4288u);
    EXPECT_EQ(info->getHeight(), 1440u);
}

// X3F files are searched by blocks: give them the blocks of a disk.
std::unique_ptr<FileInformation> identifyX3F(const std::vector<uint8_t>& bytes)
{
    return identify(bytes, 512);
}

// X3F: the 232-byte header, sections, and the "SECd" directory at the end of the file.
struct X3FSection
{
    std::string FType;
    std::vector<uint8_t> FData;
};

std::vector<uint8_t> x3fFile(const std::vector<X3FSection>& sections, uint32_t countOverride = 0,
                             size_t trailing = 0)
{
    std::vector<uint8_t> bytes;
    putText(bytes, 0, "FOVb");
    bytes.resize(232, 0);
    Utils::toLittleEndian32(2640, &bytes[28]);
    Utils::toLittleEndian32(1760, &bytes[32]);
    bytes.resize(1500, 0x33);  // image data
    std::vector<uint8_t> directory;
    putText(directory, 0, "SECd");
    append(directory, le32(0x00020000));
    append(directory, le32(countOverride ? countOverride : uint32_t(sections.size())));
    for (const X3FSection& s : sections)
    {
        append(directory, le32(uint32_t(bytes.size())));
        append(directory, le32(uint32_t(s.FData.size())));
        putText(directory, directory.size(), s.FType);
        append(bytes, s.FData);
    }
    const auto directoryAt = uint32_t(bytes.size());
    append(bytes, directory);
    bytes.resize(bytes.size() + trailing, 0x44);
    append(bytes, le32(directoryAt));
    return bytes;
}

// A property section: head {"SECp", version, pair count, ...}, pairs of character offsets,
// then the UTF-16LE strings.
std::vector<uint8_t> properties(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    std::vector<uint8_t> head;
    putText(head, 0, "SECp");
    append(head, le32(0x00010000));
    append(head, le32(uint32_t(pairs.size())));
    head.resize(24, 0);
    std::vector<uint8_t> offsets, characters;
    const auto addString = [&characters](const std::string& text) {
        const auto at = uint32_t(characters.size() / 2);
        for (char c : text)
            append(characters, {uint8_t(c), 0});
        append(characters, {0, 0});
        return at;
    };
    for (const auto& [name, value] : pairs)
    {
        append(offsets, le32(addString(name)));
        append(offsets, le32(addString(value)));
    }
    append(head, offsets);
    append(head, characters);
    return head;
}

TEST(FileTypeFoveonX3F, PreviewExifAndProperties)
{
    std::vector<uint8_t> preview(40, 0x01);
    append(preview, jpegWithExif(cameraTiff(false, "SIGMA", "from Exif")));
    const auto info = identifyX3F(x3fFile({{"IMA2", preview},
                                        {"PROP", properties({{"CAMMODEL", "SD14"},
                                                             {"CAMMANUF", "SIGMA"},
                                                             {"AP_DESC", "5.6"},
                                                             {"APERTURE", "4.0"},
                                                             {"ISO", "200"},
                                                             {"EXPTIME", "8000"},
                                                             {"TIME", "1200000000"}})}}));
    EXPECT_EQ(info->getFileType(), ftX3F);
    EXPECT_EQ(info->getWidth(), 2640u);
    EXPECT_EQ(info->getHeight(), 1760u);
    EXPECT_EQ(info->getByteOrder(), MSB);
    EXPECT_EQ(info->getDeviceBrand(), "SIGMA");
    EXPECT_EQ(info->getDeviceModel(), "SD14");
    EXPECT_FLOAT_EQ(info->getFNumber(), 5.6f);
    EXPECT_EQ(info->getISOSpeedRatings(), 200u);
    // 8000 microseconds.
    EXPECT_EQ(info->getExposureTime(), (Rational{1, 125}));
    EXPECT_EQ(info->getTimeStamp(), "2008:01:10 21:20:00");
}

TEST(FileTypeFoveonX3F, PropertyValues)
{
    struct Case
    {
        std::vector<std::pair<std::string, std::string>> FPairs;
        Rational FExposure;
        std::string FTimeStamp;
        float FFNumber;
    };
    const Case cases[] = {
        {{{"SH_DESC", "1/125"}}, {1, 125}, "", 0.0f},
        {{{"EXPTIME", "8000"}, {"SH_DESC", "1/100"}}, {1, 100}, "", 0.0f},  // the later one wins
        {{{"SH_DESC", "1/100"}, {"EXPTIME", "2000000"}}, {2, 1}, "", 0.0f},
        {{{"EXPTIME", "333"}}, {333, 1000000}, "", 0.0f},
        {{{"SH_DESC", "30"}, {"SH_DESC", "1/0"}, {"EXPTIME", "-5"}}, {0, 0}, "", 0.0f},
        {{{"TIME", "0"}}, {0, 0}, "1970:01:01 00:00:00", 0.0f},
        {{{"TIME", "-1"}, {"TIME", "99999999999"}}, {0, 0}, "", 0.0f},
        {{{"APERTURE", "2.8"}}, {0, 0}, "", 2.8f},
        {{{"APERTURE", "2.8"}, {"AP_DESC", "3.5"}}, {0, 0}, "", 3.5f},
    };
    for (const Case& c : cases)
    {
        const auto info = identifyX3F(x3fFile({{"PROP", properties(c.FPairs)}}));
        ASSERT_EQ(info->getFileType(), ftX3F);
        EXPECT_EQ(info->getExposureTime(), c.FExposure) << c.FPairs[0].first << "=" << c.FPairs[0].second;
        EXPECT_EQ(info->getTimeStamp(), c.FTimeStamp);
        EXPECT_FLOAT_EQ(info->getFNumber(), c.FFNumber);
    }
}

TEST(FileTypeFoveonX3F, DirectoryAndStringBounds)
{
    const X3FSection prop{"PROP", properties({{"CAMMODEL", "SD9"}})};
    // 100 entries, of which the first is the PROP section that ends the walk; 101 are too many.
    EXPECT_EQ(identifyX3F(x3fFile({prop}, 100))->getDeviceModel(), "SD9");
    EXPECT_EQ(identifyX3F(x3fFile({prop}, 101))->getFileType(), ftUnknown);
    EXPECT_EQ(identifyX3F(x3fFile({{"IMA2", {}}}, 100))->getFileType(), ftUnknown);  // entries missing
    // The directory further forward than the last two blocks of the file.
    EXPECT_EQ(identifyX3F(x3fFile({prop}, 0, 2000))->getFileType(), ftUnknown);
    EXPECT_EQ(identifyX3F(x3fFile({prop}, 0, 300))->getDeviceModel(), "SD9");

    // A pair whose value runs out of the file is skipped; a pair count larger than the section
    // reads only the pairs inside it.
    std::vector<uint8_t> section = properties({{"CAMMODEL", "SD9"}, {"ISO", "100"}});
    Utils::toLittleEndian32(0x7FFFFFF0, &section[24 + 4]);
    Utils::toLittleEndian32(0x40000000, &section[8]);
    const auto info = identifyX3F(x3fFile({{"PROP", section}}));
    EXPECT_EQ(info->getFileType(), ftX3F);
    EXPECT_FALSE(info->has(atDeviceModel));

    // Only the first 1024 pairs are read: each may send two string reads to the same bytes.
    for (const size_t fillers : {size_t(1023), size_t(1024)})
    {
        std::vector<std::pair<std::string, std::string>> pairs(fillers, {"X", "Y"});
        pairs.emplace_back("CAMMODEL", "SD9");
        const auto many = identifyX3F(x3fFile({{"PROP", properties(pairs)}}));
        EXPECT_EQ(many->getFileType(), ftX3F);
        EXPECT_EQ(many->has(atDeviceModel), fillers < 1024) << fillers;
    }
}

// NDF: "NDF" 00, the segment length, "Exif" 00 00 and the TIFF stream, then the JPEG stream
// without its SOI marker.
std::vector<uint8_t> ndfFile(const std::vector<uint8_t>& jpeg)
{
    const std::vector<uint8_t> tiff = cameraTiff(true, "NIKON", "E5700");
    std::vector<uint8_t> bytes = {'N', 'D', 'F', 0x00};
    bytes.push_back(uint8_t((tiff.size() + 8) >> 8));
    bytes.push_back(uint8_t(tiff.size() + 8));
    putText(bytes, 6, std::string("Exif\0\0", 6));
    append(bytes, tiff);
    append(bytes, jpeg);
    return bytes;
}

TEST(FileTypeNikonNDF, ExifThenJpeg)
{
    const auto info = identify(ndfFile(jpegWithExif({}, 2560, 1920, false)));
    EXPECT_EQ(info->getFileType(), ftNDF);
    EXPECT_EQ(info->getDeviceBrand(), "NIKON");
    EXPECT_EQ(info->getDeviceModel(), "E5700");
    EXPECT_EQ(info->getWidth(), 2560u);
    EXPECT_EQ(info->getHeight(), 1920u);
    EXPECT_EQ(info->getBitsPerPixel(), 24u);

    // A damaged JPEG part refuses the file although the Exif block was fine.
    EXPECT_EQ(identify(ndfFile({0xFF, 0xDC, 0x00, 0x04, 0x00, 0x00}))->getFileType(), ftUnknown);
    std::vector<uint8_t> noExif = ndfFile(jpegWithExif({}, 8, 8, false));
    noExif[6] = 'e';
    EXPECT_EQ(identify(noExif)->getFileType(), ftUnknown);
}

// Every container cut short: at every byte of the built ones, at every 512-byte boundary of
// the real RAF header. Identification ends, and a cut file keeps its type or has none.
TEST(RawContainers, ExifContainersCutAnywhere)
{
    struct Fixture
    {
        const char* FName;
        std::vector<uint8_t> FBytes;
        EFileType FType;
        size_t FStep;
    };
    std::vector<Fixture> fixtures = {
        {"MRW", mrwFile(), ftMRW, 1},
        {"RAF", rafFile({jpegWithExif(cameraTiff(true))}), ftRAF, 1},
        {"X3F", x3fFile({{"IMA2", jpegWithExif(cameraTiff(false))}, {"PROP", properties({{"ISO", "100"}})}}), ftX3F, 1},
        {"NDF", ndfFile(jpegWithExif({}, 64, 64, false)), ftNDF, 1},
    };
    const std::filesystem::path raf = KxTest::sharedFixtures() / "raw" / "FujiFilm.raf";
    if (!KxTest::sharedFixtures().empty() && std::filesystem::exists(raf))
    {
        fixtures.push_back({"FujiFilm.raf", readFile(raf), ftRAF, 512});
    }
    for (const Fixture& f : fixtures)
    {
        SCOPED_TRACE(f.FName);
        EXPECT_EQ(getFileInformation(f.FBytes.data(), f.FBytes.size())->getFileType(), f.FType);
        for (size_t cut = f.FStep; cut < f.FBytes.size(); cut += f.FStep)
        {
            const EFileType type = getFileInformation(f.FBytes.data(), cut)->getFileType();
            EXPECT_TRUE(type == f.FType || type == ftUnknown) << cut << ": " << type;
        }
    }
}

}  // namespace
}  // namespace RawContainerExifTests
