// The component passes at the end of a sweep: boot-sector records that gain their directory
// sectors, volumes whose boot sector is lost found from their tables and directories, layouts
// made from directories alone, and what is dropped.

#include "FileSystems/LayoutAnalyzer.h"
#include "FileSystems/LayoutAnalyzerImpl.h"
#include "LayoutTestSupport.h"

#include <gtest/gtest.h>

#include <set>

using namespace FileSystems;
using namespace KxLayoutTest;
using KxSectorTest::SectorView;

namespace
{

/// An image file with some sectors reading as zeros: a boot sector "overwritten" without
/// copying the image.
class ZeroedSectorsView : public KxSectorTest::ImageView
{
public:
    ZeroedSectorsView(const std::filesystem::path& image, std::set<uint64_t> zeroed)
        : ImageView(image), FZeroed(std::move(zeroed))
    {
    }
    const uint8_t* getData(uint64_t offset, uint32_t length) override
    {
        const uint8_t* data = ImageView::getData(offset, length);
        if (!data)
            return nullptr;
        FCopy.assign(data, data + length);
        for (uint64_t sector : FZeroed)
            if (sector * 512 + 512 > offset && sector * 512 < offset + length) {
                const uint64_t from = std::max(sector * 512, offset) - offset;
                const uint64_t to = std::min(sector * 512 + 512, offset + length) - offset;
                std::fill(FCopy.begin() + from, FCopy.begin() + to, 0);
            }
        return FCopy.data();
    }

private:
    std::set<uint64_t> FZeroed;
    std::vector<uint8_t> FCopy;
};

uint64_t dataStart(const FileSystemInfo& info) { return info.FirstSector + info.RelativeDataSector; }

}  // namespace

TEST(ComponentAnalysis, IntactVolumeKeepsItsBootSectorRecordAndGainsItsDirectories)
{
    KX_REQUIRE_SECTOR_IMAGES(dir);
    for (const char* image : {"fat32-s512.img", "fat16-s512.img", "fat12-s512.img"}) {
        const auto records = analyzeImage(dir / image, lamSweep);
        ASSERT_EQ(records.size(), 1u) << image;
        EXPECT_EQ(records[0].Score, 1.0f) << image;
        ASSERT_FALSE(records[0].SR.isEmpty()) << image;
        // The directories start on cluster boundaries or in the FAT12/16 root region.
        for (const Utils::Extent& range : records[0].SR)
            EXPECT_TRUE(range.begin() < records[0].RelativeDataSector ||
                        (range.begin() - records[0].RelativeDataSector) * 512 % records[0].BlockSize == 0)
                << image << " " << range;
    }
    // FAT32: the root directory at cluster 2 is the first range.
    const auto fat32 = analyzeImage(dir / "fat32-s512.img", lamSweep);
    EXPECT_EQ(fat32[0].SR.front().begin(), fat32[0].RelativeDataSector);
}

TEST(ComponentAnalysis, LostFAT32BootSectorAndBackupAreRebuiltFromTableAndDirectories)
{
    KX_REQUIRE_SECTOR_IMAGES(dir);
    const auto intact = analyzeImage(dir / "fat32-s512.img", lamSweep);
    const auto records = analyzeImage(dir / "fat32-noboot.img", lamSweep);
    ASSERT_EQ(records.size(), 1u);
    const FileSystemInfo& info = records[0];
    EXPECT_EQ(info.FileSystem, fsFAT32);
    EXPECT_EQ(dataStart(info), dataStart(intact[0]));
    EXPECT_EQ(info.BlockSize, intact[0].BlockSize);
    EXPECT_LT(info.Score, 1.0f);
    EXPECT_EQ(info.FirstSector, 32u);  // where the first FAT begins
    EXPECT_EQ(info.NumberOfFATs, 2u);
    EXPECT_EQ(info.LengthOfFAT, intact[0].LengthOfFAT);
    EXPECT_EQ(info.RootDirectoryCluster, 2u);
    // The directory sectors the intact volume's sweep saw are found again.
    Utils::ExtentSet expected = intact[0].SR;
    expected.shift(0 - info.FirstSector);
    for (const Utils::Extent& range : expected)
        EXPECT_TRUE(info.SR.contains(range)) << range;
}

