// Camera-raw recognizers with rules of their own on hand-made containers and the public RAF
// sample.

#include "ContentRecognizers/ContentRecognizerCanonCRW.h"
#include "ContentRecognizers/ContentRecognizerFoveonX3F.h"
#include "ContentRecognizers/ContentRecognizerFujifilmRAF.h"
#include "ContentRecognizers/ContentRecognizerKodakCommonInfoRAW.h"
#include "ContentRecognizers/ContentRecognizerKodakDC2.h"
#include "ContentRecognizers/ContentRecognizerMinoltaMRW.h"
#include "ContentRecognizers/ContentRecognizerNikonNDF.h"
#include "ContentRecognizers/ContentRecognizerPhaseOneRawTIF.h"
#include "ContentRecognizers/ContentRecognizerSinarIA.h"

#include "KxTest/TestEnv.h"
#include "OwnRulesTesting.h"
#include "../../fileinf/tests/RawContainerBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{

using namespace ContentRecognition;
using namespace KxOwnRules;

// ---------------------------------------------------------------- Canon CRW

/// A CRW whose heap holds filler, the camera name ("Canon" at 26 + fillerBefore), more filler
/// and a root directory with the image and preview records.
std::vector<uint8_t> crw(size_t fillerBefore, size_t fillerBehind = 100)
{
    KxTest::CiffHeap root;
    root.data(0x0032, std::vector<uint8_t>(fillerBefore, 0x11));
    root.text(0x080A, std::string("Canon\0Canon EOS D30\0", 20));
    root.data(0x0033, std::vector<uint8_t>(fillerBehind, 0x22));
    root.entry(0x2005, 5000, 0).entry(0x2007, 3000, 0).entry(0x300A, 40, 0);
    return KxTest::crwFile(root);
}

/// A second directory end behind the file: a directory of two root records and its offset.
void appendDirectoryEnd(std::vector<uint8_t>& bytes, size_t gap)
{
    bytes.resize(bytes.size() + gap, 0x33);
    const auto count = uint32_t(bytes.size());
    Bytes end;
    end.le16(0, 2).le16(2, 0x2005).le16(12, 0x2008).le32(22, count - 26);
    bytes.insert(bytes.end(), end.FBytes.begin(), end.FBytes.end());
}

TEST(CanonCRWRecognizer, NameAndDirectoryEnds)
{
    const std::vector<uint8_t> plain = crw(1000);
    EXPECT_EQ(analyze<ContentRecognizerCanonCRW>(plain), found(12, plain.size()));
    // The name at exactly 1024 counts; at 1023, a later name does not help.
    EXPECT_EQ(analyze<ContentRecognizerCanonCRW>(crw(998)), found(12, crw(998).size()));
    std::vector<uint8_t> early = crw(997);
    std::memcpy(&early[1023 + 20 + 30], "Canon", 5);
    EXPECT_EQ(analyze<ContentRecognizerCanonCRW>(early), None);
    // The directory end must lie within 24576 bytes of the name.
    EXPECT_EQ(analyze<ContentRecognizerCanonCRW>(crw(1000, 24576)), None);
    EXPECT_EQ(analyze<ContentRecognizerCanonCRW>(crw(1000, 24000)), found(12, crw(1000, 24000).size()));

    // A second end within 24576 bytes of the first is the file's end.
    std::vector<uint8_t> twice = crw(1000);
    appendDirectoryEnd(twice, 5000);
    twice.resize(twice.size() + 30000, 0);
    EXPECT_EQ(analyze<ContentRecognizerCanonCRW>(twice), found(12, plain.size() + 5000 + 26));
    std::vector<uint8_t> tooFar = crw(1000);
    appendDirectoryEnd(tooFar, 24576);
    EXPECT_EQ(analyze<ContentRecognizerCanonCRW>(tooFar), found(12, plain.size()));
}

TEST(CanonCRWRecognizer, AHeapStartBehindThePositionFailsTheTest)
{
    // With the heap start at 2^31 the directory offset below wraps back onto the real
    // directory in 32-bit arithmetic.
    std::vector<uint8_t> bytes = crw(1000);
    const size_t end = bytes.size() - 4;
    const uint32_t directory = Utils::fromLittleEndian32(&bytes[end]);
    Utils::toLittleEndian32(0x80000000u, &bytes[2]);
    Utils::toLittleEndian32(directory + 26 + 0x80000000u, &bytes[end]);
    EXPECT_EQ(analyze<ContentRecognizerCanonCRW>(bytes), None);
}

