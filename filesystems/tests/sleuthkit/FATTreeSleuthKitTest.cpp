// The FAT directory-tree scanner side by side with The Sleuth Kit over generated card images:
// the listing of present and deleted entries equals `fls -r -p`, and every present file's
// bytes and every deleted file's that The Sleuth Kit recovers whole equal its output
// (`tsk_recover -e`, with `icat` beside it for the deleted ones), deleted photos written
// around live ones included. Runs under its own ctest label ("sleuthkit").

#include "FlsListing.h"
#include "VolumeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace FileSystems;
using namespace KxSleuthKitTest;
using namespace KxVolumeTest;

namespace
{

/// fls -r -p without the volume label and the virtual entries; a path listed twice keeps its
/// last entry.
std::map<std::string, FlsEntry> fls(const std::filesystem::path& image)
{
    std::map<std::string, FlsEntry> entries;
    for (auto& [path, e] : flsEntries(image, 60))
        entries[path] = e;
    return entries;
}

/// Our path in fls's spelling: a first letter lost to deletion is "_" there, "?" here.
std::string flsSpelling(const std::string& path)
{
    std::string out = path;
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i] == '?' && (i == 0 || out[i - 1] == '/'))
            out[i] = '_';
    return out;
}

std::string joined(std::vector<std::string> lines)
{
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const auto& l : lines)
        text += l + "\n";
    return text;
}

class CardVersusSleuthKit : public ::testing::TestWithParam<const char*>
{
};

TEST_P(CardVersusSleuthKit, ListingAndBytesMatch)
{
    KX_REQUIRE_TOOL("fls");
    KX_REQUIRE_TOOL("icat");
    KX_REQUIRE_CARD_IMAGES(dir);
    const auto image = dir / GetParam();
    KxSectorTest::ImageView view(image);
    ASSERT_TRUE(view.valid());
    const auto info = fatInfoFromBootSector(view);
    ASSERT_TRUE(info);

    const auto theirs = fls(image);
    ASSERT_FALSE(theirs.empty());
    std::vector<std::string> theirLines;
    for (const auto& [path, e] : theirs)
        theirLines.push_back(lineOf(path, e.FDeleted));

    // The Sleuth Kit's bytes of every file: tsk_recover reads each as icat does, in one run
    // (icat takes a tenth of a second a file); icat beside it for the deleted files, whose
    // gathering is what the comparison is about.
    const auto recovered = KxTest::workDir() / (std::string(GetParam()) + ".tsk_recover");
    std::filesystem::remove_all(recovered);
    std::filesystem::create_directories(recovered);
    const auto run = KxTest::runCommand("timeout 120 tsk_recover -e " + KxTest::shellQuote(image.string()) +
                                        " " + KxTest::shellQuote(recovered.string()));
    ASSERT_EQ(run.FExitCode, 0) << run.FOutput;
    std::map<std::string, std::string> tskOutput;
    size_t icatCompared = 0;
    for (const auto& [path, e] : theirs) {
        if (!e.FRegular)
            continue;
        std::string& bytes = tskOutput[path] = fileContents(recovered / path);
        if (!e.FDeleted)
            continue;
        const auto icat = KxTest::runCommand("timeout 60 icat " + KxTest::shellQuote(image.string()) + " " +
                                             std::to_string(e.FInode));
        ASSERT_EQ(icat.FExitCode, 0) << icat.FOutput;
        EXPECT_TRUE(icat.FOutput == bytes) << path << ": icat and tsk_recover differ";
        bytes = icat.FOutput;
        ++icatCompared;
    }
    std::filesystem::remove_all(recovered);
    EXPECT_GE(icatCompared, 3u);

    // The listing is the same at every scanner depth: root only, data area, data area with
    // lenient directory starts.
    const VolumeAnalyzerOptions Modes[] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {1, 0, 1, 1}};
    for (const auto& options : Modes) {
        SCOPED_TRACE(::testing::Message() << "options " << options[0] << options[1] << options[2] << options[3]);
        const auto analyzer = analyze(view, {*info}, options);
        const VolumeImpl* volume = analyzer->volume(0);
        ASSERT_NE(volume, nullptr);
        EXPECT_EQ(volume->detachedDirectoryCount(), 0u);
        const auto ours = listing(*volume);
        std::vector<std::string> ourLines;
        for (const Listed& l : ours)
            ourLines.push_back(flsSpelling(l.FPath) + (l.FDeleted ? " (deleted)" : ""));
        EXPECT_EQ(joined(ourLines), joined(theirLines));

        // Our extents hold what The Sleuth Kit reads: for present files, and for deleted
        // ones wherever it recovers the whole size. It gathers a deleted file from its first
        // cluster on through the free clusters; where that first cluster is in use again, it
        // gives that one cluster only, and we do not compare.
        size_t deletedCompared = 0;
        for (const Listed& l : ours) {
            const auto it = tskOutput.find(flsSpelling(l.FPath));
            if (l.FObject->isDirectory() || it == tskOutput.end())
                continue;
            if (l.FDeleted && it->second.size() != l.FObject->size())
                continue;
            deletedCompared += l.FDeleted;
            EXPECT_EQ(recoveredBytes(view, 0, *l.FObject), it->second) << l.FPath;
        }
        EXPECT_GE(deletedCompared, 3u) << "every card holds deleted files that icat recovers";
    }
}

INSTANTIATE_TEST_SUITE_P(Cards, CardVersusSleuthKit,
                         ::testing::Values("card-fat12.img", "card-fat16.img", "card-fat32.img",
                                           "card-fat32-holes.img"),
                         [](const auto& info) {
                             std::string name = std::string(info.param).substr(5);
                             name = name.substr(0, name.find('.'));
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
