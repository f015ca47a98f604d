/*
 * Checks how a view turns byte ranges into pointers: which ranges it serves, when it can answer
 * from chunks it already holds, and what it returns for unreadable blocks or after cancellation.
 * Each test builds a small cache over a fake device without read-ahead, so the recorded reads and
 * request counts come from the view's own calls. Expected bytes are computed from their device
 * offset, with zeros for bad blocks and for the space behind the device end.
 */
#include "DeviceUtils/BlockReaderCacheViewNew.h"

#include "CacheRig.h"

#include <gtest/gtest.h>

namespace
{

using DeviceUtils::BlockReaderCacheViewNew;
using KxTest::CacheRig;
using KxTest::FakeBlockReader;

constexpr uint64_t kChunk = CacheRig::kChunkSize;

// A device of 3 whole chunks and a last chunk of 3 blocks: 13824 bytes, chunks up to 16384.
constexpr uint64_t kDeviceBlocks = 3 * CacheRig::kBlocksPerChunk + 3;
constexpr uint64_t kDeviceBytes = kDeviceBlocks * CacheRig::kBlockSize;

// One getData call and whether it should yield a pointer; a refused range gives null.
struct RangeCase
{
    const char* FName;
    uint64_t FOffset;
    uint32_t FLength;
    bool FServed;
};

class ViewRanges : public ::testing::TestWithParam<RangeCase>
{
};

TEST_P(ViewRanges, ServesWhatFitsOneChunkOfWholeBlocks)
{
    const auto& c = GetParam();
    CacheRig rig(kDeviceBlocks, 0);
    BlockReaderCacheViewNew view(rig.FCache.get());
    const uint8_t* p = view.getData(c.FOffset, c.FLength);
    ASSERT_EQ(p != nullptr, c.FServed);
    // Refused ranges skip the loop because p is null. Bytes from 13824 on, behind the last block,
    // must read as zeros.
    for (uint32_t i = 0; p && i < c.FLength; ++i) {
        uint64_t at = c.FOffset + i;
        ASSERT_EQ(p[i], at < kDeviceBytes ? FakeBlockReader::byteAt(at) : 0) << "at " << at;
    }
}

// A range is served when the blocks it touches number at most one chunk's 8 and lie within the 4
// chunks. Offset 512 with 4096 bytes touches blocks 1 to 8 and fits; offset 1 with the same length
// touches blocks 0 to 8, nine of them, and is refused. The wrapping case would end at offset 4 if
// its sum were taken unchecked.
INSTANTIATE_TEST_SUITE_P(
    BlockReaderCacheViewNew, ViewRanges,
    ::testing::Values(RangeCase{"empty", 0, 0, false},
                      RangeCase{"one_chunk_aligned", 0, kChunk, true},
                      RangeCase{"one_chunk_block_aligned_across", 512, kChunk, true},
                      RangeCase{"one_chunk_unaligned", 1, kChunk, false},
                      RangeCase{"ends_at_chunk_boundary", 100, kChunk - 100, true},
                      RangeCase{"across_boundary", kChunk - 96, 200, true},
                      RangeCase{"past_device_end_inside_last_chunk", kDeviceBytes - 10, 100, true},
                      RangeCase{"end_of_last_chunk", 4 * kChunk - 10, 10, true},
                      RangeCase{"past_last_chunk", 4 * kChunk - 10, 11, false},
                      RangeCase{"offset_wraps", UINT64_MAX - 5, 10, false},
                      RangeCase{"longer_than_a_chunk", 0, kChunk + 1, false}),
    [](const auto& info) { return std::string(info.param.FName); });

TEST(BlockReaderCacheViewNew, RangeEndingAtChunkBoundaryNeedsOnlyThatChunk)
{
    CacheRig rig(kDeviceBlocks, 0);
    BlockReaderCacheViewNew view(rig.FCache.get());
    // The range covers bytes 4196 to 8191. Taking its exclusive end, 8192, for a byte that is
    // needed would read chunk 2 as well.
    ASSERT_TRUE(view.getData(kChunk + 100, kChunk - 100));
    EXPECT_EQ(rig.chunkReads(), std::vector<uint64_t>{1});
}

TEST(BlockReaderCacheViewNew, JoinedChunksServeLaterRangesInsideEither)
{
    CacheRig rig(kDeviceBlocks, 0);
    BlockReaderCacheViewNew view(rig.FCache.get());
    const uint8_t* joined = view.getData(kChunk - 96, 200);
    ASSERT_TRUE(joined);
    uint64_t requests = rig.FCache->totalStatistics().FRequests.load();

    // The joined chunks lie back to back and joined points at offset 4000, so offset 10 is 3990
    // bytes before it and offset 4396 is 396 bytes after it. Equal pointers and an unchanged
    // request count show that the view answered by itself.
    EXPECT_EQ(view.getData(10, 20), joined - (kChunk - 96 - 10));  // wholly inside chunk 0
    EXPECT_EQ(view.getData(kChunk + 300, 50), joined + 396);       // wholly inside chunk 1
    EXPECT_EQ(view.getData(0, kChunk), joined - (kChunk - 96));
    EXPECT_EQ(rig.FCache->totalStatistics().FRequests.load(), requests);

    // A range beyond the joined pair goes back to the cache.
    const uint8_t* p = view.getData(2 * kChunk + 8, 8);
    EXPECT_TRUE(p && *p == FakeBlockReader::byteAt(2 * kChunk + 8));
    EXPECT_GT(rig.FCache->totalStatistics().FRequests.load(), requests);
}

TEST(BlockReaderCacheViewNew, UnreadableBlocksReadAsZerosAndTheViewTellsWhichTheyAre)
{
    CacheRig rig(kDeviceBlocks, 0);
    // Chunk 0 has no readable block at all, yet the view must still serve it as zeros instead of
    // returning null.
    for (uint64_t b = 0; b < CacheRig::kBlocksPerChunk; ++b)
        rig.FReader->setBadBlock(b);
    rig.FReader->setBadBlock(CacheRig::kBlocksPerChunk + 2);
    BlockReaderCacheViewNew view(rig.FCache.get());
    // Across the boundary: the first chunk's part is zeros, the second's is the device's but
    // for its bad block.
    const uint8_t* data = view.getData(kChunk - 96, 2000);
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(std::all_of(data, data + 96, [](uint8_t b) { return b == 0; }));
    for (uint64_t i = 96; i < 2000; ++i) {
        const uint64_t at = kChunk - 96 + i;
        const bool bad = at / CacheRig::kBlockSize == CacheRig::kBlocksPerChunk + 2;
        ASSERT_EQ(data[i], bad ? 0 : FakeBlockReader::byteAt(at)) << at;
    }
    using Run = DeviceUtils::UnreadBlockRun;
    // Cut to the blocks the range touches; the pointer from getData stays good meanwhile.
    EXPECT_EQ(view.unreadBlocks(kChunk - 96, 2000), (std::vector<Run>{{7, 1, true}, {10, 1, true}}));
    EXPECT_EQ(data[0], 0);
    // Blocks count as touched even for a single byte: this is the last byte of bad block 10. The
    // next range starts at block 11, just behind it, and an empty range touches no block.
    EXPECT_TRUE(view.isUnreadable(kChunk + 2 * 512 + 511, 1));
    EXPECT_FALSE(view.isUnreadable(kChunk + 3 * 512, 5000));
    EXPECT_FALSE(view.isUnreadable(kChunk, 0));
    // Block 0 is bad, but a cancelled view no longer says so.
    view.FCancelled = true;
    EXPECT_FALSE(view.isUnreadable(0, 512));
}

TEST(BlockReaderCacheViewNew, CancelledViewAnswersNothingEvenFromWhatItHolds)
{
    CacheRig rig(kDeviceBlocks, 0);
    BlockReaderCacheViewNew scan(rig.FCache.get());
    BlockReaderCacheViewNew writer(rig.FCache.get());
    ASSERT_TRUE(scan.getData(kChunk - 96, 200));  // joined chunks 0 and 1
    ASSERT_TRUE(scan.getData(3 * kChunk, 16));    // holds chunk 3
    EXPECT_FALSE(scan.isCancelled());

    scan.FCancelled = true;
    EXPECT_TRUE(scan.isCancelled());
    // The three offsets cover the chunk held last, the pair joined earlier and a chunk this view
    // never took. The writer shares the cache and still gets data, so cancelling concerns one view
    // and not the cache.
    EXPECT_EQ(scan.getData(3 * kChunk, 16), nullptr);
    EXPECT_EQ(scan.getData(10, 20), nullptr);
    EXPECT_EQ(scan.getData(2 * kChunk, 16), nullptr);
    EXPECT_NE(writer.getData(2 * kChunk, 16), nullptr);
}

TEST(BlockReaderCacheViewNew, DescribesTheDeviceInChunkSegments)
{
    CacheRig rig(kDeviceBlocks, 0);
    BlockReaderCacheViewNew view(rig.FCache.get());
    EXPECT_EQ(view.blockSize(), CacheRig::kBlockSize);
    EXPECT_EQ(view.blockCount(), kDeviceBlocks);
    EXPECT_EQ(view.segmentLength(), kChunk);
    // Segments are chunks: offset 4101 lies in the one that starts at 4096. Absolute positions
    // equal the offsets passed in.
    EXPECT_EQ(view.segmentStart(kChunk + 5), kChunk);
    EXPECT_EQ(view.absolutePosition(12345), 12345u);
}

}  // namespace
