// The carver over a generated 128 MiB FAT32 card (fixtures/make_card_image.py: photos, music,
// videos, documents, and one synthetic file per content type found by its signature alone,
// some deleted, some fragmented), with every content type enabled, as the engine scans.

#include "ContentRecognition/ContentAnalyzer.h"
#include "ContentRecognition/ContentType.h"
#include "ContentRecognition/ContentTypeDefinition.h"
#include "FileInf/EFileType.h"
#include "Files/File.h"
#include "Utils/RandomAccessStreamDataView.h"

#include "KxTest/TestEnv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace
{

using namespace ContentRecognition;

// One row of the manifest that the generator writes beside the image. A negative firstByte means
// that the file has no position on the card, so it has to be ruled out before a cast to unsigned.
struct ManifestFile
{
    std::string name, kind;
    int32_t typeId;
    int64_t firstByte;
    uint64_t size;
    bool contiguous;
    std::string state;
    std::string sha256;
};

// The distance from begin to end is the file's size only when it has one extent; with several it
// also covers the gaps between them. The definition is null for a found file without a content
// type, and it is used after the analyzer of scan() is gone, so it must point at something that
// lives longer.
struct CarvedFile
{
    int32_t typeId;
    const ContentTypeDefinition* definition;
    uint64_t begin, end;  ///< of the whole file (first extent's begin, last extent's end)
};

// The card is generated and scanned once for the suite. The tests then only compare the static
// manifest with the static list of found files, so they do not depend on each other's order.
class CardImage : public ::testing::Test
{
protected:
    // Problems are only recorded here: a missing tool goes to FSkip, a failed generator to
    // FFailure. SetUp() turns them into a skip or a failure of each test.
    static void SetUpTestSuite()
    {
        for (const char* tool : {"mkfs.fat", "mcopy", "fls", "istat", "convert", "cjpeg", "exiftool",
                                 "img2pdf", "pandoc", "zip", "unzip", "pdfinfo", "ffmpeg", "sox", "/usr/bin/python3"}) {
            if (!KxTest::haveTool(tool)) {
                FSkip = std::string(tool) + " is not installed";
                return;
            }
        }
        if (KxTest::runCommand("/usr/bin/python3 -c 'import mido'").FExitCode != 0) {
            FSkip = "python3-mido is not installed";
            return;
        }
        const KxTest::GeneratedFixture& made =
            KxTest::generatedFixture({KxTest::testSourceDir() / "fixtures" / "make_card_image.py", {"128"}, {}});
        if (made.FFolder.empty()) {
            FFailure = made.FFailure;
            return;
        }
        const auto folder = made.FFolder;
        FImage = (folder / "card-128.img").string();
        std::ifstream manifest(folder / "card-128.tsv");
        std::string line;
        // Drops the heading row, which would otherwise be taken for a file.
        std::getline(manifest, line);
        while (std::getline(manifest, line)) {
            std::istringstream fields(line);
            ManifestFile f;
            std::string contiguous;
            // Name and kind are read up to the tab because they may contain blanks; the remaining
            // columns are read as single words. The hash comes before the contiguous flag here,
            // unlike in the struct.
            std::getline(fields, f.name, '\t');
            std::getline(fields, f.kind, '\t');
            fields >> f.typeId >> f.firstByte >> f.size >> f.sha256 >> contiguous >> f.state;
            f.contiguous = contiguous == "1";
            FManifest.push_back(f);
        }
        scan();
    }

    static void scan()
    {
        Files::File image{FImage};
        ASSERT_TRUE(image.open(false));
        Utils::RandomAccessStreamDataView view(&image);
        // The end is counted in whole blocks of the view; no extent of a found file may reach
        // beyond it.
        FScannedEnd = view.blockCount() * view.blockSize();
        ContentAnalyzer analyzer;
        ASSERT_EQ(analyzer.startScan(&view, 0, view.blockCount(), 0, 1), ErrorCodes::resOK);
        while (!analyzer.isFinished()) {
            ASSERT_EQ(analyzer.scanNextBlock(), ErrorCodes::resOK);
            FoundFile file;
            // A block can complete several files or none, so the queue is drained after every
            // block.
            while (analyzer.takeFoundFile(file)) {
                ASSERT_FALSE(file.extents.isEmpty());
                FCarved.push_back({file.fileTypeId,
                                   file.contentType ? file.contentType->definition() : nullptr,
                                   file.extents.front().begin(), file.extents.back().end()});
                for (const Utils::Extent& e : file.extents)
                    EXPECT_LE(e.end(), FScannedEnd);
            }
        }
        EXPECT_EQ(analyzer.stopScan(), ErrorCodes::resOK);
    }

    void SetUp() override
    {
        // The skip comes first, since a missing tool also leaves the manifest empty. A manifest
        // without rows fails, because the loops over it would otherwise pass without checking a
        // thing.
        if (!FSkip.empty())
            GTEST_SKIP() << FSkip;
        ASSERT_TRUE(FFailure.empty()) << FFailure;
        ASSERT_FALSE(FManifest.empty());
    }

    static inline std::string FSkip;
    static inline std::string FFailure;
    static inline std::string FImage;
    static inline std::vector<ManifestFile> FManifest;
    static inline std::vector<CarvedFile> FCarved;
    static inline uint64_t FScannedEnd = 0;
};

TEST_F(CardImage, EverySignatureOnlyFileIsFoundAtItsFirstByte)
{
    int checked = 0;
    for (const ManifestFile& f : FManifest) {
        // Lost files are not expected to be found, so they are left out of the count as well.
        if (f.kind != "synthetic" || f.state == "lost")
            continue;
        ++checked;
        const auto it = std::find_if(FCarved.begin(), FCarved.end(), [&](const CarvedFile& c) {
            return c.begin == uint64_t(f.firstByte) && c.typeId == f.typeId;
        });
        ASSERT_NE(it, FCarved.end()) << f.name;
        // It ends at the next found file, at its type's maximum, or where erased space begins;
        // a contiguous file with nothing found inside it is carved whole.
        const bool nextInside = std::any_of(FCarved.begin(), FCarved.end(), [&](const CarvedFile& c) {
            // Strictly behind the file's own start, so the file itself and others found at the
            // same byte do not count.
            return c.begin > it->begin && c.begin < it->begin + f.size;
        });
        // The smaller of file size and type maximum is the least that must be carved. For a 3 MiB
        // file of a type limited to 1 MiB, this and the upper limit below leave exactly 1 MiB.
        if (f.contiguous && !nextInside) {
            EXPECT_GE(it->end, std::min(it->begin + f.size, it->begin + it->definition->MaxAllowedSize))
                << f.name;
        }
        EXPECT_LE(it->end - it->begin, it->definition->MaxAllowedSize) << f.name;
    }
    // Guards against a manifest whose kinds or states no longer match the filter above, which
    // would leave nothing to check.
    EXPECT_GT(checked, 100);
}

TEST_F(CardImage, FilesSizedByTheirParsersAreFoundByteExact)
{
    // Every intact contiguous photo, tune, movie, archive and document of the kinds whose
    // recognizers rely on a format parser or the JPEG rules: found at its first byte with its
    // size and its id, and its bytes on the card hash as its source did. The ZIP recognizer
    // does not ask for the subtype: a DOCX is found as a ZIP archive.
    const std::set<std::string> kinds = {"jpeg", "cjpeg", "exif", "tiff", "aac", "ac3", "aiff",
                                         "mp3", "ogg", "mpeg", "mov", "mp4", "zip", "docx", "pdf"};
    const auto carved = KxTest::workDir() / "card-carved";
    // sha256sum runs over everything in this folder, so a file left by an earlier run would fail
    // the lookup by name further down.
    std::filesystem::remove_all(carved);
    std::filesystem::create_directories(carved);
    std::ifstream image(FImage, std::ios::binary);
    std::map<std::string, const ManifestFile*> written;
    for (const ManifestFile& f : FManifest) {
        // Only a contiguous file can be compared by end - begin and read back from the image in
        // one piece.
        if (!kinds.count(f.kind) || f.state == "lost" || !f.contiguous)
            continue;
        const int32_t id = f.kind == "docx" ? int32_t(FileInf::ftZIP) : f.typeId;
        const auto it = std::find_if(FCarved.begin(), FCarved.end(), [&](const CarvedFile& c) {
            return c.begin == uint64_t(f.firstByte) && c.typeId == id;
        });
        if (it == FCarved.end()) {
            ADD_FAILURE() << f.name << " (" << f.kind << ") is not found at " << f.firstByte;
            continue;
        }
        // The bytes are read with the manifest's size, not the carved one, so this check is what
        // ties the carved length to the hash compared below.
        EXPECT_EQ(it->end - it->begin, f.size) << f.name;
        std::vector<char> bytes(f.size);
        image.seekg(f.firstByte);
        image.read(bytes.data(), std::streamsize(bytes.size()));
        // The running number keeps files of the same name from different folders apart.
        const std::string name = std::to_string(written.size()) + "-" +
                                 std::filesystem::path(f.name).filename().string();
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // the tools read them.
        std::ofstream(carved / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        written[name] = &f;
    }
    // Keeps the test from passing on a handful of files should the kinds or the manifest change.
    ASSERT_GE(written.size(), 40u);

    const auto sums = KxTest::runCommand("cd " + KxTest::shellQuote(carved.string()) + " && sha256sum *");
    ASSERT_EQ(sums.FExitCode, 0) << sums.FOutput;
    std::istringstream lines(sums.FOutput);
    std::string sum, name;
    size_t hashed = 0;
    // Each output line is split at whitespace, so the carved names must not contain any.
    while (lines >> sum >> name) {
        ASSERT_TRUE(written.count(name)) << name;
        EXPECT_EQ(sum, written[name]->sha256) << written[name]->name;
        ++hashed;
    }
    EXPECT_EQ(hashed, written.size());

    // The archives' and documents' own tools accept what was carved.
    for (const auto& [file, source] : written) {
        const std::string path = KxTest::shellQuote((carved / file).string());
        if (source->kind == "zip" || source->kind == "docx") {
            const auto tested = KxTest::runCommand("unzip -tq " + path);
            EXPECT_EQ(tested.FExitCode, 0) << source->name << ": " << tested.FOutput;
            EXPECT_NE(tested.FOutput.find("No errors detected"), std::string::npos) << tested.FOutput;
        } else if (source->kind == "pdf") {
            const auto info = KxTest::runCommand("pdfinfo " + path);
            EXPECT_EQ(info.FExitCode, 0) << source->name << ": " << info.FOutput;
            // The source documents are expected to have exactly one page; the blanks are the
            // column padding of pdfinfo.
            EXPECT_NE(info.FOutput.find("Pages:           1"), std::string::npos) << info.FOutput;
        }
    }
}

TEST_F(CardImage, NoSignatureOnlyFileStartsInsideAnAnalysedFile)
{
    // Compares each file whose size comes from analysis with each file that merely runs until the
    // next one. A start inside the former means that the scan picked up a signature in the middle
    // of content it had already assigned.
    for (const CarvedFile& analysed : FCarved) {
        if (!analysed.definition ||
            analysed.definition->SizeCalculationMethod != ESizeCalculationMethod::Analyze)
            continue;
        for (const CarvedFile& junk : FCarved) {
            if (junk.definition &&
                junk.definition->SizeCalculationMethod == ESizeCalculationMethod::UntilNextFile) {
                // Both comparisons are strict: a start at the same byte is not inside, and neither
                // is one at end, which is the first byte behind the file.
                EXPECT_FALSE(junk.begin > analysed.begin && junk.begin < analysed.end)
                    << junk.definition->Name << " at " << junk.begin << " inside "
                    << analysed.definition->Name << " at " << analysed.begin;
            }
        }
    }
}

TEST_F(CardImage, FlacFilesYieldNothing)
{
    for (const ManifestFile& f : FManifest) {
        if (f.kind != "flac" || f.firstByte < 0)
            continue;
        // No type is compared, so a found file of any type at this byte fails the test.
        for (const CarvedFile& c : FCarved)
            EXPECT_NE(c.begin, uint64_t(f.firstByte)) << f.name;
    }
}

}  // namespace
