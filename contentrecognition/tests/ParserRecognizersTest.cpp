// The recognizers over format parsers: which TIFF-based files each TIFF variant keeps, data
// that ends at or inside the candidate, which ids the archive and document rows report, and
// how far a lone program-stream head before wiped space is read.

#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentRecognition/ContentTypeRegister.h"
#include "ContentRecognizers/ContentRecognizerAutocadDrawing.h"
#include "ContentRecognizers/ContentRecognizerMPEG.h"
#include "ContentRecognizers/ContentRecognizerMPEG3.h"
#include "ContentRecognizers/ContentRecognizerOlympusORF.h"
#include "ContentRecognizers/ContentRecognizerOverParser.h"
#include "ContentRecognizers/ContentRecognizerPDF.h"
#include "ContentRecognizers/ContentRecognizerPaintShopPro.h"
#include "ContentRecognizers/ContentRecognizerPanasonicRAW.h"
#include "ContentRecognizers/ContentRecognizerTaggedImageFileFormat.h"
#include "ContentRecognizers/ContentRecognizerWindowsMetaFile.h"
#include "ContentRecognizers/ContentRecognizerZIP.h"
#include "FileInf/EFileType.h"
#include "FileInf/TiffAnalyzer.h"
#include "FileInf/TiffParser.h"
#include "KxTest/FileInfFixtures.h"
#include "KxTest/TestEnv.h"

#include "RecognizerRun.h"
#include "TestView.h"
#include "ZeroTailView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>

