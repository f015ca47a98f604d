// The JPEG parser and the JPEG handler on files made by cjpeg, ImageMagick and exiftool
// (fixtures/make_jpegs.sh), an MPO built by fixtures/make_mpo.py, and real camera JPEGs.

#include "FileInf/FileTypeIdentification.h"
#include "FileInf/JPEGParser.h"
#include "Identify.h"
#include "ImageFixtures.h"
#include "MemoryView.h"
#include "Utils/ByteOrder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{

using namespace FileInf;
using KxTest::identify;
using KxTest::MemoryView;

const KxTest::GeneratedFixture& jpegFixtures() { return KxTest::fileinfFixture("make_jpegs.sh"); }

// FSize and FType are copied out of the parser, so they stay readable once the parser and its view
// are gone. They hold whatever the run left behind, even after a failure.
struct ParserRun
{
    EParseResult FResult;
    uint64_t FSize;
    EFileType FType;
};

ParserRun runParser(const std::vector<uint8_t>& bytes)
{
    MemoryView view(bytes, 1);
    // Starting at 0 with the largest 64-bit value as last argument leaves the view's own end as
    // the bound that a cut file runs into.
    JPEGParser parser(&view, 0, ~uint64_t(0));
    const EParseResult result = parser.run(ParseDetails | ParseFileType | ParseFileSize);
    return {result, parser.FFileSize, parser.FFileType};
}

/// The position of the first segment with the code, walking segments from the SOI (so that
/// markers inside an Exif thumbnail do not count); 0 when the walk reaches SOS first.
size_t segmentAt(const std::vector<uint8_t>& bytes, uint8_t code)
{
    // Position 2 is the first one behind the SOI, so a returned 0 can never be a real segment.
    // Four readable bytes, marker and length, are needed before a segment is looked at.
    size_t at = 2;
    while (at + 4 <= bytes.size() && bytes[at] == 0xFF)
    {
        // Compared before the SOS stop below, so asking for 0xDA returns the scan header itself.
        if (bytes[at + 1] == code)
            return at;
        if (bytes[at + 1] == 0xDA)
            break;
        // The length field counts its own two bytes but not the marker: a segment at 2 with length
        // 16 is followed by one at 2 + 2 + 16 = 20.
        at += 2 + Utils::fromBigEndian16(&bytes[at + 2]);
    }
    return 0;
}

// FType is what identify() must report. The truncation test goes through the same table but uses
// only the names.
const struct
{
    const char* FName;
    EFileType FType;
} GeneratedJpegs[] = {
    {"baseline.jpg", ftJFIFJPEG}, {"progressive.jpg", ftJFIFJPEG}, {"restart.jpg", ftJFIFJPEG},
    {"grey.jpg", ftJFIFJPEG},     {"yuv444.jpg", ftJFIFJPEG},      {"magick.jpg", ftJFIFJPEG},
    {"exif.jpg", ftExifJPEG},     {"generic.jpg", ftGenericJPEG},  {"mpo.jpg", ftMPO},
    {"mpo1.jpg", ftJFIFJPEG},
};

TEST(JPEGFiles, SizeAndTypeOfGeneratedFiles)
{
    KX_REQUIRE_FIXTURE(jpegFixtures());
    const std::filesystem::path folder = jpegFixtures().FFolder;
    for (const auto& file : GeneratedJpegs)
    {
        SCOPED_TRACE(file.FName);
        const std::filesystem::path path = folder / file.FName;
        const std::vector<uint8_t> bytes = KxTest::readFile(path);
        const ParserRun run = runParser(bytes);
        EXPECT_EQ(run.FResult, ParseComplete);
        // The walk has to reach the very end, so for mpo.jpg the size covers both pictures.
        EXPECT_EQ(run.FSize, bytes.size());

        const auto information = identify(path);
        EXPECT_EQ(information->getFileType(), file.FType);
        EXPECT_EQ(information->getEstimatedFileSize(), bytes.size());
        EXPECT_EQ(information->getFileSize(), bytes.size());
        EXPECT_EQ(information->getByteOrder(), MSB);
        EXPECT_EQ(information->getWidth(), 160u);
        EXPECT_EQ(information->getHeight(), 120u);
        // Eight bits for each colour component: one in the grey file, three in the others, 3 * 8 =
        // 24.
        EXPECT_EQ(information->getBitsPerPixel(), std::string(file.FName) == "grey.jpg" ? 8u : 24u);
    }
}

