// The TIFF handler and classifier on TIFFs written by ImageMagick and tagged by exiftool
// (fixtures/make_tiffs.sh), and on real camera-raw headers.

#include "FileInf/FileTypeIdentification.h"
#include "Identify.h"
#include "ImageFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{

using namespace FileInf;
using KxTest::identify;

TEST(TiffFiles, GeneratedFilesReachTheirTypes)
{
    KX_REQUIRE_FIXTURE(KxTest::fileinfFixture("make_tiffs.sh"));
    const std::filesystem::path folder = KxTest::fileinfFixture("make_tiffs.sh").FFolder;
    const struct
    {
        const char* FName;
        EFileType FType;
        EByteOrder FOrder;
    } files[] = {
        {"plain.tif", ftTIFF, LSB},    {"plain-mm.tif", ftTIFF, MSB},   {"canon.tif", ftTIFF, LSB},
        {"nikon.nef", ftNEF, LSB},     {"nikon2.tif", ftTIFF, LSB},     {"pentax.pef", ftPEF, LSB},
        {"samsung.pef", ftPEF, LSB},   {"mamiya.mef", ftMEF, LSB},      {"seiko.erf", ftERF, LSB},
        {"hasselblad.3fr", ft3FR, LSB}, {"hasselblad.fff", ftFFF, LSB}, {"sony.srf", ftSRF, LSB},
        {"three.fff", ftFFF, LSB},     {"dng.dng", ftDNG, LSB},
    };
    for (const auto& file : files)
    {
        SCOPED_TRACE(file.FName);
        const std::filesystem::path path = folder / file.FName;
        const auto information = identify(path);
        EXPECT_EQ(information->getFileType(), file.FType);
        EXPECT_EQ(information->getByteOrder(), file.FOrder);
        // SRF adds the first strip's length to the structure's end, and 3FR looks for JPEG
        // strips only: their rules do not end at these files' ends.
        if (file.FType != ftSRF && file.FType != ft3FR)
        {
            EXPECT_EQ(information->getEstimatedFileSize(), std::filesystem::file_size(path));
        }
        KxTest::expectMatchesExifTool(*information, path);
    }
}

TEST(TiffFiles, CameraRawHeaders)
{
    const std::filesystem::path shared = KxTest::sharedFixtures();
    if (shared.empty() || !std::filesystem::is_directory(shared / "raw"))
        GTEST_SKIP() << "no public raw samples";
    KX_REQUIRE_TOOL("exiftool");
    const struct
    {
        const char* FName;
        EFileType FType;
    } files[] = {
        {"CanonRaw.cr2", ftCR2}, {"Nikon.nef", ftNEF},  {"Panasonic.rw2", ftRW2},
        {"DNG.dng", ftDNG},      {"colorchart.dng", ftDNG},
    };
    for (const auto& file : files)
    {
        SCOPED_TRACE(file.FName);
        const std::filesystem::path path = shared / "raw" / file.FName;
        if (!std::filesystem::exists(path))
            continue;
        const auto information = identify(path);
        EXPECT_EQ(information->getFileType(), file.FType);
        EXPECT_TRUE(information->has(atEstimatedFileSize));
        KxTest::expectMatchesExifTool(*information, path);
    }
    // The full DNG holds its image data: the size found is the file's.
    const std::filesystem::path full = shared / "raw" / "colorchart.dng";
    if (std::filesystem::exists(full))
    {
        EXPECT_EQ(identify(full)->getEstimatedFileSize(), std::filesystem::file_size(full));
    }
}

}  // namespace
