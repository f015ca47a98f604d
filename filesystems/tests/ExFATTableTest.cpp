// The exFAT allocation-table copy: the plausibility check, entries read in windows, and the
// chain walk with its statuses, its loop guard and its bound.

#include "FileSystems/ExFATTable.h"
#include "TinyExFATVolume.h"

#include <gtest/gtest.h>

using namespace FileSystems;

namespace
{

/// A volume of clusterCount clusters whose FAT of fatSectors sectors starts at sector 1.
struct TableVolume
{
    explicit TableVolume(uint64_t clusterCount, uint32_t fatSectors = 0)
        : FView(1 + (fatSectors ? fatSectors : (clusterCount + 2 + 127) / 128))
    {
        FInfo.FileSystem = fsExFAT;
        FInfo.BlockSize = 4096;
        FInfo.BlockCount = clusterCount;
        FInfo.NumberOfFATs = 1;
        FInfo.OffsetOfFirstFAT = 512;
        FInfo.LengthOfFAT = uint64_t(FView.blockCount() - 1) * 512;
        set(0, 0xFFFFFFF8);
        set(1, 0xFFFFFFFF);
    }
    void set(uint32_t cluster, uint32_t value)
    {
        Utils::toLittleEndian32(value, &FView.sector(1 + cluster / 128)[4 * (cluster % 128)]);
    }
    void chain(const std::vector<uint32_t>& clusters)
    {
        for (size_t i = 0; i < clusters.size(); ++i)
            set(clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : 0xFFFFFFFF);
    }
    KxSectorTest::SectorView FView;
    FileSystemInfo FInfo;
};

}  // namespace

TEST(ExFATTable, CopyIsAcceptedWithTenPlausibleEntriesPerImplausibleOne)
{
    TableVolume v(1000);
    // Entries 2 .. 1001 of the 1024 read: 0 and chains are plausible.
    for (uint32_t c = 10; c < 100; ++c)
        v.set(c, c + 1);
    EXPECT_TRUE(ExFATTable(&v.FView, v.FInfo, 0).isValid());
    // 1022 entries checked: 92 implausible ones are fewer than a tenth, 93 are not.
    for (uint32_t c = 200; c < 292; ++c)
        v.set(c, 0xFFFFFFF7);  // a bad-cluster mark counts as implausible
    EXPECT_TRUE(ExFATTable(&v.FView, v.FInfo, 0).isValid());
    v.set(292, 1);
    EXPECT_FALSE(ExFATTable(&v.FView, v.FInfo, 0).isValid());
}

TEST(ExFATTable, UnreadableOrEmptyCopyIsRejected)
{
    TableVolume v(100);
    v.FView.fail(1);
    EXPECT_FALSE(ExFATTable(&v.FView, v.FInfo, 0).isValid());
    FileSystemInfo none = v.FInfo;
    none.LengthOfFAT = 0;
    EXPECT_FALSE(ExFATTable(&v.FView, none, 0).isValid());
}

TEST(ExFATTable, OnlyTheEntriesOfTheVolumesClustersAreRead)
{
    // The boot sector claims a copy far longer than 100 clusters need (and than the view).
    TableVolume v(100, 3);
    v.FInfo.LengthOfFAT = uint64_t(1) << 40;
    ExFATTable table(&v.FView, v.FInfo, 0);
    EXPECT_EQ(table.sectorCount(), 1u);  // 102 entries fit one sector
    EXPECT_TRUE(table.isValid());
    EXPECT_EQ(table.nextCluster(1000), 0u);
}

