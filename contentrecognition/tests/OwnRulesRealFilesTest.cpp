// Files written by ImageMagick, sox, ffmpeg, python3-mido, tar, bsdtar, Python's tarfile, gcab
// and pandoc (fixtures/make_own_rules_media.sh), each alone on a device scanned with every
// content type enabled: found whole at its first byte with its id, and read by its peer tool
// (identify, ffprobe, tar, gcab, mido, exiftool) exactly as the source file.

#include "ContentRecognition/ContentAnalyzer.h"
#include "ContentRecognition/FoundFile.h"

#include "KxTest/TestEnv.h"
#include "OwnRulesTesting.h"
#include "ScanFixture.h"
#include "TestView.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace
{

using namespace ContentRecognition;
using namespace KxCarveTest;

struct MediaFile
{
    std::string name;
    int32_t id;
    std::string peer;
};

// The files are made once for the suite and kept in the static members; SetUp then decides for
// each test whether it is skipped, fails or runs on them.
class OwnRulesRealFiles : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const KxTest::GeneratedFixture& made =
            KxTest::generatedFixture({KxTest::testSourceDir() / "fixtures" / "make_own_rules_media.sh", {},
                                      {"convert", "sox", "ffmpeg", "bsdtar", "gcab", "pandoc"}});
        FMissing = made.FMissingTool;
        FScriptOutput = made.FFailure;
        // Without a folder FFiles stays empty, and SetUp turns that into a skip when a tool is
        // missing, or into a failure that prints the script's output.
        if (made.FFolder.empty())
            return;
        FFolder = made.FFolder;
        std::ifstream manifest(FFolder / "manifest.tsv");
        for (std::string line; std::getline(manifest, line);) {
            std::istringstream fields(line);
            MediaFile file;
            fields >> file.name >> file.id >> file.peer;
            FFiles.push_back(file);
        }
    }

    void SetUp() override
    {
        // This has to come before the check of FFiles: a missing tool can leave the list empty
        // too, and that would be reported as a failure.
        if (!FMissing.empty())
            GTEST_SKIP() << FMissing << " is not installed";
        ASSERT_FALSE(FFiles.empty()) << FScriptOutput;
    }

    /// The peer's reading of a file, with nothing in it that names the file.
    static std::string peerReading(const std::string& peer, const std::filesystem::path& path)
    {
        const std::string file = KxTest::shellQuote(path.string());
        std::string command;
        if (peer == "identify")
            command = "identify -format '%m %w %h %z %k;' " + file;
        else if (peer == "ffprobe")
            command = "ffprobe -v error -show_entries "
                      "format=format_name,nb_streams:stream=codec_name,width,height,sample_rate "
                      "-of compact " + file;
        else if (peer == "tar")
            command = "tar -tvf " + file;
        else if (peer == "gcab")
            command = "gcab -t " + file;
        else if (peer == "mido")
            command = "/usr/bin/python3 -c 'import mido, sys; m = mido.MidiFile(sys.argv[1]); "
                      "print(m.type, len(m.tracks), sum(len(t) for t in m.tracks), m.length)' " + file;
        else
            command = "exiftool -s -s -s -FileType " + file;
        const KxTest::CommandResult result = KxTest::runCommand(command);
        // The exit code is part of the reading, so a tool that prints the same for both files but
        // fails on one still makes them differ.
        std::string reading = std::to_string(result.FExitCode) + ": " + result.FOutput;
        // The carved copy and the source lie at different paths, so the readings of a tool that
        // prints its argument would differ by that alone. Each round replaces one occurrence.
        for (size_t at; (at = reading.find(path.string())) != std::string::npos;)
            reading.replace(at, path.string().size(), "FILE");
        return reading;
    }

    static inline std::string FMissing;
    static inline std::filesystem::path FFolder;
    static inline std::string FScriptOutput;
    static inline std::vector<MediaFile> FFiles;
};

TEST_F(OwnRulesRealFiles, EachIsFoundWholeAloneOnADevice)
{
    for (const MediaFile& media : FFiles) {
        SCOPED_TRACE(media.name);
        const std::vector<uint8_t> source = KxOwnRules::readFile(FFolder / media.name);
        ASSERT_FALSE(source.empty());
        // Behind the file: bytes that start no file and are no padding of any format.
        std::vector<uint8_t> device = source;
        // At least 64 KiB of filler, rounded up to whole 512-byte units: for 1000 source bytes
        // 67047 / 512 gives 130, and 130 * 512 = 66560 bytes.
        device.resize((source.size() + 65536 + 511) / 512 * 512, 0xA5);
        TestView view(device);

        ContentAnalyzer analyzer;
        std::vector<Found> found;
        ASSERT_EQ(analyzer.startScan(&view, 0, view.blockCount(), 0, 1), ErrorCodes::resOK);
        // Found files are taken after each block and none after stopScan, so a file counts here
        // only if the analyzer has handed it over by the time it is finished.
        while (!analyzer.isFinished()) {
            ASSERT_EQ(analyzer.scanNextBlock(), ErrorCodes::resOK);
            FoundFile taken;
            while (analyzer.takeFoundFile(taken))
                found.push_back(toFound(taken));
        }
        EXPECT_EQ(analyzer.stopScan(), ErrorCodes::resOK);
        ASSERT_FALSE(found.empty());
        const Found& first = found.front();
        EXPECT_EQ(first.id, media.id);
        ASSERT_EQ(first.extents.size(), 1u);
        EXPECT_EQ(first.extents[0], (std::pair<uint64_t, uint64_t>{0, source.size()}));

        // mido is a Python module started through python3, so there is no tool of that name to ask
        // for. A missing peer skips only the comparison; the scan has been checked by then.
        if (media.peer == "-" || (media.peer != "mido" && !KxTest::haveTool(media.peer)))
            continue;
        const auto carved = KxTest::workDir() / ("carved-" + media.name);
        {
            // The block closes the stream, which writes out its buffer before the peer opens the
            // copy.
            std::ofstream out(carved, std::ios::binary);
            // The extent check above does not stop the test, so a length beyond the device can get
            // here; the limit keeps the write inside the vector.
            const uint64_t end = std::min<uint64_t>(first.extents[0].second, device.size());
            out.write(reinterpret_cast<const char*>(device.data()), std::streamsize(end));
        }
        EXPECT_EQ(peerReading(media.peer, carved), peerReading(media.peer, FFolder / media.name));
    }
}

}  // namespace
