// The archive, compound-file and document parsers and handlers on files made by zip, python
// zipfile, pandoc, ssconvert, wixl, gcab, arj, ps2pdf, Ghostscript, img2pdf, ffmpeg and a RAR 4
// writer (fixtures/make_archives.sh), side by side with what zipinfo, arj, lsar, cabextract,
// olefile, exiftool and qpdf read from the same files (fixtures/archive_peers.py); every
// fixture cut at each 512-byte boundary.

#include "FileInf/ARJParser.h"
#include "FileInf/OLEStreamParser.h"
#include "FileInf/PDFParser.h"
#include "FileInf/RARParser.h"
#include "FileInf/SWFParser.h"
#include "FileInf/ZIPParser.h"

#include "Identify.h"
#include "KxTest/FileInfFixtures.h"
#include "KxTest/TestEnv.h"
#include "MemoryView.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// A named namespace: the test sources are compiled in batches.
namespace ArchiveFixturesTests
{

using namespace FileInf;

/// A parser's result and size over a device view of 512-byte blocks: the bytes, then foreign
/// data when foreign is not 0.
using ParserRun = std::function<std::pair<EParseResult, uint64_t>(std::vector<uint8_t>, size_t)>;

template <class P>
ParserRun runOf(EParseFlags mode)
{
    return [mode](std::vector<uint8_t> bytes, size_t foreign) {
        std::mt19937 random(11);
        for (size_t i = 0; i < foreign; ++i)
            bytes.push_back(static_cast<uint8_t>(random()));
        KxTest::MemoryView view(std::move(bytes), foreign ? 512 : 1);
        P parser(&view);
        const EParseResult result = parser.run(mode);
        return std::make_pair(result, parser.FFileSize);
    };
}

const ParserRun kZIP = runOf<ZIPParser>(ParseDetails | ParseFileType | ParseFileSize);
const ParserRun kARJ = runOf<ARJParser>(ParseDetails | ParseFileType | ParseFileSize);
const ParserRun kRAR = runOf<RARParser>(ParseDetails | ParseFileType | ParseFileSize);
const ParserRun kOLE = runOf<OLEStreamParser>(ParseDetails | ParseFileType | ParseFileSize);
const ParserRun kPDF = runOf<PDFParser>(ParseDetails | ParseFileType | ParseFileSize);
const ParserRun kSWF = runOf<SWFParser>(ParseDetails | ParseFileType | ParseFileSize);

struct Fixture
{
    const char* FName;
    EFileType FType;
    ParserRun FParser;  // none: the handler reads the file itself
    EParseResult FResult = ParseComplete;
    /// Bytes the writer puts behind the end the format defines.
    size_t FAfterEnd = 0;
};

const Fixture kFixtures[] = {
    {"zip-folders.zip", ftZIP, kZIP},
    {"zip-password.zip", ftZIP, kZIP},
    {"python.docx", ftDOCX, kZIP},  // its member is Word/Document.XML
    {"python.pptx", ftPPTX, kZIP},
    {"python.xlsx", ftXLSX, kZIP},
    {"python.jar", ftJAR, kZIP},
    {"python.ods", ftZIP, kZIP},  // content.xml with known sizes
    {"python-zip64.zip", ftZIP, kZIP},
    {"python-streamed.zip", ftZIP, kZIP},
    {"python-streamed-sizes.zip", ftZIP, kZIP},
    {"python-streamed-zip64.zip", ftZIP, kZIP},
    {"python-streamed.ods", ftSXC, kZIP},
    {"pandoc.docx", ftDOCX, kZIP},
    {"pandoc.pptx", ftPPTX, kZIP},
    {"pandoc.odt", ftZIP, kZIP},
    {"gnumeric.xlsx", ftXLSX, kZIP},
    {"gnumeric.ods", ftZIP, kZIP},
    {"arj-files.arj", ftARJ, kARJ, ParseIncomplete},  // no directory entry
    {"arj-folders.arj", ftARJ, kARJ},
    {"arj-password.arj", ftARJ, kARJ},
    {"script-folders.rar", ftRAR, kRAR},
    {"script-encrypted.rar", ftRAR, kRAR},
    {"script-large.rar", ftRAR, kRAR},
    {"gcab-stored.cab", ftCAB, {}},
    {"gcab-zip.cab", ftCAB, {}},
    {"gnumeric.xls", ftXLS, kOLE},
    {"wixl.msi", ftOLEStream, kOLE},
    {"ps2pdf.pdf", ftPDF, kPDF},
    {"img2pdf.pdf", ftPDF, kPDF},
    {"incremental.pdf", ftPDF, kPDF},
    {"ghostscript.eps", ftEPS, kPDF},
    {"ffmpeg.swf", ftSWF, kSWF},
    {"ffmpeg-cws.swf", ftSWF, kSWF},
    {"pandoc.rtf", ftRTF, {}, ParseComplete, 1},  // the line break behind the last brace
};

std::vector<uint8_t> readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ArchiveFixtures : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The peers that read the files beside the parsers.
        for (const char* tool : {"zipinfo", "cabextract", "arj", "lsar", "exiftool", "qpdf"})
            if (!KxTest::haveTool(tool))
            {
                FMissing = tool;
                return;
            }
        const KxTest::GeneratedFixture& made = KxTest::fileinfFixture("make_archives.sh");
        if (made.FFolder.empty())
            return;  // SetUp says why
        FFolder = made.FFolder;
        const auto fixtures = KxTest::testSourceDir() / "fixtures";
        const KxTest::CommandResult peers = KxTest::runCommand(
            "/usr/bin/python3 " + KxTest::shellQuote((fixtures / "archive_peers.py").string()) + " " +
            KxTest::shellQuote(FFolder.string()));
        std::istringstream lines(peers.FOutput);
        for (std::string line; std::getline(lines, line);)
        {
            std::istringstream words(line);
            std::string name;
            words >> name;
            for (std::string pair; words >> pair;)
                if (const auto equals = pair.find('='); equals != std::string::npos)
                    FPeers[name][pair.substr(0, equals)] = pair.substr(equals + 1);
        }
    }

    void SetUp() override
    {
        if (!FMissing.empty())
            GTEST_SKIP() << FMissing << " is not installed";
        KX_REQUIRE_FIXTURE(KxTest::fileinfFixture("make_archives.sh"));
    }

    static std::filesystem::path path(const std::string& name) { return FFolder / name; }

    /// What the peer tool said about the file; fails the test when it said nothing.
    static const std::map<std::string, std::string>& peer(const std::string& name)
    {
        static const std::map<std::string, std::string> none;
        const auto found = FPeers.find(name);
        EXPECT_NE(found, FPeers.end()) << "no peer line for " << name;
        return found == FPeers.end() ? none : found->second;
    }

    static inline std::filesystem::path FFolder;
    static inline std::string FMissing;
    static inline std::map<std::string, std::map<std::string, std::string>> FPeers;
};