TEST(CanonCRWRecognizer, BigEndianFiles)
{
    // The same layout in Motorola order.
    Bytes b;
    b.text(0, "MM").be32(2, 26).text(6, "HEAPCCDR").fill(26, 1100, 0x11).text(1100, "Canon");
    const size_t count = 1200;
    b.be16(count, 2).be16(count + 2, 0x2007).be16(count + 12, 0x300A).be32(count + 22, count - 26);
    EXPECT_EQ(analyze<ContentRecognizerCanonCRW>(b), found(12, count + 26));
}

// ---------------------------------------------------------------- Foveon X3F

/// "FOVb", filler, then for each offset a "SECd" directory of 40 bytes; with pointer, the last
/// four bytes hold the last directory's offset.
Bytes x3f(const std::vector<size_t>& directories, bool pointer)
{
    Bytes b;
    b.text(0, "FOVb").fill(4, 200, 0x01);
    for (size_t at : directories)
        b.text(at, "SECd").fill(at + 4, 40, 0x02);
    if (pointer)
        b.le32(directories.back() + 44, uint32_t(directories.back()));
    return b;
}

TEST(FoveonX3FRecognizer, DirectoryPointerAndFallback)
{
    EXPECT_EQ(analyze<ContentRecognizerFoveonX3F>(x3f({3000}, true)), found(11, 3048));
    // A "SECd" in the image data is passed over.
    EXPECT_EQ(analyze<ContentRecognizerFoveonX3F>(x3f({1000, 3000}, true)), found(11, 3048));
    // Without a pointer the file ends 4 bytes behind the last directory.
    EXPECT_EQ(analyze<ContentRecognizerFoveonX3F>(x3f({1000, 3000}, false)), found(11, 3004));
    Bytes none;
    none.text(0, "FOVb").fill(4, 4000, 0x01);
    EXPECT_EQ(analyze<ContentRecognizerFoveonX3F>(none), None);
}

TEST(FoveonX3FRecognizer, AtMost1024DirectoryHitsAreExamined)
{
    std::vector<size_t> hits;
    for (size_t i = 0; i < 1100; ++i)
        hits.push_back(1000 + 600 * i);
    EXPECT_EQ(analyze<ContentRecognizerFoveonX3F>(x3f(hits, true)), found(11, hits[1023] + 4));
}

// ---------------------------------------------------------------- Fujifilm RAF

TEST(FujifilmRAFRecognizer, HeaderLengths)
{
    Bytes b;
    b.text(0, "FUJIFILMCCD-RAW ").be32(100, 5000).be32(104, 300).be32(132, 70000);
    EXPECT_EQ(analyze<ContentRecognizerFujifilmRAF>(b), found(9, 5000 + 300 + 70000));
    for (size_t at : {108u, 133u}) {
        Bytes preview = b;
        preview.text(at, "\xFF\xD8\xFF");
        EXPECT_EQ(analyze<ContentRecognizerFujifilmRAF>(preview), found(9, 5300)) << at;
    }
    // A JPEG start that ends past byte 135 is not behind the header.
    b.text(134, "\xFF\xD8\xFF");
    EXPECT_EQ(analyze<ContentRecognizerFujifilmRAF>(b), found(9, 5300 + Utils::fromBigEndian32(&b.FBytes[132])));
}

TEST(FujifilmRAFRecognizer, PublicSample)
{
    const auto path = KxTest::sharedFixtures() / "raw" / "FujiFilm.raf";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << path << " is missing";
    const std::vector<uint8_t> bytes = readFile(path);
    EXPECT_EQ(analyze<ContentRecognizerFujifilmRAF>(bytes), found(9, bytes.size()));
}

// ---------------------------------------------------------------- fixed layouts

