// Real files alone on a small device, scanned as the engine scans (every content type of the
// register, probes inside found files too): each gives one found file of its whole bytes with
// the id its recognizer reports. Sources: the fixtures of the file-information tests (cjpeg,
// ImageMagick, exiftool, ffmpeg, sox, oggenc, ar, dpkg-deb and files built byte by byte), the
// camera JPEGs, raws and movies of the public samples; zip, pandoc, ssconvert, wixl, arj,
// Ghostscript, img2pdf and ffmpeg for the archives and documents.

#include "ContentAnalyzerImpl.h"
#include "KxTest/TestEnv.h"

#include "RecognizerRun.h"
#include "ScanFixture.h"
#include "TestView.h"

#include <gtest/gtest.h>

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
    std::string why;
    const auto folder = KxCarveTest::fileinfFixtures("make_jpegs.sh", why);
    ASSERT_FALSE(folder.empty()) << why;  // the tools are listed in tools/install-deps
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
    std::string why;
    const auto folder = KxCarveTest::fileinfFixtures(script, why);
    ASSERT_FALSE(folder.empty()) << why;  // the tools are listed in tools/install-deps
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

TEST(RecognizedFiles, ArchivesAndDocuments)
{
    // ZIP-based documents are found as ZIP archives, and the metafile row keeps its own id:
    // those recognizers do not ask their parsers for the subtype.
    using namespace FileInf;
    expectAllFoundWhole("make_archives.sh", {
        {"zip-folders.zip", ftZIP}, {"zip-password.zip", ftZIP}, {"pandoc.docx", ftZIP},
        {"pandoc.pptx", ftZIP}, {"pandoc.odt", ftZIP}, {"gnumeric.xlsx", ftZIP},
        {"gnumeric.ods", ftZIP}, {"python.docx", ftZIP}, {"python.jar", ftZIP},
        {"python-zip64.zip", ftZIP}, {"python-streamed.zip", ftZIP},
        {"python-streamed-sizes.zip", ftZIP}, {"python-streamed-zip64.zip", ftZIP},
        {"python-streamed.ods", ftZIP}, {"arj-files.arj", ftARJ}, {"arj-folders.arj", ftARJ},
        {"arj-password.arj", ftARJ}, {"script-folders.rar", ftRAR},
        {"script-encrypted.rar", ftRAR}, {"script-large.rar", ftRAR}, {"gnumeric.xls", ftXLS},
        {"wixl.msi", ftOLEStream}, {"ps2pdf.pdf", ftPDF}, {"img2pdf.pdf", ftPDF},
        {"incremental.pdf", ftPDF}, {"ghostscript.eps", ftEPS}, {"ffmpeg.swf", ftSWF},
        {"ffmpeg-cws.swf", ftSWF},
    });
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