uint64_t number(const std::map<std::string, std::string>& values, const std::string& key)
{
    const auto found = values.find(key);
    return found == values.end() ? ~uint64_t(0) : std::stoull(found->second);
}

// Each file gets its type and its length: read as a file, and by the parser as the carver runs
// it, with the device ending right after the file or foreign data behind it.
TEST_F(ArchiveFixtures, TypeAndLength)
{
    for (const Fixture& fixture : kFixtures)
    {
        SCOPED_TRACE(fixture.FName);
        const std::vector<uint8_t> bytes = readBytes(path(fixture.FName));
        ASSERT_FALSE(bytes.empty());
        const auto info = KxTest::identify(path(fixture.FName));
        EXPECT_EQ(info->getFileType(), fixture.FType);
        EXPECT_EQ(info->getEstimatedFileSize(), bytes.size() - fixture.FAfterEnd);
        if (!fixture.FParser)
            continue;
        for (const size_t foreign : {size_t{0}, size_t{4096}})
        {
            const auto [result, size] = fixture.FParser(bytes, foreign);
            EXPECT_EQ(result, fixture.FResult) << foreign;
            EXPECT_EQ(size, bytes.size()) << foreign;
        }
    }
}

// Counts, size sums and the encrypted flag as zipinfo, arj, lsar and cabextract list them.
TEST_F(ArchiveFixtures, ArchiveTotalsEqualThePeers)
{
    for (const Fixture& fixture : kFixtures)
    {
        const std::string name = fixture.FName;
        if (fixture.FType == ftOLEStream || fixture.FType == ftXLS || fixture.FType == ftPDF ||
            fixture.FType == ftEPS || fixture.FType == ftSWF || fixture.FType == ftRTF)
            continue;
        SCOPED_TRACE(name);
        const auto& values = peer(name);
        const auto info = KxTest::identify(path(name));
        EXPECT_EQ(info->getFileCount(), number(values, "files"));
        EXPECT_EQ(info->getUncompressedSize(), number(values, "unpacked"));
        if (fixture.FType == ftCAB)
            continue;  // cabextract lists no packed sizes, folders or encryption
        EXPECT_EQ(info->getDirectoryCount(), number(values, "dirs"));
        EXPECT_EQ(info->getCompressedSize(), number(values, "packed"));
        EXPECT_EQ(info->getEncrypted(), number(values, "encrypted") == 1);
    }
}

