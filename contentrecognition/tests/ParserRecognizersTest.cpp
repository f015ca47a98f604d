// The recognizers over format parsers: which TIFF-based files each TIFF variant keeps, data
// that ends at or inside the candidate, and how far a lone program-stream head before wiped
// space is read.

#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentRecognition/ContentTypeRegister.h"
#include "ContentRecognizers/ContentRecognizerMPEG.h"
#include "ContentRecognizers/ContentRecognizerMPEG3.h"
#include "ContentRecognizers/ContentRecognizerOlympusORF.h"
#include "ContentRecognizers/ContentRecognizerOverParser.h"
#include "ContentRecognizers/ContentRecognizerPanasonicRAW.h"
#include "ContentRecognizers/ContentRecognizerTaggedImageFileFormat.h"
#include "FileInf/EFileType.h"
#include "FileInf/TiffAnalyzer.h"
#include "FileInf/TiffParser.h"
#include "KxTest/TestEnv.h"

#include "RecognizerRun.h"
#include "TestView.h"
#include "ZeroTailView.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace
{

using namespace ContentRecognition;
using KxCarveTest::Outcome;
using KxCarveTest::TestView;
using KxCarveTest::analyse;
using KxCarveTest::readFile;

std::filesystem::path fixtures(const std::string& script)
{
    std::string why;
    const auto folder = KxCarveTest::fileinfFixtures(script, why);
    EXPECT_FALSE(folder.empty()) << why;  // the tools are listed in tools/install-deps
    return folder;
}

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
    const auto mp3 = readFile(fixtures("make_audio.sh") / "v1only.mp3");
    ASSERT_GT(mp3.size(), 1000u);
    const std::vector<uint8_t> cut(mp3.begin(), mp3.end() - 60);
    TestView view(cut, 1, uint32_t(cut.size()));
    EXPECT_EQ(analyse<ContentRecognizerMPEG3>(view), (Outcome{FileInf::ftMP3, mp3.size() - 128}));
}

TEST(ParserRecognizers, AProgramStreamBeforeWipedSpaceIsReadNoFurtherThanItsEndAndAMebibyte)
{
    const auto mpg = readFile(fixtures("make_media.sh") / "system.mpg");
    ASSERT_FALSE(mpg.empty());
    KxCarveTest::ZeroTailView view(mpg, uint64_t(256) << 20);
    EXPECT_EQ(analyse<ContentRecognizerMPEG>(view),
              (Outcome{FileInf::ftMPEG1, mpg.size()}));
    EXPECT_LE(view.furthestRead(), mpg.size() + (1 << 20));
}

}  // namespace
