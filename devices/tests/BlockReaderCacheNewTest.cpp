#include "DeviceUtils/BlockReaderCacheNew.h"

#include "CacheRig.h"
#include "DeviceUtils/BlockReaderCacheChunk.h"
#include "DeviceUtils/BlockReaderCacheViewNew.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace
{

using DeviceUtils::BlockReaderCacheViewNew;
using KxTest::CacheRig;
using KxTest::FakeBlockReader;
using Report = KxTest::RecordingHandler::Report;
using ErrorCodes::resIOError;
using ErrorCodes::resNotReady;
using ErrorCodes::resOK;

/// Whether the bytes at p are the device's bytes at offset, with the listed blocks as zeros.
::testing::AssertionResult deviceBytes(const uint8_t* p, uint64_t offset, size_t length,
                                       const std::vector<uint64_t>& zeroBlocks = {})
{
    if (!p)
        return ::testing::AssertionFailure() << "no data";
    for (size_t i = 0; i < length; ++i) {
        uint64_t at = offset + i;
        bool zero = std::find(zeroBlocks.begin(), zeroBlocks.end(), at / CacheRig::kBlockSize) != zeroBlocks.end();
        uint8_t expected = zero ? 0 : FakeBlockReader::byteAt(at);
        if (p[i] != expected)
            return ::testing::AssertionFailure() << "byte at offset " << at << " is " << int(p[i])
                                                 << ", expected " << int(expected);
    }
    return ::testing::AssertionSuccess();
}

struct ReadAheadCase
{
    uint32_t FReadAhead;
    uint64_t FChunkCount;
    uint64_t FMiss;
    std::vector<uint64_t> FExpected;
};

class ReadAhead : public ::testing::TestWithParam<ReadAheadCase>
{
};

TEST_P(ReadAhead, DeviceSeesTheMissThenTheFollowingChunksInOrder)
{
    const auto& c = GetParam();
    CacheRig rig(c.FChunkCount * CacheRig::kBlocksPerChunk, c.FReadAhead);
    auto chunk = rig.FCache->getChunk(c.FMiss);
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->chunkIndex(), c.FMiss);
    rig.settle(c.FExpected.size());
    EXPECT_EQ(rig.chunkReads(), c.FExpected);
}

INSTANTIATE_TEST_SUITE_P(
    BlockReaderCacheNew, ReadAhead,
    ::testing::Values(ReadAheadCase{0, 20, 3, {3}},                            // no window
                      ReadAheadCase{4, 20, 3, {3, 4, 5, 6, 7}},                // the engine's window
                      ReadAheadCase{6, 20, 3, {3, 4, 5, 6, 7, 8, 9, 10, 11}},  // batches of 4
                      ReadAheadCase{4, 6, 3, {3, 4, 5}}));                     // device end

TEST(BlockReaderCacheNew, TwoSimultaneousMissesOnOneChunkReadItOnce)
{
    CacheRig rig(10 * CacheRig::kBlocksPerChunk, 0);
    rig.FReader->holdReads();

    std::shared_ptr<DeviceUtils::BlockReaderCacheChunk> first, second;
    std::thread a([&] { first = rig.FCache->getChunk(5); });
    ASSERT_TRUE(rig.FReader->waitForReads(1));  // the worker is inside the read of chunk 5
    std::thread b([&] { second = rig.FCache->getChunk(5); });
    while (rig.FCache->totalStatistics().FRequests.load() < 2)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // b queues its request
    rig.FReader->releaseReads();
    a.join();
    b.join();

    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(first->data(), second->data());
    EXPECT_TRUE(deviceBytes(second->data(), 5 * CacheRig::kChunkSize, CacheRig::kChunkSize));
    EXPECT_EQ(rig.chunkReads(), std::vector<uint64_t>{5});
    // b is normally answered by the worker as a delayed hit; on a machine too busy to let it
    // queue in time it finds the chunk cached itself. Either way chunk 5 is read once.
    const auto& stats = rig.FCache->totalStatistics();
    EXPECT_EQ(stats.FCacheMisses.load(), 1u);
    EXPECT_EQ(stats.FDelayedCacheHits.load() + stats.FImmediateCacheHits.load(), 1u);
}

