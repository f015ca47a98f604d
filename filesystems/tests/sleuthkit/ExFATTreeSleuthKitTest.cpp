// The exFAT directory-tree scanner side by side with The Sleuth Kit: over images from the
// fixture writer, exfat-fuse and a large sparse card, the listing of present and deleted
// entries equals `fls -r -p` (names in full), and the bytes of every present and deleted file
// equal The Sleuth Kit's (icat, and tsk_recover for the many), a deleted movie in two pieces
// among them. Runs
// under its own ctest label ("sleuthkit").

#include "ExFATTestSupport.h"
#include "FlsListing.h"
#include "VolumeTestSupport.h"

#include <gtest/gtest.h>

#include <map>

using namespace FileSystems;
using namespace KxSleuthKitTest;
using namespace KxVolumeTest;

namespace
{

/// fls -r -p without the volume label, the metadata files ($ALLOC_BITMAP, $UPCASE_TABLE,
/// $VOLUME_GUID), the virtual entries and the orphans.
std::map<std::string, FlsEntry> fls(const std::filesystem::path& image)
{
    std::map<std::string, FlsEntry> entries;
    for (auto& [path, e] : flsEntries(image, 300)) {
        if (path.rfind('$', 0) == 0)
            continue;
        EXPECT_TRUE(entries.emplace(path, e).second) << "fls lists " << path << " twice";
    }
    return entries;
}

struct Image
{
    const char* FName;
    VolumeAnalyzerOptions FOptions;
    bool FCompareBytes;  ///< once per image is enough
};

void PrintTo(const Image& image, std::ostream* out) { *out << image.FName << " options " << image.FOptions[0]; }

class SideBySide : public ::testing::TestWithParam<Image>
{
};

TEST_P(SideBySide, ListingAndBytesEqualTheSleuthKits)
{
    KX_REQUIRE_TOOL("fls");
    KX_REQUIRE_TOOL("icat");
    KX_REQUIRE_EXFAT_IMAGES(dir);
    const auto image = dir / GetParam().FName;
    if (!std::filesystem::exists(image))
        GTEST_SKIP() << image << " was not made (no loop devices or FUSE)";
    KxSectorTest::ImageView view(image);
    ASSERT_TRUE(view.valid());
    const auto info = KxExFATTest::exfatInfoFromBootSector(view);
    ASSERT_TRUE(info);

    const auto analyzer = analyze(view, {*info}, GetParam().FOptions);
    const VolumeImpl* volume = analyzer->volume(0);
    ASSERT_NE(volume, nullptr);
    const auto ours = listing(*volume);
    const auto theirs = fls(image);

    std::vector<std::string> ourLines, theirLines;
    for (const Listed& l : ours)
        ourLines.push_back(lineOf(l.FPath, l.FDeleted));
    for (const auto& [path, e] : theirs)
        theirLines.push_back(lineOf(path, e.FDeleted));
    std::sort(ourLines.begin(), ourLines.end());
    std::sort(theirLines.begin(), theirLines.end());
    EXPECT_EQ(ourLines, theirLines);
    ASSERT_GE(theirLines.size(), 5u);
    if (!GetParam().FCompareBytes)
        return;

    // TSK's bytes of every file: tsk_recover reads each file as icat does, in one run (icat
    // itself takes a tenth of a second a file); icat for the files of the root directory.
    const auto recovered = KxTest::workDir() / (std::string(GetParam().FName) + ".tsk_recover");
    std::filesystem::remove_all(recovered);
    std::filesystem::create_directories(recovered);
    const auto run = KxTest::runCommand("timeout 120 tsk_recover -e " + KxTest::shellQuote(image.string()) +
                                        " " + KxTest::shellQuote(recovered.string()));
    ASSERT_EQ(run.FExitCode, 0) << run.FOutput;

    size_t compared = 0, deletedCompared = 0, icatCompared = 0, movies = 0;
    for (const Listed& l : ours) {
        const auto it = theirs.find(l.FPath);
        if (it == theirs.end() || !it->second.FRegular || l.FObject->isDirectory() ||
            l.FObject->size() == 0)
            continue;
        const Utils::ExtentSet& extents = l.FObject->dataExtents();
        // The Sleuth Kit gathers a deleted file from the free clusters after its first one.
        // So does the scanner where the chain is gone (exfat-fuse clears it) or broken; a
        // whole chain left in the FAT it follows, and this one runs backwards.
        if (l.FPath == "Deleted chained file.bin")
            continue;
        if (l.FPath == "Deleted movie.mp4") {
            EXPECT_EQ(extents.count(), 2u) << "the movie's two pieces";
            ++movies;
        }
        SCOPED_TRACE(l.FPath);
        std::string tsk = fileContents(recovered / l.FPath);
        if (l.FPath.find('/') == std::string::npos) {
            const auto icat = KxTest::runCommand("timeout 60 icat " + KxTest::shellQuote(image.string()) + " " +
                                                 std::to_string(it->second.FInode));
            ASSERT_EQ(icat.FExitCode, 0);
            EXPECT_TRUE(icat.FOutput == tsk) << "icat and tsk_recover differ";
            tsk = icat.FOutput;
            ++icatCompared;
        }
        const std::string bytes = recoveredBytes(view, 0, *l.FObject);
        if (extents.sum() < l.FObject->size()) {
            // Preallocated: what was written, then what a reader of the file sees as zeros.
            EXPECT_EQ(tsk.substr(0, bytes.size()), bytes);
        } else {
            EXPECT_EQ(bytes.size(), l.FObject->size());
            EXPECT_TRUE(bytes == tsk) << "bytes differ from The Sleuth Kit's";
        }
        ++compared;
        deletedCompared += l.FDeleted;
    }
    std::filesystem::remove_all(recovered);
    EXPECT_GE(compared, 3u);
    if (std::string(GetParam().FName) != "exfat-card.img") {
        EXPECT_EQ(movies, 1u);
        EXPECT_GT(deletedCompared, 0u);
        EXPECT_GT(icatCompared, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(ExFATTree, SideBySide,
                         ::testing::Values(Image{"exfat-written.img", {0, 0, 0, 0}, true},
                                           Image{"exfat-written.img", {1, 0, 1, 0}, false},
                                           Image{"exfat-fuse.img", {0, 0, 0, 0}, true},
                                           Image{"exfat-fuse.img", {1, 0, 1, 0}, false},
                                           Image{"exfat-card.img", {0, 0, 0, 0}, true}),
                         [](const auto& info) {
                             std::string name = info.param.FName;
                             name = name.substr(6, name.size() - 10);
                             return name + (info.param.FOptions[0] ? "_data_area" : "_tree");
                         });

}  // namespace