TEST(JPEGFiles, TruncatedCopies)
{
    KX_REQUIRE_FIXTURE(jpegFixtures());
    const std::filesystem::path folder = jpegFixtures().FFolder;
    for (const auto& file : GeneratedJpegs)
    {
        SCOPED_TRACE(file.FName);
        const std::vector<uint8_t> bytes = KxTest::readFile(folder / file.FName);
        // A progressive file has no SOF0, so the search falls back to SOF2. With neither, the
        // assertion below ends the test before a cut is worked out from position 0.
        size_t frame = segmentAt(bytes, 0xC0);
        if (!frame)
            frame = segmentAt(bytes, 0xC2);
        const size_t scan = segmentAt(bytes, 0xDA);
        ASSERT_NE(frame, 0u);
        ASSERT_NE(scan, 0u);
        // The entropy-coded bytes begin behind marker and header: a one-component header has
        // length 8, which puts them at scan + 10.
        const size_t scanData = scan + 2 + Utils::fromBigEndian16(&bytes[scan + 2]);
        // An MPO keeps its first picture when the second one (progressive.jpg) is cut.
        const uint64_t complete = std::string(file.FName) == "mpo.jpg"
                                      ? bytes.size() - std::filesystem::file_size(folder / "progressive.jpg")
                                      : 0;
        struct Cut
        {
            const char* FWhere;
            size_t FLength;
            EParseResult FResult;
        };
        // frame + 6 keeps marker, length, precision and one byte of the height; scan + 3 keeps
        // half of the length field. Stopping before the EOI leaves the picture unfinished, whereas
        // a lone final 0xFF has to fail.
        const Cut cuts[] = {
            {"inside the frame header", frame + 6, ParseFailed},
            {"inside the scan header's length", scan + 3, ParseFailed},
            {"inside the scan data", scanData + 16, ParseIncomplete},
            {"before the last EOI", bytes.size() - 2, ParseIncomplete},
            {"between the last EOI's bytes", bytes.size() - 1, ParseFailed},
        };
        for (const Cut& cut : cuts)
        {
            SCOPED_TRACE(cut.FWhere);
            const ParserRun run = runParser(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut.FLength));
            EXPECT_EQ(run.FResult, cut.FResult);
            if (cut.FResult == ParseIncomplete)
            {
                // The cut at scanData + 16 falls in the first picture, so nothing is complete and
                // the size is 0. Only the cut before the last EOI is longer; there an MPO still
                // reports its first picture and a single picture reports 0.
                EXPECT_EQ(run.FSize, cut.FLength > scanData + 16 ? complete : 0u);
            }
        }
    }
}

TEST(JPEGFiles, ExifAttributesMatchExifTool)
{
    KX_REQUIRE_TOOL("exiftool");
    KX_REQUIRE_FIXTURE(jpegFixtures());
    std::vector<std::filesystem::path> files = {jpegFixtures().FFolder / "exif.jpg",
                                                jpegFixtures().FFolder / "mpo.jpg"};
    const std::filesystem::path shared = KxTest::sharedFixtures() / "jpeg";
    // The shared files are optional: without the folder the test still covers the two generated
    // ones.
    if (!KxTest::sharedFixtures().empty() && std::filesystem::is_directory(shared))
        for (const auto& entry : std::filesystem::directory_iterator(shared))
            if (entry.path().extension() == ".jpg")
                files.push_back(entry.path());
    for (const std::filesystem::path& path : files)
    {
        SCOPED_TRACE(path.filename().string());
        const auto information = identify(path);
        // A .jpg added to the shared folder must be identified as Exif or MPO, and its estimated
        // size must match its whole length.
        EXPECT_TRUE(information->getFileType() == ftExifJPEG || information->getFileType() == ftMPO);
        EXPECT_EQ(information->getEstimatedFileSize(), std::filesystem::file_size(path));
        KxTest::expectMatchesExifTool(*information, path);
    }
}

}  // namespace