TEST(BlockReaderCacheNew, ReaderFollowingTheReadAheadIsAnsweredBeforeTheBatchEnds)
{
    CacheRig rig(10 * CacheRig::kBlocksPerChunk, 4);
    rig.FReader->holdReadsFrom(1);  // chunk 0 is read, the read-ahead stops at chunk 1
    ASSERT_TRUE(rig.FCache->getChunk(0));
    ASSERT_TRUE(rig.FReader->waitForReads(2));

    std::promise<bool> answered;
    std::thread follower([&] { answered.set_value(bool(rig.FCache->getChunk(1))); });
    while (rig.FCache->totalStatistics().FRequests.load() < 2)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the follower queues

    // Chunk 1 arrives; the read of chunk 2 is held, so the batch cannot end.
    rig.FReader->holdReadsFrom(2);
    auto result = answered.get_future();
    bool inTime = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    rig.FReader->releaseReads();
    follower.join();
    ASSERT_TRUE(inTime) << "the follower waited for the whole batch";
    EXPECT_TRUE(result.get());
}

TEST(BlockReaderCacheNew, HeldChunkSurvivesEvictionAndGoesOnceReleased)
{
    const uint64_t chunk = CacheRig::kChunkSize;
    CacheRig rig(20 * CacheRig::kBlocksPerChunk, 0, 2 * CacheRig::kChunkSize);
    BlockReaderCacheViewNew holder(rig.FCache.get());
    BlockReaderCacheViewNew other(rig.FCache.get());

    // Chunk 0 is released (moving to chunk 1) and taken again from the cache before any
    // eviction pass, so it is held while its release-order entry is still there.
    ASSERT_TRUE(holder.getData(0, 64));
    ASSERT_TRUE(holder.getData(chunk, 64));
    const uint8_t* held = holder.getData(100, 64);
    ASSERT_TRUE(deviceBytes(held, 100, 64));

    for (uint64_t c = 2; c <= 10; ++c)
        ASSERT_TRUE(deviceBytes(other.getData(c * chunk, 64), c * chunk, 64));
    // Evicted buffers are recycled at once, so a lost hold would show as other bytes here.
    EXPECT_TRUE(deviceBytes(held, 100, 64));
    EXPECT_TRUE(deviceBytes(holder.getData(200, 64), 200, 64));
    EXPECT_EQ(rig.chunkReads(), (std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    // Once the holder moves on, chunk 0 is the oldest released chunk, so the eviction pass
    // after the miss on chunk 12 removes it at the latest. The worker runs that pass after
    // answering, so a further miss (chunk 16) is what orders it before the look for chunk 0.
    ASSERT_TRUE(holder.getData(15 * chunk, 64));
    ASSERT_TRUE(other.getData(12 * chunk, 64));
    ASSERT_TRUE(holder.getData(16 * chunk, 64));
    EXPECT_TRUE(deviceBytes(other.getData(0, 64), 0, 64));
    EXPECT_EQ(rig.chunkReads(), (std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 12, 16, 0}));
}

TEST(BlockReaderCacheNew, SecondSequentialPassTakesNoNewBuffers)
{
    // A limit below the device: buffers come back through eviction, so two passes together
    // stay within the limit, the read-ahead batch and the chunk the view holds (how many of
    // those the first pass already took depends on how far the read-ahead got ahead of the
    // reader). A limit above the device: the second pass is all hits and takes none.
    for (const uint32_t limitChunks : {6u, 100u}) {
        SCOPED_TRACE(::testing::Message() << "limit of " << limitChunks << " chunks");
        const uint64_t chunks = 48;
        CacheRig rig(chunks * CacheRig::kBlocksPerChunk, 4, limitChunks * CacheRig::kChunkSize);
        BlockReaderCacheViewNew view(rig.FCache.get());
        auto pass = [&] {
            for (uint64_t c = 0; c < chunks; ++c) {
                const uint64_t at = c * CacheRig::kChunkSize + 7;
                ASSERT_TRUE(deviceBytes(view.getData(at, 100), at, 100));
            }
        };
        pass();
        const size_t made = rig.FCache->chunkBuffersMade();
        const size_t bound = std::min<size_t>(chunks, limitChunks + 4 + 1 + 1);
        EXPECT_LE(made, bound);
        pass();
        if (limitChunks < chunks)
            EXPECT_LE(rig.FCache->chunkBuffersMade(), bound);
        else
            EXPECT_EQ(rig.FCache->chunkBuffersMade(), made);
    }
}

struct BadBlockCase
{
    const char* FName;
    std::vector<std::pair<uint64_t, ErrorCodes::EResult>> FBad;  // blocks of chunk 2
    std::vector<Report> FReports;                                // in order
};

class BadBlocks : public ::testing::TestWithParam<BadBlockCase>
{
};

TEST_P(BadBlocks, OnlyUnreadableBlocksAreZeroedAndEachRunIsReportedExactly)
{
    const auto& c = GetParam();
    constexpr uint64_t base = 2 * CacheRig::kBlocksPerChunk;  // chunk 2 starts at block 16
    CacheRig rig(4 * CacheRig::kBlocksPerChunk, 0);
    std::vector<uint64_t> zeroBlocks;
    for (auto [block, result] : c.FBad) {
        rig.FReader->setBadBlock(base + block, result);
        zeroBlocks.push_back(base + block);
    }
    {
        BlockReaderCacheViewNew view(rig.FCache.get());
        EXPECT_TRUE(deviceBytes(view.getData(base * CacheRig::kBlockSize, CacheRig::kChunkSize),
                                base * CacheRig::kBlockSize, CacheRig::kChunkSize, zeroBlocks));
    }
    rig.destroyCache();  // delivers what the miss left pending

    std::vector<Report> expected;
    for (Report r : c.FReports) {
        r.FFirst += base;
        expected.push_back(r);
    }
    EXPECT_EQ(rig.FHandler.reports(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    BlockReaderCacheNew, BadBlocks,
    ::testing::Values(
        BadBlockCase{"none", {}, {{resOK, 0, 8}}},
        BadBlockCase{"middle", {{3, resIOError}}, {{resOK, 0, 3}, {resIOError, 3, 1}, {resOK, 4, 4}}},
        BadBlockCase{"first", {{0, resIOError}}, {{resIOError, 0, 1}, {resOK, 1, 7}}},
        BadBlockCase{"last", {{7, resIOError}}, {{resOK, 0, 7}, {resIOError, 7, 1}}},
        BadBlockCase{"adjacent", {{2, resIOError}, {3, resIOError}},
                     {{resOK, 0, 2}, {resIOError, 2, 2}, {resOK, 4, 4}}},
        BadBlockCase{"apart", {{1, resIOError}, {5, resIOError}},
                     {{resOK, 0, 1}, {resIOError, 1, 1}, {resOK, 2, 3}, {resIOError, 5, 1}, {resOK, 6, 2}}},
        BadBlockCase{"different errors", {{2, resIOError}, {3, resNotReady}},
                     {{resOK, 0, 2}, {resIOError, 2, 1}, {resNotReady, 3, 1}, {resOK, 4, 4}}}),
    [](const auto& info) {
        std::string name = info.param.FName;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST(BlockReaderCacheNew, ChunkWithNoReadableBlockReadsAsZerosAndListsItsBlocks)
{
    CacheRig rig(4 * CacheRig::kBlocksPerChunk, 0);
    rig.FReader->setBadBlocks(8, 16);

    auto chunk = rig.FCache->getChunk(1);
    ASSERT_TRUE(chunk);
    EXPECT_TRUE(deviceBytes(chunk->data(), CacheRig::kChunkSize, CacheRig::kChunkSize,
                            {8, 9, 10, 11, 12, 13, 14, 15}));
    // The chunk, then blocks 0 and 1; from the second failure in a row on, each failure
    // doubles the step (blocks 3 and 7).
    std::vector<FakeBlockReader::Read> reads{{8, 8}, {8, 1}, {9, 1}, {11, 1}, {15, 1}};
    EXPECT_EQ(rig.FReader->reads(), reads);
    using Run = DeviceUtils::UnreadBlockRun;
    EXPECT_EQ(chunk->unreadRuns(), (std::vector<Run>{{8, 2, true}, {10, 1, false}, {11, 1, true},
                                                      {12, 3, false}, {15, 1, true}}));
    EXPECT_TRUE(rig.FCache->getChunk(1));  // answered from the map
    EXPECT_EQ(rig.FReader->reads().size(), reads.size());

    chunk.reset();
    rig.destroyCache();
    // The blocks passed over are reported only once they are lost (a reader needs them).
    EXPECT_EQ(rig.FHandler.reports(),
              (std::vector<Report>{{resIOError, 8, 2}, {resIOError, 11, 1}, {resIOError, 15, 1}}));
}

TEST(BlockReaderCacheNew, ShortLastChunkEndsInZerosAndReportsOnlyRealBlocks)
{
    CacheRig rig(3 * CacheRig::kBlocksPerChunk + 3, 0);
    ASSERT_EQ(rig.FCache->FChunkCount, 4u);
    {
        auto chunk = rig.FCache->getChunk(3);
        ASSERT_TRUE(chunk);
        const uint64_t start = 3 * CacheRig::kChunkSize;
        EXPECT_TRUE(deviceBytes(chunk->data(), start, 3 * CacheRig::kBlockSize));
        for (uint32_t i = 3 * CacheRig::kBlockSize; i < CacheRig::kChunkSize; ++i)
            ASSERT_EQ(chunk->data()[i], 0) << "at " << i;
    }
    EXPECT_EQ(rig.FReader->reads(), (std::vector<FakeBlockReader::Read>{{24, 3}}));
    rig.destroyCache();
    EXPECT_EQ(rig.FHandler.reports(), (std::vector<Report>{{resOK, 24, 3}}));
}

TEST(BlockReaderCacheNew, ChunkAtOrBeyondTheEndIsEmptyWithoutReadOrReport)
{
    CacheRig rig(4 * CacheRig::kBlocksPerChunk, 4);
    EXPECT_FALSE(rig.FCache->getChunk(4));
    EXPECT_FALSE(rig.FCache->getChunk(UINT64_MAX));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(rig.FReader->reads().empty());
    rig.destroyCache();
    EXPECT_TRUE(rig.FHandler.reports().empty());
}

TEST(BlockReaderCacheNew, ReadAheadReportsArriveOnHitsAndEachOnlyOnce)
{
    // A scan that the read-ahead keeps up with hits all the time; the bytes it read must
    // still be counted while it runs, not only at the next miss.
    CacheRig rig(10 * CacheRig::kBlocksPerChunk, 4);
    std::vector<Report> expected;
    for (uint64_t chunk = 0; chunk < 5; ++chunk)
        expected.push_back({resOK, chunk * CacheRig::kBlocksPerChunk, CacheRig::kBlocksPerChunk});
    {
        BlockReaderCacheViewNew view(rig.FCache.get());
        ASSERT_TRUE(view.getData(0, 16));
        rig.settle(5);
        for (uint64_t chunk = 1; chunk < 5; ++chunk)
            ASSERT_TRUE(view.getData(chunk * CacheRig::kChunkSize, 16));
        ASSERT_TRUE(view.getData(0, 16));  // a hit after chunk 4 was in the cache
        EXPECT_EQ(rig.FCache->totalStatistics().FCacheMisses.load(), 1u);
        EXPECT_EQ(rig.FHandler.reports(), expected);
    }
    rig.destroyCache();
    EXPECT_EQ(rig.FHandler.reports(), expected);
}

TEST(BlockReaderCacheNew, ReadAheadNeverRetriesAndDestructionDeliversWhatNoReaderPickedUp)
{
    CacheRig rig(10 * CacheRig::kBlocksPerChunk, 4);
    rig.FReader->setBadBlock(13);
    ASSERT_TRUE(rig.FCache->getChunk(0));
    rig.settle(2);
    // Chunk 1 failed as read-ahead: nothing is tried again, and nothing is read past it.
    EXPECT_EQ(rig.FReader->reads(), (std::vector<FakeBlockReader::Read>{{0, 8}, {8, 8}}));

    // Asked for, chunk 1 is read block by block at once, not whole a second time.
    ASSERT_TRUE(rig.FCache->getChunk(1));
    rig.settle(2 + 8 + 4);
    const std::vector<FakeBlockReader::Read> reads = rig.FReader->reads();
    ASSERT_GE(reads.size(), 10u);
    for (uint64_t b = 0; b < 8; ++b)
        EXPECT_EQ(reads[2 + b], (FakeBlockReader::Read{8 + b, 1}));
    rig.destroyCache();
    std::vector<Report> expected{{resOK, 0, 8},  {resOK, 8, 5},  {resIOError, 13, 1}, {resOK, 14, 2},
                                 {resOK, 16, 8}, {resOK, 24, 8}, {resOK, 32, 8},      {resOK, 40, 8}};
    EXPECT_EQ(rig.FHandler.reports(), expected);
}

TEST(BlockReaderCacheNew, WorkerThreadCarriesItsNameCutToFifteenBytes)
{
    auto names = [] {
        std::vector<std::string> out;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            out.push_back(name);
        }
        return out;
    };
    auto count = [&] {
        auto all = names();
        return std::count(all.begin(), all.end(), "BlockReaderCach");
    };
    auto before = count();
    {
        CacheRig rig(8, 0);
        ASSERT_TRUE(rig.FCache->getChunk(0));  // the worker has run and named itself
        EXPECT_EQ(count(), before + 1);
    }
    EXPECT_EQ(count(), before);
}

TEST(BlockReaderCacheNew, ChunkSizeIsRoundedDownToWholeBlocks)
{
    auto reader = std::make_shared<FakeBlockReader>(4096, 10);
    DeviceUtils::BlockReaderCacheNew cache(reader, 10000);
    EXPECT_EQ(cache.FChunkSize, 8192u);
    EXPECT_EQ(cache.FChunkCount, 5u);
    DeviceUtils::BlockReaderCacheNew tiny(reader, 100);
    EXPECT_EQ(tiny.FChunkSize, 4096u);
    EXPECT_EQ(tiny.FChunkCount, 10u);
}

}  // namespace
