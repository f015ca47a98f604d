// Real files alone on a small device, scanned as the engine scans (every content type of the
// register, probes inside found files too): each gives one found file of its whole bytes with
// the id its recognizer reports. Sources: the JPEG fixtures of the file-information tests
// (cjpeg, ImageMagick, exiftool, a built MPO) and the camera JPEGs of the public samples.

#include "ContentAnalyzerImpl.h"
#include "KxTest/TestEnv.h"

#include "ScanFixture.h"
#include "TestView.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace
{

using namespace ContentRecognition;
using KxCarveTest::Found;

std::vector<uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// The folder a fixture script of another subsystem's tests wrote into, made once per
/// process; empty, with the reason, when the script failed.
std::filesystem::path generated(const std::string& subsystem, const std::string& script,
                                std::string& why)
{
    static std::map<std::string, std::pair<std::filesystem::path, std::string>> made;
    auto found = made.find(script);
    if (found == made.end()) {
        const auto folder = KxTest::workDir() / std::filesystem::path(script).stem();
        std::filesystem::remove_all(folder);
        const auto result = KxTest::runCommand(
            "bash " + KxTest::shellQuote((KxTest::sourceDir() / subsystem / "tests" / "fixtures" / script).string()) +
            " " + KxTest::shellQuote(folder.string()));
        found = made.emplace(script, result.FExitCode == 0
                                         ? std::make_pair(folder, std::string())
                                         : std::make_pair(std::filesystem::path(), result.FOutput))
                    .first;
    }
    why = found->second.second;
    return found->second.first;
}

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
};

void expectFoundWhole(const std::filesystem::path& path, FileInf::EFileType id)
{
    SCOPED_TRACE(path.string());
    const std::vector<uint8_t> bytes = readFile(path);
    ASSERT_FALSE(bytes.empty());
    const std::vector<Found> found = scanAlone(bytes);
    ASSERT_FALSE(found.empty());
    // The whole file is found at its start; anything else found lies inside it (an embedded
    // image).
    EXPECT_EQ(found[0].id, int32_t(id)) << found[0];
    EXPECT_EQ(found[0].extents, (std::vector<std::pair<uint64_t, uint64_t>>{{0, bytes.size()}}))
        << found[0];
    for (size_t i = 1; i < found.size(); ++i)
        EXPECT_LE(found[i].extents.back().second, bytes.size()) << found[i];
}

TEST(RecognizedFiles, GeneratedJpegs)
{
    std::string why;
    const auto folder = generated("fileinf", "make_jpegs.sh", why);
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

}  // namespace