TEST(ComponentAnalysis, LostFAT16BootSectorGivesOneRecordFromTheProvenCandidate)
{
    KX_REQUIRE_LAYOUT_IMAGES(dir);
    // mkfs.fat -F 16 -s 4 -r 512 on 32 MiB: 4 reserved sectors, 2 FATs of 64, data at 164.
    const auto records = analyzeImage(dir / "fat16-noboot.img", lamSweep);
    ASSERT_EQ(records.size(), 1u);
    const FileSystemInfo& info = records[0];
    EXPECT_EQ(info.FileSystem, fsFAT16);
    EXPECT_EQ(dataStart(info), 164u);
    EXPECT_EQ(info.BlockSize, 2048u);
    EXPECT_LT(info.Score, 1.0f);
    EXPECT_EQ(info.FirstSector, 4u);
    EXPECT_EQ(info.OffsetOfRootDirectory, 128u * 512);
    EXPECT_EQ(info.LengthOfRootDirectory, 32u * 512);
    // The root directory, taken by a wrong candidate first, still reaches the record.
    EXPECT_TRUE(info.SR.contains(Utils::Extent(128, 129)));
}

TEST(ComponentAnalysis, ExFATTableWithoutBootSectorMakesNoRecord)
{
    KX_REQUIRE_SECTOR_IMAGES(dir);
    ZeroedSectorsView view(dir / "exfat.img", {0, 12});
    ASSERT_TRUE(view.valid());
    LayoutAnalyzer analyzer(&view);
    ASSERT_EQ(analyzer.setOption(loMode, lamSweep), ErrorCodes::resOK);
    ASSERT_EQ(analyzer.start(), ErrorCodes::resOK);
    runToEnd(analyzer);
    EXPECT_EQ(analyzer.fileSystemCount(), 0u);
    bool table = false;
    for (const auto& [sector, component] : analyzer.impl().components())
        table = table || component->componentType() == ctExFATTable;
    EXPECT_TRUE(table) << "the table itself was recognised";
}

TEST(ComponentAnalysis, SubdirectoriesAloneMakeALayoutOfTheirOwn)
{
    // A file system with clusters of 8 sectors whose cluster 2 lies at sector 1000, of which
    // only four subdirectories remain (one names a file at cluster 200), plus two directories
    // whose "." entries fit no geometry: one on a cluster boundary, one not.
    SectorView device(4096);
    const std::pair<uint32_t, uint32_t> subdirectories[] = {{10, 0}, {20, 200}, {35, 0}, {50, 0}};
    for (const auto& [cluster, file] : subdirectories)
        device.set(1000 + uint64_t(cluster - 2) * 8, subdirectorySector(cluster, 2, file));
    device.set(1800, subdirectorySector(7, 2));
    device.set(1805, subdirectorySector(7, 2));

    const auto records = analyzeView(device, lamSweep);
    ASSERT_EQ(records.size(), 1u);
    const FileSystemInfo& info = records[0];
    EXPECT_EQ(info.FileSystem, fsFAT12);  // highest cluster 200
    EXPECT_EQ(info.FirstSector, 1000u);
    EXPECT_EQ(info.RelativeDataSector, 0u);
    EXPECT_EQ(info.BlockSize, 4096u);
    EXPECT_EQ(info.EndSector, 1000u + (200 * 4096 + 1000) / 512);
    EXPECT_EQ(info.BlockCount, 200u);
    EXPECT_LT(info.Score, 0.5f);
    for (const auto& [cluster, file] : subdirectories)
        EXPECT_TRUE(info.SR.contains(Utils::Extent((cluster - 2) * 8, (cluster - 2) * 8 + 1))) << cluster;
    EXPECT_TRUE(info.SR.contains(Utils::Extent(800, 801)));
    EXPECT_FALSE(info.SR.contains(Utils::Extent(805, 806)));
}

TEST(ComponentAnalysis, DeviceWithoutComponentsGivesNoRecords)
{
    SectorView device(2048);
    EXPECT_TRUE(analyzeView(device, lamSweep).empty());
}

TEST(ComponentAnalysis, ManyVolumesOnOneDevice)
{
    KX_REQUIRE_SECTOR_IMAGES(dir);
    const auto records = analyzeImage(dir / "mbr.img", lamSweep);
    std::vector<std::pair<EFileSystem, uint64_t>> found;
    for (const FileSystemInfo& info : records) {
        found.emplace_back(info.FileSystem, info.FirstSector);
        EXPECT_EQ(info.Score, 1.0f);
    }
    EXPECT_EQ(found, (std::vector<std::pair<EFileSystem, uint64_t>>{{fsFAT32, 2048},
                                                                    {fsFAT16, 92160},
                                                                    {fsFAT16, 102400},
                                                                    {fsFAT12, 120832},
                                                                    {fsExFAT, 131072}}));
}
