// Real files alone on a small device, scanned as the engine scans (every content type of the
// register, probes inside found files too): each gives one found file of its whole bytes with
// the id its recognizer reports. Sources: the fixtures of the file-information tests (cjpeg,
// ImageMagick, exiftool, ffmpeg, sox, oggenc, ar, dpkg-deb and files built byte by byte), the
// camera JPEGs, raws and movies of the public samples; zip, pandoc, ssconvert, wixl, arj,
// Ghostscript, img2pdf and ffmpeg for the archives and documents.

#include "ContentAnalyzerImpl.h"
#include "KxTest/FileInfFixtures.h"
#include "KxTest/TestEnv.h"

#include "RecognizerRun.h"
#include "ScanFixture.h"
#include "TestView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>

namespace
{

using namespace ContentRecognition;
using KxCarveTest::Found;
using KxCarveTest::readFile;

/// The file at the start of a device twice its size (the rest zeros), every file found there.
std::vector<Found> scanAlone(const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> device(bytes);
    device.resize(std::max<size_t>(bytes.size() * 2, 65536), 0x00);
    KxCarveTest::TestView view(device);
    ContentAnalyzerImpl analyzer;
    return KxCarveTest::scanAll(analyzer, view);
}

struct Expected
{
    const char* file;
    FileInf::EFileType id;
    /// Bytes the format's own structure claims behind the file's end (writers that declare
    /// more than they write); the found file then begins with the whole file.
    uint64_t claimedBeyond = 0;
};

void expectFoundWhole(const std::filesystem::path& path, FileInf::EFileType id,
                      uint64_t claimedBeyond = 0)
{
    SCOPED_TRACE(path.string());
    const std::vector<uint8_t> bytes = readFile(path);
    ASSERT_FALSE(bytes.empty());
    const std::vector<Found> found = scanAlone(bytes);
    ASSERT_FALSE(found.empty());
    // The whole file is found at its start; anything else found lies inside it (an embedded
    // image).
    EXPECT_EQ(found[0].id, int32_t(id)) << found[0];
    const uint64_t end = bytes.size() + claimedBeyond;
    EXPECT_EQ(found[0].extents, (std::vector<std::pair<uint64_t, uint64_t>>{{0, end}}))
        << found[0];
    for (size_t i = 1; i < found.size(); ++i)
        EXPECT_LE(found[i].extents.back().second, end) << found[i];
}

TEST(RecognizedFiles, GeneratedJpegs)
{
    KX_REQUIRE_FIXTURE(KxTest::fileinfFixture("make_jpegs.sh"));
    const auto folder = KxTest::fileinfFixture("make_jpegs.sh").FFolder;
    const Expected files[] = {
        {"baseline.jpg", FileInf::ftJFIFJPEG},   {"progressive.jpg", FileInf::ftJFIFJPEG},
        {"restart.jpg", FileInf::ftJFIFJPEG},    {"grey.jpg", FileInf::ftJFIFJPEG},
        {"yuv444.jpg", FileInf::ftJFIFJPEG},     {"magick.jpg", FileInf::ftJFIFJPEG},
        {"exif.jpg", FileInf::ftExifJPEG},       {"generic.jpg", FileInf::ftGenericJPEG},
        {"mpo.jpg", FileInf::ftMPO},
        // A JFIF image with an MPF block: the JFIF type, tried first, reports its own id.
        {"mpo1.jpg", FileInf::ftJFIFJPEG},
    };
    for (const Expected& e : files)
        expectFoundWhole(folder / e.file, e.id);
}

void expectAllFoundWhole(const std::string& script, std::initializer_list<Expected> files)
{
    KX_REQUIRE_FIXTURE(KxTest::fileinfFixture(script));
    const auto folder = KxTest::fileinfFixture(script).FFolder;
    for (const Expected& e : files)
        expectFoundWhole(folder / e.file, e.id, e.claimedBeyond);
}

TEST(RecognizedFiles, AudioAndArchives)
{
    using namespace FileInf;
    expectAllFoundWhole("make_audio.sh", {
        {"cbr-v24.mp3", ftMP3}, {"vbr.mp3", ftMP3}, {"mono-mpeg25.mp3", ftMP3},
        {"v1only.mp3", ftMP3}, {"plain.aac", ftAAC}, {"tagged.aac", ftAAC},
        {"48k-192.ac3", ftAC3}, {"32k-96.ac3", ftAC3}, {"vorbis.ogg", ftOGG},
        {"opus.ogg", ftOGG}, {"theora-opus.ogg", ftOGG}, {"cd.aiff", ftAIFF},
        {"float.aifc", ftAIFC}, {"voice.8svx", ft8SVX}, {"picture.ilbm", ftILBM},
        // ffmpeg's RealMedia writer declares a DATA chunk 10 bytes longer than it writes.
        {"speech.ra", ftRMA, 10}, {"video.rm", ftRMV, 10}, {"plain.a", ftAR},
        {"package.deb", ftDEB},
    });
}

TEST(RecognizedFiles, ProgramStreamsAndMovies)
{
    using namespace FileInf;
    expectAllFoundWhole("make_media.sh", {
        {"system.mpg", ftMPEG1}, {"dvd.vob", ftMPEG2}, {"lowrate.vob", ftMPEG2},
        {"video-only.vob", ftMPEG2},
    });
    expectAllFoundWhole("make_video.sh", {
        {"movie.mov", ftMOV}, {"plain.mp4", ftMP4}, {"faststart.mp4", ftMP4},
        {"clip.3gp", ft3GP}, {"audio.m4a", ftM4A}, {"clip.asf", ftWMV}, {"clip.wmv", ftWMV},
        {"song.wma", ftWMA}, {"clip.flv", ftFLV}, {"clip-aac.flv", ftFLV}, {"op1a.mxf", ftMXF},
        {"icon.ico", ftICO}, {"cursor.cur", ftCUR},
    });
}

TEST(RecognizedFiles, Tiffs)
{
    using namespace FileInf;
    expectAllFoundWhole("make_tiffs.sh", {
        {"plain.tif", ftTIFF}, {"plain-mm.tif", ftTIFF}, {"canon.tif", ftTIFF},
        {"nikon2.tif", ftTIFF}, {"dng.dng", ftDNG},
    });
}

/// The archive and document fixtures with the ids their recognizers report. ZIP-based
/// documents are found as ZIP archives: that recognizer does not ask its parser for the subtype.
const Expected kArchivesAndDocuments[] = {
    {"zip-folders.zip", FileInf::ftZIP}, {"zip-password.zip", FileInf::ftZIP},
    {"pandoc.docx", FileInf::ftZIP}, {"pandoc.pptx", FileInf::ftZIP},
    {"pandoc.odt", FileInf::ftZIP}, {"gnumeric.xlsx", FileInf::ftZIP},
    {"gnumeric.ods", FileInf::ftZIP}, {"python.docx", FileInf::ftZIP},
    {"python.jar", FileInf::ftZIP}, {"python-zip64.zip", FileInf::ftZIP},
    {"python-streamed.zip", FileInf::ftZIP}, {"python-streamed-sizes.zip", FileInf::ftZIP},
    {"python-streamed-zip64.zip", FileInf::ftZIP}, {"python-streamed.ods", FileInf::ftZIP},
    {"arj-files.arj", FileInf::ftARJ}, {"arj-folders.arj", FileInf::ftARJ},
    {"arj-password.arj", FileInf::ftARJ}, {"script-folders.rar", FileInf::ftRAR},
    {"script-encrypted.rar", FileInf::ftRAR}, {"script-large.rar", FileInf::ftRAR},
    {"gnumeric.xls", FileInf::ftXLS}, {"wixl.msi", FileInf::ftOLEStream},
    {"ps2pdf.pdf", FileInf::ftPDF}, {"img2pdf.pdf", FileInf::ftPDF},
    {"incremental.pdf", FileInf::ftPDF}, {"ghostscript.eps", FileInf::ftEPS},
    {"ffmpeg.swf", FileInf::ftSWF}, {"ffmpeg-cws.swf", FileInf::ftSWF},
};

TEST(RecognizedFiles, ArchivesAndDocuments)
{
    KX_REQUIRE_FIXTURE(KxTest::fileinfFixture("make_archives.sh"));
    const auto folder = KxTest::fileinfFixture("make_archives.sh").FFolder;
    for (const Expected& e : kArchivesAndDocuments)
        expectFoundWhole(folder / e.file, e.id);
}

TEST(RecognizedFiles, ArchivesAndDocumentsOnACard)
{
    // The same files copied one after another onto a small FAT card: each is followed by the
    // next one's bytes instead of zeros, and is still found with exactly its own bytes.
    for (const char* tool : {"mkfs.fat", "mcopy"})
        if (!KxTest::haveTool(tool))
            GTEST_SKIP() << tool << " is not installed";
    KX_REQUIRE_FIXTURE(KxTest::fileinfFixture("make_archives.sh"));
    const auto folder = KxTest::fileinfFixture("make_archives.sh").FFolder;
    const auto image = KxTest::workDir() / "archives-card.img";
    std::string command = "rm -f " + KxTest::shellQuote(image.string()) + " && mkfs.fat -C -F 16 -n CARD " +
                          KxTest::shellQuote(image.string()) + " 16384 >/dev/null && MTOOLS_SKIP_CHECK=1 mcopy -i " +
                          KxTest::shellQuote(image.string());
    for (const Expected& e : kArchivesAndDocuments)
        command.append(" ").append(KxTest::shellQuote((folder / e.file).string()));
    const auto made = KxTest::runCommand(command + " ::/");
    ASSERT_EQ(made.FExitCode, 0) << made.FOutput;

    const std::vector<uint8_t> card = readFile(image);
    // One segment, as the device views serve a span across their chunks: the Flash parser
    // feeds its inflater pieces that do not keep to a segment.
    KxCarveTest::TestView view(card, KxCarveTest::kBlock, uint32_t(card.size()));
    ContentAnalyzerImpl analyzer;
    const std::vector<Found> found = KxCarveTest::scanAll(analyzer, view);
    for (const Expected& e : kArchivesAndDocuments) {
        const std::vector<uint8_t> bytes = readFile(folder / e.file);
        const auto same = std::find_if(found.begin(), found.end(), [&](const Found& f) {
            return f.extents.size() == 1 && f.extents[0].second - f.extents[0].first == bytes.size() &&
                   std::equal(bytes.begin(), bytes.end(), card.begin() + std::ptrdiff_t(f.extents[0].first));
        });
        ASSERT_NE(same, found.end()) << e.file << " is not found whole";
        EXPECT_EQ(same->id, int32_t(e.id)) << e.file;
    }
}

TEST(RecognizedFiles, CameraJpegs)
{
    const auto folder = KxTest::sharedFixtures() / "jpeg";
    if (!std::filesystem::is_directory(folder))
        GTEST_SKIP() << "no public sample files";
    for (const char* name : {"Canon_40D.jpg", "Fujifilm_FinePix_E500.jpg", "Nikon_D70.jpg",
                             "Olympus_C8080WZ.jpg", "Panasonic_DMC-FZ30.jpg", "Pentax_K10D.jpg",
                             "Sony_HDR-HC3.jpg"})
        expectFoundWhole(folder / name, FileInf::ftExifJPEG);
}

TEST(RecognizedFiles, CameraRawsAndMovies)
{
    const auto folder = KxTest::sharedFixtures();
    if (!std::filesystem::is_directory(folder / "raw"))
        GTEST_SKIP() << "no public sample files";
    using namespace FileInf;
    for (const Expected& e : std::initializer_list<Expected>{
             {"raw/colorchart.dng", ftDNG}, {"video/QuickTime.mov", ftMOV},
             {"video/mov_with-gps.mov", ftMOV}, {"video/mp4_sample_mpeg4.mp4", ftMP4},
             {"video/mp4_with-gps.mp4", ftMP4}, {"video/3gp_sample.3gp", ft3GP}})
        expectFoundWhole(folder / e.file, e.id);
}

}  // namespace