TEST(RawRecognizers, FixedLayouts)
{
    std::vector<uint8_t> kodak = KxTest::kodakFile(3000, 2000);
    Utils::toLittleEndian16(512, &kodak[84]);
    EXPECT_EQ(analyze<ContentRecognizerKodakCommonInfoRAW>(kodak), found(14, 512 + 3000 * 2000));
    Utils::toLittleEndian16(0xFFFF, &kodak[88]);
    Utils::toLittleEndian16(0xFFFF, &kodak[90]);
    EXPECT_EQ(analyze<ContentRecognizerKodakCommonInfoRAW>(kodak), found(14, 512 + 0xFFFFull * 0xFFFF));

    Bytes dc2;
    dc2.text(0, "\x01\x20\x01\x00\x00\x00").le32(6, 123456).u8(28, 0xFF).u8(29, 0xFF).resize(32);
    EXPECT_EQ(analyze<ContentRecognizerKodakDC2>(dc2), found(20, 123456));
    dc2.u8(29, 0xFE);
    EXPECT_EQ(analyze<ContentRecognizerKodakDC2>(dc2), None);

    Bytes mrw;
    mrw.text(0, std::string("\0MRM", 4)).be32(4, 1000).be16(24, 1000).be16(26, 1500).u8(32, 12);
    EXPECT_EQ(analyze<ContentRecognizerMinoltaMRW>(mrw), found(8, 12 * 1500 * 1000 / 8 + 1008));
    mrw.be16(24, 0xFFFF).be16(26, 0xFFFF).u8(32, 255).be32(4, 0xFFFFFFFF);
    EXPECT_EQ(analyze<ContentRecognizerMinoltaMRW>(mrw),
              found(8, (255ull * 0xFFFF * 0xFFFF + 7) / 8 + 0xFFFFFFFFull + 8));
}

TEST(RawRecognizers, NikonNDFEndsAtItsImageEnd)
{
    Bytes b;
    b.text(0, "NDF0").be16(4, 100).text(50, "\xFF\xD9").text(3000, "\xFF\xD9").resize(4000);
    EXPECT_EQ(analyze<ContentRecognizerNikonNDF>(b), found(13, 3002));
    Bytes none;
    none.text(0, "NDF0").be16(4, 100).text(50, "\xFF\xD9").resize(4000);
    EXPECT_EQ(analyze<ContentRecognizerNikonNDF>(none), None);
}

TEST(RawRecognizers, PhaseOneDirectory)
{
    auto file = [](bool little, uint32_t count) {
        return KxTest::phaseOneFile(little, {{0x100, 4, 1}}, "", count);
    };
    EXPECT_EQ(analyze<ContentRecognizerPhaseOneRawTIF>(file(true, 1)), found(19, 16 + 16 + 8));
    EXPECT_EQ(analyze<ContentRecognizerPhaseOneRawTIF>(file(false, 1)), found(19, 16 + 16 + 8));
    EXPECT_EQ(analyze<ContentRecognizerPhaseOneRawTIF>(file(true, 512)), found(19, 16 + 16 * 512 + 8));
    EXPECT_EQ(analyze<ContentRecognizerPhaseOneRawTIF>(file(false, 513)), None);
    // The marker must match the byte order.
    std::vector<uint8_t> mixed = file(true, 1);
    mixed[0] = 'M';
    EXPECT_EQ(analyze<ContentRecognizerPhaseOneRawTIF>(mixed), None);
    // A directory offset near 2^32 is read where it points, not wrapped.
    std::vector<uint8_t> far = file(true, 1);
    Utils::toLittleEndian32(0xFFFFFFF8, &far[8]);
    EXPECT_EQ(analyze<ContentRecognizerPhaseOneRawTIF>(far), OutOfBytes);
}

TEST(RawRecognizers, SinarIADirectory)
{
    auto file = [](uint32_t count, uint32_t lastOffset = 5000, uint32_t lastLength = 100) {
        Bytes b;
        b.text(0, "PWAD").le32(4, count).le32(8, 64);
        for (uint32_t k = 0; k < count; ++k)
            b.le32(64 + 16 * k, 1000 + k).le32(68 + 16 * k, 10).text(72 + 16 * k, "BLK0");
        b.le32(64, lastOffset).le32(68, lastLength);  // the first entry ends last
        return b.resize(64 + 16 * std::max(count, 1u));
    };
    EXPECT_EQ(analyze<ContentRecognizerSinarIA>(file(2)), found(18, 5100));
    EXPECT_EQ(analyze<ContentRecognizerSinarIA>(file(32)), found(18, 5100));
    EXPECT_EQ(analyze<ContentRecognizerSinarIA>(file(33)), None);
    EXPECT_EQ(analyze<ContentRecognizerSinarIA>(file(0)), None);
    EXPECT_EQ(analyze<ContentRecognizerSinarIA>(file(2, 0xFFFFFFF0, 0x100)),
              found(18, 0xFFFFFFF0ull + 0x100));
}

}  // namespace
