// Layout analysis followed by volume analysis, driven the way the engine's file-system scan
// drives them at each scan depth, over generated card and disk images.

#include "FileSystems/ELayoutAnalyzerOption.h"
#include "FileSystems/LayoutAnalyzer.h"
#include "FileSystems/Volume.h"
#include "FileSystems/VolumeAnalyzer.h"
#include "FileSystems/VolumeObject.h"
#include "ExFATTestSupport.h"
#include "VolumeTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

using namespace FileSystems;
using namespace KxVolumeTest;

namespace
{

/// The layout and volume analyses of one scan depth (0, 1 or 2), as the engine runs them.
struct DepthScan
{
    DepthScan(Utils::DataView& device, int depth) : FLayout(&device), FVolumes(&device)
    {
        for (uint32_t option : {1, 2, 3, 4, 5, 7, 8, 9, 11})
            EXPECT_EQ(FLayout.setOption(option, 1), ErrorCodes::resOK);
        const uint64_t seeds = depth == 0 ? 1 : depth == 1 ? 4096 : 0;
        EXPECT_EQ(FLayout.setOption(loMode, uint64_t(depth)), ErrorCodes::resOK);
        EXPECT_EQ(FLayout.setOption(loProbeStartSectors, seeds), ErrorCodes::resOK);
        EXPECT_EQ(FLayout.setOption(loProbeAfterSectors, seeds), ErrorCodes::resOK);
        EXPECT_EQ(FLayout.start(), ErrorCodes::resOK);
        while (FLayout.state() == lasRunning)
            EXPECT_EQ(FLayout.step(), ErrorCodes::resOK);

        const VolumeAnalyzerOptions options[] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 0}};
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(FVolumes.setOption(i, options[depth][i]), ErrorCodes::resOK);
        EXPECT_EQ(FVolumes.addVolumes(FLayout), ErrorCodes::resOK);
        EXPECT_EQ(FVolumes.addVolumes(FLayout), ErrorCodes::resNotEmpty);
        EXPECT_EQ(FVolumes.start(), ErrorCodes::resOK);
        while (FVolumes.state() == lasRunning) {
            EXPECT_EQ(FVolumes.step(), ErrorCodes::resOK);
            EXPECT_LE(FVolumes.currentBlock(), FVolumes.endBlock());
        }
        EXPECT_EQ(FVolumes.addVolumes(FLayout), ErrorCodes::resBusy);
    }

    LayoutAnalyzer FLayout;
    VolumeAnalyzer FVolumes;
};

std::vector<std::string> paths(const VolumeImpl& volume)
{
    std::vector<std::string> out;
    for (const Listed& l : listing(volume))
        out.push_back(l.FPath + (l.FDeleted ? " (deleted)" : ""));
    std::sort(out.begin(), out.end());
    return out;
}

/// The files of every volume the scan found, by path below their top folder (the part after a
/// root or detached directory), with their sizes.
std::multimap<std::string, uint64_t> filesFound(const VolumeAnalyzer& volumes)
{
    std::multimap<std::string, uint64_t> files;
    for (size_t v = 0; v < volumes.volumeCount(); ++v) {
        const Volume* volume = volumes.volume(v);
        if (!volume)
            continue;
        for (const Listed& l : listing(*volume->impl(), true))
            if (!l.FObject->isDirectory()) {
                const size_t detached = l.FPath.rfind("<detached ", 0) == 0 ? l.FPath.find('/') : std::string::npos;
                files.emplace(detached == std::string::npos ? l.FPath : l.FPath.substr(detached + 1), l.FObject->size());
            }
    }
    return files;
}

}  // namespace