TEST(ExFATTable, EntriesAcrossWindows)
{
    TableVolume v(10000);
    v.chain({5, 4200, 9000, 130, 4096, 4095});
    ExFATTable table(&v.FView, v.FInfo, 0);
    ASSERT_TRUE(table.isValid());
    EXPECT_EQ(table.nextCluster(4200), 9000u);
    EXPECT_EQ(table.nextCluster(5), 4200u);
    EXPECT_EQ(table.nextCluster(4096), 4095u);
    EXPECT_EQ(table.nextCluster(4095), 0xFFFFFFFFu);
    EXPECT_EQ(table.nextCluster(6), 0u);
    EXPECT_EQ(table.nextCluster(UINT32_MAX), 0u);

    // A sector that cannot be read gives 0 for its entries, the others stay readable.
    v.FView.fail(1 + 9000 / 128);
    ExFATTable damaged(&v.FView, v.FInfo, 0);
    EXPECT_EQ(damaged.nextCluster(9000), 0u);
    EXPECT_EQ(damaged.nextCluster(4200), 9000u);
}

TEST(ExFATTable, ChainStatuses)
{
    TableVolume v(200);
    v.chain({10, 11, 12});              // end of chain
    v.chain({20, 25, 21});              // fragmented
    v.set(30, 31), v.set(31, 32), v.set(32, 30);  // loop back
    v.set(40, 41), v.set(41, 0);        // free after more than one
    v.set(50, 0xFFFFFFF7);              // bad-cluster mark
    v.set(55, 1);                       // link below 2
    v.set(56, 202);                     // link past the last cluster (201)
    // 60: free; 61, 62 free; 63 in use: a freed file starting at 60.
    v.set(63, 0xFFFFFFFF);
    ExFATTable table(&v.FView, v.FInfo, 0);
    ASSERT_TRUE(table.isValid());

    const struct
    {
        const char* FName;
        uint32_t FFirst;
        uint64_t FLength;
        std::vector<uint32_t> FClusters;
        EChainStatus FStatus;
        EChainLength FLengthStatus;
    } Cases[] = {
        {"chain", 10, 3 * 4096, {10, 11, 12}, csEndOfChain, clExact},
        {"chain longer than the length", 10, 4096, {10, 11, 12}, csEndOfChain, clLong},
        {"fragmented chain", 20, 3 * 4096 - 1, {20, 25, 21}, csEndOfChain, clExact},
        {"loop", 30, 0, {30, 31, 32}, csLoop, clLong},
        {"free later", 40, 2 * 4096, {40, 41}, csFreeLater, clExact},
        {"bad-cluster mark", 50, 4096, {50}, csBadLink, clExact},
        {"link below 2", 55, 4096, {55}, csBadLink, clExact},
        {"link past the volume", 56, 4096, {56}, csBadLink, clExact},
        {"freed file: the free run the length needs", 60, 3 * 4096, {60, 61, 62}, csFreeAfterFirst, clExact},
        {"freed file: the run stops at a cluster in use", 60, 5 * 4096, {60, 61, 62}, csFreeAfterFirst, clShort},
        {"first cluster 1", 1, 4096, {}, csBadLink, clShort},
        {"first cluster past the volume", 202, 4096, {}, csBadLink, clShort},
    };
    std::vector<uint32_t> clusters{99};
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.FName);
        EChainStatus status;
        EChainLength length;
        EXPECT_TRUE(table.followChain(c.FFirst, clusters, c.FLength, status, length));
        EXPECT_EQ(clusters, c.FClusters);
        EXPECT_EQ(status, c.FStatus);
        EXPECT_EQ(length, c.FLengthStatus);
    }
}

TEST(ExFATTable, ChainWalkStopsAtItsBound)
{
    TableVolume v(5000);
    std::vector<uint32_t> all;
    for (uint32_t c = 2; c < 5002; ++c)
        all.push_back(c);
    v.chain(all);
    ExFATTable table(&v.FView, v.FInfo, 0);
    ASSERT_TRUE(table.isValid());
    std::vector<uint32_t> clusters;
    EChainStatus status;
    EChainLength length;
    table.followChain(2, clusters, 4096 * 3, status, length, 4);
    EXPECT_EQ(clusters, (std::vector<uint32_t>{2, 3, 4, 5}));
    EXPECT_EQ(status, csBadLink);
    EXPECT_EQ(length, clLong);
    table.followChain(2, clusters, 0, status, length);
    EXPECT_EQ(clusters.size(), 5000u);
    EXPECT_EQ(status, csEndOfChain);
}
