// The carver-only parsers on data built byte by byte: ADTS (AAC), AC-3, Ogg, PE executables
// and ar archives.

#include "FileInf/AACParser.h"
#include "FileInf/AC3Parser.h"
#include "FileInf/OGGParser.h"
#include "FileInf/PortableExecutableParser.h"
#include "FileInf/UnixArchiveParser.h"

#include "AudioBytes.h"
#include "KxTest/TestEnv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

// A named namespace: the test sources are compiled in batches.
namespace StreamParsersTests
{

using namespace FileInf;
using namespace KxTest;
using KxTest::operator+;  // not the one of another test source in the same batch
using KxTest::operator+=;

TEST(AACParser, FrameWalk)
{
    const Bytes frame = adtsFrame(300);
    EXPECT_EQ(Parsed<AACParser>(repeat(frame, 99) + Bytes(400, 0), ParseFileSize).FResult, ParseFailed);
    const Parsed<AACParser> hundred(repeat(frame, 100) + Bytes(400, 0), ParseFileSize);
    EXPECT_EQ(hundred.FResult, ParseComplete);
    EXPECT_EQ(hundred->FFileType, ftAAC);
    EXPECT_EQ(hundred->FFileSize, 30000u);
    EXPECT_EQ(hundred->title(), "");  // no tag: the shared empty text
    EXPECT_EQ(&hundred->title(), &hundred->album());

    // The sampling frequency may not change; a stray byte is crossed, four end the walk.
    const Parsed<AACParser> changed(repeat(frame, 100) + repeat(adtsFrame(300, 3), 50), ParseFileSize);
    EXPECT_EQ(changed->FFileSize, 30000u);
    EXPECT_EQ(Parsed<AACParser>(repeat(frame, 60) + Bytes{0x11} + repeat(frame, 60), ParseFileSize)->FFileSize,
              120u * 300 + 1);
    EXPECT_EQ(Parsed<AACParser>(repeat(frame, 60) + Bytes(4, 0x11) + repeat(frame, 60), ParseFileSize).FResult,
              ParseFailed);
}

// Frames shorter than their 7-byte header are no frames: with lengths 1 and 2 the backward
// re-synchronisation would return to the frame before, for ever.
TEST(AACParser, FramesShorterThanTheirHeader)
{
    for (const uint32_t length : {0u, 1u, 2u, 6u})
    {
        Bytes data;
        for (int i = 0; i < 20000; ++i)
            data += adtsFrame(length);
        EXPECT_EQ(Parsed<AACParser>(data, ParseFileSize).FResult, ParseFailed) << length;
    }
}

TEST(AACParser, Tags)
{
    const Bytes audio = repeat(adtsFrame(300), 100);
    const Bytes lead = id3Tag(4, 0, id3Frame("TIT2", id3Text(3, text("Lead"))) + id3Frame("TRCK", id3Text(3, text("4"))));
    const Bytes trailer = id3v1("End", "", 255);

    const Parsed<AACParser> sized(lead + audio + trailer, kAll);
    EXPECT_EQ(sized.FResult, ParseComplete);
    EXPECT_EQ(sized->FFileSize, lead.size() + audio.size() + 128);
    EXPECT_EQ(sized->title(), "End");  // the tag read last

    const Parsed<AACParser> unsized(lead + audio + trailer, ParseDetails);
    EXPECT_EQ(unsized->FFileSize, lead.size() + audio.size());

    const Parsed<AACParser> leadOnly(lead + audio + Bytes(300, 0), kAll);
    EXPECT_EQ(leadOnly->title(), "Lead");
    EXPECT_EQ(leadOnly->track(), 4);
}

TEST(AC3Parser, FrameSizes)
{
    struct Case
    {
        uint32_t FRateCode;
        uint32_t FSizeCode;
        uint32_t FBytes;
    };
    const Case cases[] = {
        {0, 8, 256}, {1, 9, 280}, {1, 8, 278}, {2, 8, 384}, {0, 0, 128}, {0, 37, 2560}, {1, 37, 2788}, {3, 8, 0}, {0, 38, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AC3Parser::frameSize(c.FRateCode, c.FSizeCode), c.FBytes) << c.FRateCode << "/" << c.FSizeCode;
}

TEST(AC3Parser, FrameWalk)
{
    const Bytes frame = ac3Frame(0, 8, 256);
    EXPECT_EQ(Parsed<AC3Parser>(repeat(frame, 99) + Bytes(100, 0), ParseFileSize).FResult, ParseFailed);
    const Parsed<AC3Parser> hundred(repeat(frame, 100) + Bytes(100, 0), ParseFileSize);
    EXPECT_EQ(hundred.FResult, ParseComplete);
    EXPECT_EQ(hundred->FFileType, ftAC3);
    EXPECT_EQ(hundred->FFileSize, 25600u);

    // The data ends at a frame boundary, or a few bytes after it: the stream ends there. A
    // last frame cut short fails it.
    EXPECT_EQ(Parsed<AC3Parser>(repeat(frame, 100), ParseFileSize)->FFileSize, 25600u);
    EXPECT_EQ(Parsed<AC3Parser>(repeat(frame, 100) + Bytes{0x0B, 0x77}, ParseFileSize)->FFileSize, 25600u);
    EXPECT_EQ(Parsed<AC3Parser>(repeat(frame, 100) + Bytes(frame.begin(), frame.begin() + 100), ParseFileSize).FResult,
              ParseFailed);

    // E-AC-3 (bit-stream identification 16) is not AC-3.
    Bytes enhanced = frame;
    enhanced[5] = 16 << 3;
    EXPECT_EQ(Parsed<AC3Parser>(repeat(enhanced, 120), ParseFileSize).FResult, ParseFailed);
}

TEST(OGGParser, PageWalk)
{
    struct Case
    {
        const char* FWhat;
        Bytes FData;
        EParseResult FResult;
        uint64_t FSize;
        uint32_t FStreams;
    };
    const Bytes first = oggPage(2, 1, 30);
    const Bytes middle = oggPage(0, 1, 200);
    const Bytes last = oggPage(4, 1, 10);
    const Case cases[] = {
        {"first page also the last", oggPage(6, 1, 30) + middle, ParseFailed, 0, 0},
        {"first page continued", oggPage(0, 1, 30) + middle, ParseFailed, 0, 0},
        {"last page ends it", first + middle + last + oggPage(0, 1, 50), ParseComplete, 58 + 228 + 38, 1},
        {"data ends after a page", first + middle + middle, ParseComplete, 58 + 2 * 228, 1},
        {"foreign bytes after a page", first + middle + Bytes(40, 0x33), ParseComplete, 58 + 228, 1},
        {"page cut short", first + Bytes(middle.begin(), middle.end() - 1), ParseFailed, 0, 0},
        // Two streams: the walk goes on past the first one's last page to the second one's.
        {"two streams", first + oggPage(2, 2, 30) + middle + oggPage(0, 2, 100) + last + oggPage(0, 2, 100) +
                            oggPage(4, 2, 10) + oggPage(2, 3, 30),
         ParseComplete, 2 * 58 + 228 + 128 + 38 + 128 + 38, 2},
    };
    for (const Case& c : cases)
    {
        const Parsed<OGGParser> ogg(c.FData, ParseFileSize);
        EXPECT_EQ(ogg.FResult, c.FResult) << c.FWhat;
        if (c.FResult == ParseFailed)
            continue;
        EXPECT_EQ(ogg->FFileType, ftOGG) << c.FWhat;
        EXPECT_EQ(ogg->FFileSize, c.FSize) << c.FWhat;
        EXPECT_EQ(ogg->FStreamCount, c.FStreams) << c.FWhat;
    }
}

TEST(PortableExecutableParser, TypesAndSizes)
{
    struct Case
    {
        const char* FWhat;
        Bytes FData;
        EParseResult FResult;
        EFileType FType;
        uint64_t FSize;
    };
    Bytes headersOnly = peImage(0x0102, {{0x200, 0x200}}, 0);
    headersOnly.pop_back();
    const Case cases[] = {
        // The overlay after the last section is not counted.
        {"program with an overlay", peImage(0x0102, {{0x200, 0x200}, {0x400, 0x200}}, 0x900), ParseComplete, ftEXE, 0x600},
        {"library", peImage(0x2102, {{0x400, 0x100}, {0x200, 0x200}}, 0x600), ParseComplete, ftDLL, 0x500},
        {"section without raw data", peImage(0x0102, {{0, 0x5000}, {0x200, 0x10}}, 0x400), ParseComplete, ftEXE, 0x210},
        {"object file", peImage(0x0100, {{0x200, 0x200}}, 0x400), ParseFailed, ftEXE, 0},
        {"section table cut short", headersOnly, ParseFailed, ftEXE, 0},
    };
    for (const Case& c : cases)
    {
        const Parsed<PortableExecutableParser> pe(c.FData, kAll);
        EXPECT_EQ(pe.FResult, c.FResult) << c.FWhat;
        if (c.FResult == ParseFailed)
            continue;
        EXPECT_EQ(pe->FFileType, c.FType) << c.FWhat;
        EXPECT_EQ(pe->FFileSize, c.FSize) << c.FWhat;
    }
    // A raw-data end beyond 4 GiB is not wrapped.
    const Parsed<PortableExecutableParser> large(peImage(0x0102, {{0xFFFFF000, 0x2000}}, 0x400), kAll);
    EXPECT_EQ(large->FFileSize, 0x100001000u);
    // No PE signature where the DOS header points.
    Bytes noSignature = peImage(0x0102, {{0x200, 0x200}}, 0x400);
    noSignature[0x81] = 'X';
    EXPECT_EQ(Parsed<PortableExecutableParser>(noSignature, kAll).FResult, ParseFailed);
}

// Section ends as objdump lists them: the size is the end of the section that ends last.
TEST(PortableExecutableParser, AgreesWithObjdump)
{
    KX_REQUIRE_TOOL("objdump");
    const Bytes image = peImage(0x0102, {{0x200, 0x400}, {0x600, 0x200}, {0x800, 0x1E0}}, 0xC00);
    const auto file = KxTest::workDir() / "sections.exe";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    const KxTest::CommandResult sections = KxTest::runCommand("objdump -h " + KxTest::shellQuote(file.string()));
    ASSERT_EQ(sections.FExitCode, 0) << sections.FOutput;
    // Rows: "Idx Name Size VMA LMA File off Algn".
    uint64_t end = 0;
    std::istringstream lines(sections.FOutput);
    for (std::string line; std::getline(lines, line);)
    {
        std::istringstream row(line);
        std::string index, name, size, vma, lma, offset;
        if (row >> index >> name >> size >> vma >> lma >> offset && std::isdigit(static_cast<unsigned char>(index[0])))
            end = std::max<uint64_t>(end, std::stoull(offset, nullptr, 16) + std::stoull(size, nullptr, 16));
    }
    EXPECT_EQ(Parsed<PortableExecutableParser>(image, kAll)->FFileSize, end);
}

TEST(UnixArchiveParser, MemberWalk)
{
    const Bytes header = text("!<arch>\n");
    // A Debian package: "debian-binary" of size 4, a member of odd size 1001 with its pad
    // byte, a third member, then foreign bytes.
    const Bytes package = header + arMember("debian-binary", "4", 4) + arMember("control.tar.gz", "1001", 1001) +
                          arMember("data.tar.gz", "20", 20);
    struct Case
    {
        const char* FWhat;
        Bytes FData;
        EParseResult FResult;
        EFileType FType;
        uint64_t FSize;
    };
    const Case cases[] = {
        {"Debian package", package + Bytes(80, 0x20), ParseComplete, ftDEB, package.size()},
        {"ends with the data", package, ParseComplete, ftDEB, package.size()},
        {"plain archive", header + arMember("a.o", "7", 7), ParseComplete, ftAR, 8 + 60 + 8},
        {"empty fields, signed size", header + arMember("b", "+2", 2, ""), ParseComplete, ftAR, 8 + 62},
        {"first header without its end", header + arMember("a.o", "7", 7, "100644", "``"), ParseFailed, ftAR, 0},
        {"malformed mode", header + arMember("a.o", "7", 7, "100649"), ParseFailed, ftAR, 0},
        {"negative size", header + arMember("a.o", "-7", 7), ParseFailed, ftAR, 0},
        {"second member malformed", header + arMember("a.o", "7", 7) + arMember("b.o", "x", 0), ParseComplete, ftAR, 76},
        {"last member cut short", header + arMember("a.o", "70", 20), ParseFailed, ftAR, 0},
        {"no archive", text("!<arch>x") + arMember("a.o", "7", 7), ParseFailed, ftAR, 0},
    };
    for (const Case& c : cases)
    {
        const Parsed<UnixArchiveParser> ar(c.FData, ParseFileType | ParseFileSize);
        EXPECT_EQ(ar.FResult, c.FResult) << c.FWhat;
        if (c.FResult == ParseFailed)
            continue;
        EXPECT_EQ(ar->FFileType, c.FType) << c.FWhat;
        EXPECT_EQ(ar->FFileSize, c.FSize) << c.FWhat;
    }
    // A size beyond 2^31 - 1 counts as 2^31 - 1.
    const Parsed<UnixArchiveParser> huge(header + arMember("a", "9999999999", 0) + Bytes(64, 0), ParseFileSize, 512);
    EXPECT_EQ(huge.FResult, ParseFailed);
}

}  // namespace StreamParsersTests