TEST(VolumeAnalysisEndToEnd, AQuickFormattedCardsLostFoldersAreFoundAtDepthTwoAsAtDepthOne)
{
    KX_REQUIRE_QUICK_FORMATTED_CARD(dir);
    KxSectorTest::ImageView view(dir / "quick-formatted-card.img");
    ASSERT_TRUE(view.valid());
    std::ifstream list(dir / "lost-files.txt");
    std::vector<std::string> lost;
    for (std::string line; std::getline(list, line);)
        lost.push_back(line);
    ASSERT_GT(lost.size(), 200u);

    std::map<int, std::multimap<std::string, uint64_t>> found;
    for (int depth : {1, 2}) {
        DepthScan scan(view, depth);
        found[depth] = filesFound(scan.FVolumes);
    }
    // The deeper scan finds every file the normal one finds, under the same path.
    std::vector<std::string> missing;
    for (const auto& [path, size] : found[1]) {
        bool there = false;
        for (auto [it, end] = found[2].equal_range(path); it != end && !there; ++it)
            there = it->second == size;
        if (!there)
            missing.push_back(path);
    }
    EXPECT_TRUE(missing.empty()) << missing.size() << " files found at depth 1 only, first " << missing.front();
    // Both find the old folders behind the new ones: the lost files by their names (a folder
    // whose parent's entry the new photos overwrote has no name of its own).
    auto baseName = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
    for (int depth : {1, 2}) {
        std::multiset<std::string> names;
        for (const auto& [path, size] : found[depth])
            names.insert(baseName(path));
        size_t lostFound = 0;
        for (const std::string& path : lost)
            if (const auto it = names.find(baseName(path)); it != names.end()) {
                names.erase(it);
                ++lostFound;
            }
        // The new photos overwrote the first old folders.
        EXPECT_GE(lostFound, lost.size() / 2) << "depth " << depth;
        RecordProperty("lost_files_found_depth_" + std::to_string(depth), int(lostFound));
        RecordProperty("files_found_depth_" + std::to_string(depth), int(found[depth].size()));
    }
}

TEST(VolumeAnalysisEndToEnd, CardsGiveTheSameTreeAtEveryDepth)
{
    KX_REQUIRE_CARD_IMAGES(dir);
    for (const char* name : {"card-fat12.img", "card-fat16.img", "card-fat32.img"}) {
        SCOPED_TRACE(name);
        KxSectorTest::ImageView view(dir / name);
        ASSERT_TRUE(view.valid());
        const auto direct = analyze(view, {*fatInfoFromBootSector(view)});
        const auto expected = paths(*direct->volume(0));
        for (int depth = 0; depth <= 2; ++depth) {
            SCOPED_TRACE(::testing::Message() << "depth " << depth);
            DepthScan scan(view, depth);
            ASSERT_EQ(scan.FVolumes.volumeCount(), 1u);
            const Volume* volume = scan.FVolumes.volume(0);
            ASSERT_NE(volume, nullptr);
            EXPECT_EQ(paths(*volume->impl()), expected);
        }
    }
}

TEST(VolumeAnalysisEndToEnd, FoldersNamedOnlyInOEMLettersAreFoundAtEveryDepth)
{
    // The root's only entry is ÉTÉ, which holds NOÄL: 8.3 names with code-page letters and no
    // long name. No sector that names them may be lost to the sweep, nor the root with them.
    KX_REQUIRE_CARD_IMAGES(dir);
    const std::vector<std::string> expected = {"\u00c9T\u00c9", "\u00c9T\u00c9/NO\u00c4L",
                                               "\u00c9T\u00c9/NO\u00c4L/NOTE.TXT", "\u00c9T\u00c9/PHOTO1.JPG"};
    for (const char* name : {"card-oem-fat12.img", "card-oem-fat16.img", "card-oem-fat32.img"}) {
        SCOPED_TRACE(name);
        KxSectorTest::ImageView view(dir / name);
        ASSERT_TRUE(view.valid());
        for (int depth = 0; depth <= 2; ++depth) {
            SCOPED_TRACE(::testing::Message() << "depth " << depth);
            DepthScan scan(view, depth);
            ASSERT_EQ(scan.FVolumes.volumeCount(), 1u);
            const Volume* volume = scan.FVolumes.volume(0);
            ASSERT_NE(volume, nullptr);
            EXPECT_EQ(paths(*volume->impl()), expected);
            EXPECT_EQ(volume->impl()->detachedDirectoryCount(), 0u);
        }
    }
}