// Compound-file types from the stream names olefile lists; Flash frame size and compression
// as exiftool reads them; PDFs that qpdf checks clean.
TEST_F(ArchiveFixtures, DocumentsEqualThePeers)
{
    const std::map<std::string, EFileType> oleTypes = {{"DOC", ftDOC}, {"XLS", ftXLS}, {"PPT", ftPPT},
                                                       {"PUB", ftPUB}, {"JTD", ftJTD}, {"OLEStream", ftOLEStream}};
    for (const char* name : {"gnumeric.xls", "wixl.msi"})
    {
        const auto& values = peer(name);
        ASSERT_TRUE(values.count("type")) << name;
        EXPECT_EQ(KxTest::identify(path(name))->getFileType(), oleTypes.at(values.at("type"))) << name;
    }
    for (const char* name : {"ffmpeg.swf", "ffmpeg-cws.swf"})
    {
        const auto& values = peer(name);
        const auto info = KxTest::identify(path(name));
        EXPECT_EQ(info->getWidth(), number(values, "width")) << name;
        EXPECT_EQ(info->getHeight(), number(values, "height")) << name;
        EXPECT_EQ(info->getMisc1(), number(values, "compressed") == 1 ? "Compressed" : "Uncompressed") << name;
    }
    for (const char* name : {"ps2pdf.pdf", "img2pdf.pdf", "incremental.pdf"})
        EXPECT_EQ(peer(name).count("check"), 1u) << name;
}

// A file of which only the first blocks exist: nothing crashes, hangs or reads past the data,
// and a size beyond the cut is never claimed by a parser that says it is complete.
TEST_F(ArchiveFixtures, CutAtEveryBlock)
{
    for (const Fixture& fixture : kFixtures)
    {
        SCOPED_TRACE(fixture.FName);
        const std::vector<uint8_t> bytes = readBytes(path(fixture.FName));
        for (size_t cut = 512; cut < bytes.size(); cut += 512)
        {
            const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
            (void)KxTest::identify(prefix);
            if (!fixture.FParser)
                continue;
            const auto [result, size] = fixture.FParser(prefix, 0);
            if (result == ParseComplete && fixture.FType != ftSWF)
            {
                EXPECT_LE(size, cut) << cut;
            }
        }
    }
}

}  // namespace ArchiveFixturesTests
