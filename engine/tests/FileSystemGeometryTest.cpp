// The allocation grids the engine hands to reassembly: made from file-system records, and
// probed from a partitioned card image beside sleuthkit's fsstat.

#include "QM/FileSystemGeometry.h"

#include "FileSystems/FileSystemInfo.h"
#include "KxTest/TestEnv.h"
#include "Utils/DataView.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

namespace KxFileSystemGeometryTest
{

using ContentRecognition::AllocationGeometry;

// The first and end values are device sectors, with end exclusive, data counts sectors from first,
// and cluster is in bytes.
FileSystems::FileSystemInfo info(uint64_t first, uint64_t end, uint64_t data, uint32_t cluster)
{
    FileSystems::FileSystemInfo record;
    record.FileSystem = FileSystems::fsFAT32;
    record.FirstSector = first;
    record.EndSector = end;
    record.RelativeDataSector = data;
    record.BlockSize = cluster;
    return record;
}

TEST(FileSystemGeometry, FromARecord)
{
    // The data sector is added to the volume's start before the change to bytes: 63 + 100 = 163,
    // so the origin is byte 83456 while the volume begins at byte 32256.
    EXPECT_EQ(QM::allocationGeometryOf(info(63, 1000, 100, 4096)),
              (AllocationGeometry{63 * 512, 1000 * 512, 4096, 163 * 512}));
    EXPECT_EQ(QM::allocationGeometryOf(info(0, 8, 0, 512)), (AllocationGeometry{0, 4096, 512, 0}));
    EXPECT_EQ(QM::allocationGeometryOf(info(0, 8, 0, 32u << 20)), (AllocationGeometry{0, 4096, 32u << 20, 0}));
    // Each record breaks one rule: 3072 is a multiple of 512 but no power of two, 256 is less than
    // a sector, 64 MiB is too large where 32 MiB passed, 63 to 63 is empty, and the last two
    // overflow 64 bits when multiplied by 512 (2^60 * 2^9 = 2^69).
    for (const auto& bad : {info(63, 1000, 100, 3 * 1024), info(63, 1000, 100, 256),
                            info(63, 1000, 100, 64u << 20), info(63, 63, 100, 4096),
                            info(uint64_t(1) << 60, (uint64_t(1) << 60) + 8, 0, 4096),
                            info(0, 8, ~uint64_t(0), 4096)})
        EXPECT_FALSE(QM::allocationGeometryOf(bad).has_value()) << bad.toString();
}

/// The bytes of an image file as a view.
class FileBytesView : public Utils::DataView
{
public:
    // Reads the whole image once, so it must be complete by now; a file that cannot be opened
    // leaves the view empty, and getData then returns null.
    explicit FileBytesView(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        FBytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    uint64_t absolutePosition(uint64_t offset) const override { return offset; }
    uint32_t blockSize() const override { return 512; }
    uint64_t blockCount() const override { return FBytes.size() / 512; }
    uint32_t segmentLength() const override { return 1 << 20; }
    // Clearing the low 20 bits finds the segment only because its length is a power of two:
    // 1572864 gives 1048576.
    uint64_t segmentStart(uint64_t offset) const override { return offset & ~uint64_t((1 << 20) - 1); }
    const uint8_t* getData(uint64_t offset, uint32_t length) override
    {
        // Testing the offset first keeps the subtraction from wrapping, and comparing with the
        // remainder avoids a sum of offset and length that could overflow.
        if (length == 0 || offset >= FBytes.size() || length > FBytes.size() - offset)
            return nullptr;
        return reinterpret_cast<const uint8_t*>(FBytes.data()) + offset;
    }

private:
    std::string FBytes;
};

TEST(FileSystemGeometry, ProbedFromAPartitionedCardBesideFsstat)
{
    KX_REQUIRE_TOOL("mkfs.fat");
    KX_REQUIRE_TOOL("sfdisk");
    KX_REQUIRE_TOOL("fsstat");
    const std::filesystem::path image = KxTest::workDir() / "geometry-fat16.img";
    const std::string quoted = KxTest::shellQuote(image.string());
    // A 40 MiB card with one partition at sector 63 holding FAT16 of 4 KiB clusters.
    const KxTest::CommandResult made = KxTest::runCommand(
        "rm -f " + quoted + " && truncate -s 40M " + quoted + " && printf 'start=63, type=6\\n' | sfdisk -q " +
        quoted + " && mkfs.fat -F 16 -s 8 --offset 63 " + quoted + " 40928 >/dev/null");
    ASSERT_EQ(made.FExitCode, 0) << made.FOutput;
    const KxTest::CommandResult fsstat = KxTest::runCommand("fsstat -o 63 " + quoted);
    ASSERT_EQ(fsstat.FExitCode, 0) << fsstat.FOutput;
    std::smatch cluster;
    ASSERT_TRUE(std::regex_search(fsstat.FOutput, cluster, std::regex(R"(Cluster Area: (\d+) - (\d+))")));
    const uint64_t firstCluster = std::stoull(cluster[1]);

    FileBytesView view(image);
    const std::vector<AllocationGeometry> grid = QM::probeAllocationGeometry(view);
    ASSERT_EQ(grid.size(), 1u);
    EXPECT_EQ(grid[0].FBegin, 63u * 512);
    // The end follows the size of the file system: 40928 KiB are 81856 sectors, one fewer than the
    // 81857 that the 81920-sector image has from sector 63 on.
    EXPECT_EQ(grid[0].FEnd, (63u + 81856) * 512);
    EXPECT_EQ(grid[0].FUnit, 4096u);
    // With -o 63 fsstat counts sectors from the start of the volume, so the partition's start is
    // added back to get a device offset.
    EXPECT_EQ(grid[0].FOrigin, (63 + firstCluster) * 512);
    std::filesystem::remove(image);
}

}  // namespace KxFileSystemGeometryTest