// Named, not anonymous: unity builds join the test files, and others have helpers of the
// same names.
namespace KxParserRecognizersTest
{

using namespace ContentRecognition;
using KxCarveTest::Outcome;
using KxCarveTest::TestView;
using KxCarveTest::analyse;
using KxCarveTest::readFile;

std::filesystem::path fixtures(const std::string& script) { return KxTest::fileinfFixture(script).FFolder; }

TEST(ParserRecognizers, TiffVariantsTakeTheirOwnTypes)
{
    const auto raw = KxTest::sharedFixtures() / "raw" / "Panasonic.rw2";
    if (!std::filesystem::exists(raw))
        GTEST_SKIP() << "no public sample files";
    std::vector<uint8_t> bytes = readFile(raw);
    const uint64_t size = bytes.size();
    bytes.resize(size + 65536, 0);
    TestView view(bytes);

    // A header-only raw: its size is what the TIFF classifier computes from the image data
    // the header points to.
    FileInf::TiffParser parser(&view, 0);
    ASSERT_NE(parser.parse(), FileInf::ParseFailed);
    const FileInf::TiffAnalyzer classifier(&parser);
    ASSERT_TRUE(classifier.FSizeFound);
    ASSERT_GT(classifier.FFileSize, size);
    const Outcome rw2{FileInf::ftRW2, classifier.FFileSize};
    EXPECT_EQ(analyse<ContentRecognizerOlympusORF>(view), std::nullopt);
    EXPECT_EQ(analyse<ContentRecognizerPanasonicRAW>(view), rw2);
    EXPECT_EQ(analyse<ContentRecognizerTaggedImageFileFormat>(view), rw2);
}

TEST(ParserRecognizers, DataEndingAtTheCandidateGivesNothing)
{
    // Every recognizer of a parser, over a view that holds only its signature: the parser's
    // reads fail inside it, and no exception leaves the analysis.
    const ContentTypeRegister& types = ContentTypeRegister::getInstance();
    int checked = 0;
    for (uint32_t i = 0; i < types.registrationCount(); ++i) {
        const ContentTypeRegistration& entry = types.registration(i);
        if (!ContentRecognizerOverParser::hasParser(entry.FDefinition) &&
            entry.FClassName != "ContentRecognizerQuickTime")
            continue;
        SCOPED_TRACE(entry.FClassName);
        const HeaderSignature& signature = entry.FDefinition->HeaderSignatures[0];
        std::vector<uint8_t> bytes(signature.Offset + signature.Length, 0);
        std::copy_n(signature.Data, signature.Length, bytes.begin() + signature.Offset);
        TestView view(bytes, 1, uint32_t(bytes.size()));
        const auto recognizer = entry.FFactory(&view);
        EXPECT_NO_THROW(recognizer->analyzeOnce());
        // A format whose header alone is a file (an AMR stream of no frames) may find it.
        for (const AnalyzeResult& result : recognizer->results())
            EXPECT_LE(result.FExtentSet.sum(), bytes.size());
        ++checked;
    }
    EXPECT_GE(checked, 20);
}

TEST(ParserRecognizers, AnMp3WhoseTagIsCutShortIsFoundAsFarAsItReaches)
{
    // The data ends inside the closing ID3v1 tag: the parse is incomplete, and the file ends
    // where the tag begins.
    KX_REQUIRE_FIXTURE(KxTest::fileinfFixture("make_audio.sh"));
    const auto mp3 = readFile(fixtures("make_audio.sh") / "v1only.mp3");
    ASSERT_GT(mp3.size(), 1000u);
    const std::vector<uint8_t> cut(mp3.begin(), mp3.end() - 60);
    TestView view(cut, 1, uint32_t(cut.size()));
    EXPECT_EQ(analyse<ContentRecognizerMPEG3>(view), (Outcome{FileInf::ftMP3, mp3.size() - 128}));
}

/// Little-endian bytes for the byte-built files below.
struct Bytes : std::vector<uint8_t>
{
    Bytes& le16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
    Bytes& le32(uint32_t v) { return le16(uint16_t(v)).le16(uint16_t(v >> 16)); }
    Bytes& u8(uint8_t v) { push_back(v); return *this; }
    Bytes& text(std::string_view t) { insert(end(), t.begin(), t.end()); return *this; }
    Bytes& fill(size_t n, uint8_t v = 0) { insert(end(), n, v); return *this; }
    Bytes& bytes(const std::vector<uint8_t>& b) { insert(end(), b.begin(), b.end()); return *this; }
};

/// An AC1015 drawing of no sections whose preview image ends the file; with a damaged end
/// sentinel the parse is incomplete.
std::vector<uint8_t> previewOnlyDrawing(bool endSentinel)
{
    const std::vector<uint8_t> begin = {0x1F, 0x25, 0x6D, 0x07, 0xD4, 0x36, 0x28, 0x28,
                                        0x9D, 0x57, 0xCA, 0x3F, 0x9D, 0x44, 0x10, 0x2B};
    std::vector<uint8_t> end = {0xE0, 0xDA, 0x92, 0xF8, 0x2B, 0xC9, 0xD7, 0xD7,
                                0x62, 0xA8, 0x35, 0xC0, 0x62, 0xBB, 0xEF, 0xD4};
    if (!endSentinel)
        end[5] ^= 0xFF;
    return Bytes().text("AC1015").fill(7).le32(0x40).fill(4).le32(0).fill(0x40 - 0x19).bytes(begin)
        .le32(300).fill(300, 0x66).bytes(end);
}

TEST(ParserRecognizers, ArchiveAndDocumentRows)
{
    using namespace FileInf;
    // A ZIP archive whose central directory was overwritten: the parse is incomplete, and the
    // entries are found as far as they reach.
    KX_REQUIRE_FIXTURE(KxTest::fileinfFixture("make_archives.sh"));
    const auto folder = fixtures("make_archives.sh");
    std::vector<uint8_t> wiped = readFile(folder / "zip-folders.zip");
    const uint8_t central[] = {'P', 'K', 1, 2};
    const auto directory = std::search(wiped.begin(), wiped.end(), std::begin(central), std::end(central));
    ASSERT_NE(directory, wiped.end());
    const uint64_t entries = directory - wiped.begin();
    std::fill(directory, wiped.end(), 0);

    const std::vector<uint8_t> emf = Bytes().le32(1).le32(88).le32(0).le32(0).le32(99).le32(49)
        .fill(16).le32(0x464D4520).le32(0x10000).le32(400).fill(88 - 52).fill(400 - 88, 1);
    const std::vector<uint8_t> wmf = Bytes().le32(0x9AC6CDD7).fill(2).le16(0).le16(0).le16(2880)
        .le16(1440).le16(1440).fill(6).le16(1).le16(9).le16(0x300).le32(100).fill(8).fill(200 - 18);
    const std::vector<uint8_t> psp = Bytes().text("Paint Shop Pro Image File\n\x1A").fill(5).le16(5)
        .le16(0).text("~BK").u8(0).le16(0).le32(46).le32(46).le32(64).le32(48).fill(46 - 12);
    const std::vector<uint8_t> docx = readFile(folder / "pandoc.docx");
    const std::vector<uint8_t> pdf = readFile(folder / "img2pdf.pdf");
    // A Type 1 font shares the PostScript signature; the document after it is not its end.
    const std::vector<uint8_t> fontBeforePdf =
        Bytes().text("%!PS-AdobeFont-1.0: Plain 001.000\n").fill(3000, ' ').text("cleartomark\n").bytes(pdf);

    using Analyse = std::optional<Outcome> (*)(Utils::DataView&);
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        Analyse analyse;
        std::optional<Outcome> expected;
    };
    const Case cases[] = {
        {"ZIP, directory wiped", wiped, &analyse<ContentRecognizerZIP>, Outcome{ftZIP, entries}},
        {"ZIP-based document", docx, &analyse<ContentRecognizerZIP>, Outcome{ftZIP, docx.size()}},
        {"drawing", previewOnlyDrawing(true), &analyse<ContentRecognizerAutocadDrawing>,
         Outcome{ftDWG, previewOnlyDrawing(true).size()}},
        {"drawing, preview end damaged", previewOnlyDrawing(false),
         &analyse<ContentRecognizerAutocadDrawing>, std::nullopt},
        {"enhanced metafile", emf, &analyse<ContentRecognizerWindowsMetaFile>, Outcome{ftWMF, 400}},
        {"placeable metafile", wmf, &analyse<ContentRecognizerWindowsMetaFile>, Outcome{ftWMF, 222}},
        {"Paint Shop Pro", psp, &analyse<ContentRecognizerPaintShopPro>, Outcome{ftPSP, psp.size()}},
        {"PDF", pdf, &analyse<ContentRecognizerPDF>, Outcome{ftPDF, pdf.size()}},
        {"font before a PDF", fontBeforePdf, &analyse<ContentRecognizerPDF>, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> device = c.bytes;
        device.resize(device.size() + 4096, 0);
        TestView view(device);
        EXPECT_EQ(c.analyse(view), c.expected);
    }
}

TEST(ParserRecognizers, AProgramStreamBeforeWipedSpaceIsReadNoFurtherThanItsEndAndAMebibyte)
{
    KX_REQUIRE_FIXTURE(KxTest::fileinfFixture("make_media.sh"));
    const auto mpg = readFile(fixtures("make_media.sh") / "system.mpg");
    ASSERT_FALSE(mpg.empty());
    KxCarveTest::ZeroTailView view(mpg, uint64_t(256) << 20);
    EXPECT_EQ(analyse<ContentRecognizerMPEG>(view),
              (Outcome{FileInf::ftMPEG1, mpg.size()}));
    EXPECT_LE(view.furthestRead(), mpg.size() + (1 << 20));
}

}  // namespace KxParserRecognizersTest
