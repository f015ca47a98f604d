// The exFAT directory-tree scanner over images made by mkfs.exfat and the fixture writer:
// every file the writer put down comes back under its path with its bytes, present, deleted
// and preallocated alike, whichever candidate sectors the scan reads; a large sparse card
// with files past 4 GiB.

#include "ExFATTestSupport.h"
#include "VolumeTestSupport.h"

#include <gtest/gtest.h>

#include <map>

using namespace FileSystems;
using namespace KxVolumeTest;

namespace
{

/// Every file below payload, by its path relative to it.
std::map<std::string, std::string> payloadFiles(const std::filesystem::path& payload)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(payload))
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), payload).string()] = fileContents(entry.path());
    return files;
}

class WrittenImage : public ::testing::TestWithParam<VolumeAnalyzerOptions>
{
};

TEST_P(WrittenImage, EveryFileUnderItsPathWithItsBytes)
{
    KX_REQUIRE_EXFAT_IMAGES(dir);
    KxSectorTest::ImageView view(dir / "exfat-written.img");
    ASSERT_TRUE(view.valid());
    const auto info = KxExFATTest::exfatInfoFromBootSector(view);
    ASSERT_TRUE(info);

    const auto analyzer = analyze(view, {*info}, GetParam());
    const VolumeImpl* volume = analyzer->volume(0);
    ASSERT_NE(volume, nullptr);
    ASSERT_NE(volume->rootDirectory(), nullptr);
    const bool dataArea = GetParam()[vaoDataArea] != 0;
    const auto list = listing(*volume, true);

    size_t checked = 0;
    for (const auto& [path, bytes] : payloadFiles(dir / "payload-written")) {
        SCOPED_TRACE(path);
        std::string ours = path;
        if (path.rfind("<orphan>/", 0) == 0) {
            // The orphaned folder is found only by reading the data area, as a detached one.
            if (!dataArea)
                continue;
            ASSERT_EQ(volume->detachedDirectoryCount(), 1u);
            ours = "<detached 0>/" + path.substr(9);
        }
        const Listed* l = find(list, ours);
        ASSERT_NE(l, nullptr);
        const bool deleted = path.find("Deleted") != std::string::npos || path.rfind("Old folder/", 0) == 0 ||
                             path.rfind("<orphan>/", 0) == 0;
        EXPECT_EQ(l->FDeleted, deleted);
        EXPECT_EQ(recoveredBytes(view, 0, *l->FObject), bytes);
        ++checked;
    }
    EXPECT_GT(checked, 150u);
    if (!dataArea) {
        EXPECT_EQ(volume->detachedDirectoryCount(), 0u);
    }

    // The preallocated recordings keep the size their entries give; their extents end where
    // the writing ended.
    const Listed* recording = find(list, "Preallocated/Recording 1.mp4");
    ASSERT_NE(recording, nullptr);
    EXPECT_EQ(recording->FObject->size(), 4u * info->BlockSize);
    EXPECT_EQ(recording->FObject->dataExtents().sum(), info->BlockSize);
    EXPECT_TRUE(find(list, "Preallocated/Recording 3.mp4")->FObject->dataExtents().isEmpty());
    // The long folder before its parent is read as one run: no piece of it is left over.
    const Listed* folder = find(list, "Parent folder/A long folder before its parent");
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->FObject->dataExtents().count(), 1u);
    EXPECT_EQ(folder->FObject->dataExtents().sum(), 4u * info->BlockSize);
}

INSTANTIATE_TEST_SUITE_P(FSScannerExFAT, WrittenImage,
                         ::testing::Values(VolumeAnalyzerOptions{0, 0, 0, 0}, VolumeAnalyzerOptions{1, 0, 1, 0}));

}  // namespace

TEST(FSScannerExFATImage, LargeCardPast4GiB)
{
    KX_REQUIRE_EXFAT_IMAGES(dir);
    KxSectorTest::ImageView view(dir / "exfat-card.img");
    ASSERT_TRUE(view.valid());
    const auto info = KxExFATTest::exfatInfoFromBootSector(view);
    ASSERT_TRUE(info);
    ASSERT_EQ(info->BlockSize, 128u * 1024);
    // Only the tree: reading every cluster of the card is what the deep scan is for.
    uint64_t steps = 0;
    const auto analyzer = analyze(view, {*info}, {0, 0, 0, 0}, &steps);
    EXPECT_LT(steps, 100u);
    const VolumeImpl* volume = analyzer->volume(0);
    ASSERT_NE(volume, nullptr);
    const auto list = listing(*volume);
    for (const auto& [path, bytes] : payloadFiles(dir / "payload-card")) {
        SCOPED_TRACE(path);
        const Listed* l = find(list, path);
        ASSERT_NE(l, nullptr);
        EXPECT_GT(l->FObject->dataExtents().beginPos(), uint64_t(4) << 30);
        EXPECT_EQ(recoveredBytes(view, 0, *l->FObject), bytes);
    }
}