TEST(VolumeAnalysisEndToEnd, SmallFAT12CardsGiveOneVolumeWithMtoolsBytesAtTheDeepestDepth)
{
    // The first root sector holds little and so reads as one more sector of the second FAT
    // copy, which then measures longer than the first and is not found as its copy. The table
    // must still not make a second volume whose data area is placed elsewhere.
    KX_REQUIRE_CARD_IMAGES(dir);
    for (const char* name : {"card-small-fat12.img", "card-small-fat12-label.img"}) {
        SCOPED_TRACE(name);
        KxSectorTest::ImageView view(dir / name);
        ASSERT_TRUE(view.valid());
        const std::filesystem::path readout = dir / "readout" / name;
        std::vector<std::string> expected;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(readout))
            expected.push_back(std::filesystem::relative(entry.path(), readout).string());
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(expected.size(), 4u);

        DepthScan scan(view, 2);
        ASSERT_EQ(scan.FVolumes.volumeCount(), 1u);
        const Volume* volume = scan.FVolumes.volume(0);
        ASSERT_NE(volume, nullptr);
        EXPECT_EQ(volume->fileSystemInfo().FirstSector, 0u);
        EXPECT_EQ(paths(*volume->impl()), expected);
        EXPECT_EQ(volume->impl()->detachedDirectoryCount(), 0u);
        for (const Listed& l : listing(*volume->impl())) {
            if (!l.FObject->isDirectory()) {
                EXPECT_TRUE(recoveredBytes(view, 0, *l.FObject) == fileContents(readout / l.FPath))
                    << l.FPath;  // not printed: binary
            }
        }
    }
}

TEST(VolumeAnalysisEndToEnd, PartitionedDiskGivesOneTreePerFATVolume)
{
    KX_REQUIRE_SECTOR_IMAGES(dir);
    KxSectorTest::ImageView view(dir / "mbr.img");
    ASSERT_TRUE(view.valid());
    DepthScan scan(view, 1);
    size_t fatVolumes = 0;
    for (size_t i = 0; i < scan.FVolumes.volumeCount(); ++i) {
        const Volume* volume = scan.FVolumes.volume(i);
        if (!volume || volume->fileSystemInfo().FileSystem == fsExFAT)
            continue;
        ++fatVolumes;
        EXPECT_NE(volume->rootDirectory(), nullptr) << i;
    }
    EXPECT_EQ(fatVolumes, 4u);
}

TEST(VolumeAnalysisEndToEnd, CardWithoutBootSectorsStillGivesItsFiles)
{
    // Boot sector and backup zeroed: the sweep assembles the volume from its tables and
    // directories, and the scanner reads the directories the sweep saw.
    KX_REQUIRE_SECTOR_IMAGES(dir);
    KxSectorTest::ImageView view(dir / "fat32-noboot.img");
    ASSERT_TRUE(view.valid());
    DepthScan scan(view, 2);
    ASSERT_GE(scan.FVolumes.volumeCount(), 1u);
    std::vector<std::string> all;
    for (size_t i = 0; i < scan.FVolumes.volumeCount(); ++i)
        if (const Volume* volume = scan.FVolumes.volume(i))
            for (const Listed& l : listing(*volume->impl(), true))
                all.push_back(l.FPath);
    auto has = [&](const std::string& tail) {
        return std::any_of(all.begin(), all.end(), [&](const std::string& p) {
            return p.size() >= tail.size() && p.compare(p.size() - tail.size(), tail.size(), tail) == 0;
        });
    };
    EXPECT_TRUE(has("Holiday picture number one.jpg"));
    EXPECT_TRUE(has("A rather long file name 40.txt"));
}

TEST(VolumeAnalysisEndToEnd, ExFATImagesGiveTheSameTreeAtEveryDepth)
{
    KX_REQUIRE_EXFAT_IMAGES(dir);
    for (const char* name : {"exfat-written.img", "exfat-fuse.img"}) {
        if (!std::filesystem::exists(dir / name))
            continue;  // exfat-fuse.img needs loop devices and FUSE
        SCOPED_TRACE(name);
        KxSectorTest::ImageView view(dir / name);
        ASSERT_TRUE(view.valid());
        const auto direct = analyze(view, {*KxExFATTest::exfatInfoFromBootSector(view)}, {0, 0, 0, 0});
        const auto expected = paths(*direct->volume(0));
        ASSERT_GT(expected.size(), 100u);
        for (int depth = 0; depth <= 2; ++depth) {
            SCOPED_TRACE(::testing::Message() << "depth " << depth);
            DepthScan scan(view, depth);
            ASSERT_EQ(scan.FVolumes.volumeCount(), 1u);
            const Volume* volume = scan.FVolumes.volume(0);
            ASSERT_NE(volume, nullptr);
            EXPECT_EQ(volume->fileSystemInfo().FileSystem, fsExFAT);
            EXPECT_EQ(paths(*volume->impl()), expected);
        }
    }
}
