// The block reader cache over a bad area of a failing card: what the first pass tries, what it
// costs when every failed read takes long, reading passed-over blocks again for a reader that
// needs them within the time each bad area gets, trying and reporting each block once, and how
// fast a cancel ends it all. Failed reads of 200 ms or 1 s are simulated on the fake reader's
// clock, which the cache reads, so these tests do not wait for them.

#include "DeviceUtils/BlockReaderCacheNew.h"

#include "DeviceUtils/BlockReaderCacheChunk.h"
#include "DeviceUtils/BlockReaderCacheViewNew.h"
#include "FakeBlockReader.h"
#include "RecordingHandler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace
{

using DeviceUtils::BlockReaderCacheNew;
using DeviceUtils::BlockReaderCacheViewNew;
using DeviceUtils::UnreadBlockRun;
using KxTest::FakeBlockReader;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint32_t kBlockSize = 512;
constexpr uint32_t kBlocksPerChunk = 2048;  // 1 MiB, as a scan's cache
constexpr uint64_t kChunkBytes = uint64_t(kBlockSize) * kBlocksPerChunk;
constexpr uint64_t kChunks = 16;

struct BadAreaRig
{
    explicit BadAreaRig(milliseconds failureDelay = milliseconds(0), bool simulate = true)
        : FReader(std::make_shared<FakeBlockReader>(kBlockSize, kChunks * kBlocksPerChunk)),
          FCache(std::make_shared<BlockReaderCacheNew>(FReader, kBlockSize * kBlocksPerChunk))
    {
        FReader->setFailureDelay(failureDelay, simulate);
        FCache->FReadAheadChunks = 0;
        FCache->FReadCompletionHandler = &FHandler;
        FCache->FDefectHandler = &FHandler;
    }

    static uint64_t passedOver(const std::vector<UnreadBlockRun>& runs)
    {
        uint64_t blocks = 0;
        for (const UnreadBlockRun& run : runs)
            blocks += run.FLost ? 0 : run.FBlockCount;
        return blocks;
    }

    /// Blocks reported unreadable so far, counted with their repeats.
    uint64_t reportedUnreadable() const
    {
        uint64_t blocks = 0;
        for (const auto& report : FHandler.reports(true))
            blocks += report.FCount;
        return blocks;
    }

    KxTest::RecordingHandler FHandler;
    std::shared_ptr<FakeBlockReader> FReader;
    std::shared_ptr<BlockReaderCacheNew> FCache;
};

/// Whether the bytes are the device's at that offset, but zeros in the bad blocks.
bool deviceBytesBut(const uint8_t* data, uint64_t offset, uint64_t length, uint64_t badBegin, uint64_t badEnd)
{
    for (uint64_t i = 0; i < length; ++i) {
        const uint64_t block = (offset + i) / kBlockSize;
        const uint8_t expected = block >= badBegin && block < badEnd ? 0 : FakeBlockReader::byteAt(offset + i);
        if (data[i] != expected)
            return false;
    }
    return true;
}

struct AreaCase
{
    const char* FName;
    uint64_t FBegin, FEnd;   ///< bad blocks
    size_t FMaxFailures;     ///< failed reads the first pass may spend on all the chunks
};

class BadArea : public ::testing::TestWithParam<AreaCase>
{
};

// Every block of every chunk outside the area comes out read, every block inside it is listed
// unread, and the failures the pass spent stay few: a bad area of a whole chunk costs about
// log2 of its blocks, a long one about one per chunk.
TEST_P(BadArea, FirstPassFindsTheAreasEdgesWithFewFailedReads)
{
    const AreaCase& c = GetParam();
    BadAreaRig rig;
    rig.FReader->setBadBlocks(c.FBegin, c.FEnd);
    uint64_t unread = 0;
    for (uint64_t index = 0; index < kChunks; ++index) {
        auto chunk = rig.FCache->getChunk(index);
        ASSERT_TRUE(chunk) << index;
        for (const UnreadBlockRun& run : chunk->unreadRuns()) {
            // Only blocks of the bad area lack data.
            EXPECT_GE(run.FFirstBlock, c.FBegin) << index;
            EXPECT_LE(run.FFirstBlock + run.FBlockCount, c.FEnd) << index;
            unread += run.FBlockCount;
        }
    }
    EXPECT_EQ(unread, c.FEnd - c.FBegin);
    EXPECT_LE(rig.FReader->failedReads(), c.FMaxFailures);
}

INSTANTIATE_TEST_SUITE_P(
    BlockReaderCacheNew, BadArea,
    ::testing::Values(AreaCase{"one block", 3000, 3001, 2}, AreaCase{"one chunk", 2048, 4096, 14},
                      AreaCase{"one chunk off its boundary", 3000, 5048, 2 * 14},
                      AreaCase{"eight chunks", 4096, 4096 + 8 * 2048, 14 + 7 + 2},
                      AreaCase{"blocks apart", 100, 101, 2}),
    [](const auto& info) {
        std::string name = info.param.FName;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

struct SlowCase
{
    const char* FName;
    milliseconds FDelay;
    uint64_t FBegin, FEnd;  ///< bad blocks of chunk 1, from its start
    size_t FMaxFailures;    ///< failed reads the first pass and the rereads may spend
    bool FPassesOver;       ///< the first pass passes over readable blocks (its second is used up)
};

class SlowBadArea : public ::testing::TestWithParam<SlowCase>
{
};

// On a card whose failed reads take long the first pass over a chunk stops after about a
// second of failures and passes over the rest. Nothing of that is lost: a reader that needs the
// blocks gets them read again, and in the end only the bad blocks are missing, at a cost of
// about their logarithm in failed reads.
TEST_P(SlowBadArea, WhatTheFirstPassPassedOverIsReadForAReaderThatNeedsIt)
{
    const SlowCase& c = GetParam();
    BadAreaRig rig(c.FDelay);
    rig.FReader->setBadBlocks(kBlocksPerChunk + c.FBegin, kBlocksPerChunk + c.FEnd);
    {
        auto chunk = rig.FCache->getChunk(1);
        ASSERT_TRUE(chunk);
        EXPECT_EQ(rig.passedOver(chunk->unreadRuns()) > c.FEnd - c.FBegin, c.FPassesOver);
        EXPECT_LE(rig.FReader->simulatedTime(), BlockReaderCacheNew::kRescueFailureTime + 2 * c.FDelay);
    }
    BlockReaderCacheViewNew view(rig.FCache.get());
    const uint8_t* data = view.getData(kChunkBytes, uint32_t(kChunkBytes));
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(deviceBytesBut(data, kChunkBytes, kChunkBytes, kBlocksPerChunk + c.FBegin, kBlocksPerChunk + c.FEnd));
    EXPECT_EQ(view.unreadBlocks(kChunkBytes, kChunkBytes),
              (std::vector<UnreadBlockRun>{{kBlocksPerChunk + c.FBegin, uint32_t(c.FEnd - c.FBegin), true}}));
    EXPECT_LE(rig.FReader->failedReads(), c.FMaxFailures);
    // Each bad block reported once, the blocks read again too.
    EXPECT_EQ(rig.reportedUnreadable(), c.FEnd - c.FBegin);
}

INSTANTIATE_TEST_SUITE_P(BlockReaderCacheNew, SlowBadArea,
                         ::testing::Values(SlowCase{"one block, 1 s", milliseconds(1000), 100, 101, 2, true},
                                           SlowCase{"one block, 200 ms", milliseconds(200), 100, 101, 2, false},
                                           SlowCase{"128 blocks, 1 s", milliseconds(1000), 32, 160, 24, true},
                                           SlowCase{"128 blocks, 200 ms", milliseconds(200), 32, 160, 24, true},
                                           SlowCase{"32 blocks at the end, 1 s", milliseconds(1000), 2016, 2048, 24, false}),
                         [](const auto& info) {
                             std::string name = info.param.FName;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// A chunk evicted and read again reads only its good blocks; blocks needed again by other
// readers are not tried again once lost; each lost block is reported once.
TEST(BlockReaderCacheNew, EachBlockIsTriedAndReportedOnceWhateverReadsItAgain)
{
    BadAreaRig rig(milliseconds(200));
    rig.FCache->FMemoryLimit = 0;  // every chunk nobody holds goes at the next pass
    rig.FReader->setBadBlocks(kBlocksPerChunk + 500, kBlocksPerChunk + 600);
    rig.FReader->setBadBlock(3 * kBlocksPerChunk + 7);
    size_t failedFirstPass = 0;
    for (int pass = 0; pass < 3; ++pass) {
        BlockReaderCacheViewNew view(rig.FCache.get());
        for (uint64_t chunk = 0; chunk < 4; ++chunk) {
            const uint8_t* data = view.getData(chunk * kChunkBytes, uint32_t(kChunkBytes));
            ASSERT_NE(data, nullptr);
            const uint64_t first = chunk * kBlocksPerChunk;
            const bool one = chunk == 1;
            const uint64_t badBegin = one ? first + 500 : chunk == 3 ? first + 7 : 0;
            const uint64_t badEnd = one ? first + 600 : chunk == 3 ? first + 8 : 0;
            EXPECT_TRUE(deviceBytesBut(data, chunk * kChunkBytes, kChunkBytes, badBegin, badEnd)) << pass << " " << chunk;
        }
        if (pass == 0)
            failedFirstPass = rig.FReader->failedReads();
    }
    // Passes 2 and 3 read the chunks again (evicted) but no bad block, and report none again.
    EXPECT_EQ(rig.FReader->failedReads(), failedFirstPass);
    EXPECT_EQ(rig.reportedUnreadable(), 101u);
    const auto reads = rig.FReader->reads();
    // The last pass's reads: the good stretches of chunks 1 and 3, whole reads of 0 and 2.
    const std::vector<FakeBlockReader::Read> lastPass(reads.end() - 6, reads.end());
    EXPECT_EQ(lastPass, (std::vector<FakeBlockReader::Read>{{0, 2048},
                                                             {2048, 500},
                                                             {2048 + 600, 2048 - 600},
                                                             {4096, 2048},
                                                             {6144, 7},
                                                             {6144 + 8, 2048 - 8}}));
}

// Failures of 1 s. In each chunk two bad stretches: the first pass stops at the first one
// (its second is used up) and passes over the rest, which holds the second. Reading that again
// costs a few failures per chunk; once the scan's time for it is spent, what the chunks still
// hold passed over is lost as soon as a reader needs it, and no block is tried again.
TEST(BlockReaderCacheNew, ReadingAgainStopsWhenTheScansTimeForItIsSpent)
{
    BadAreaRig rig(milliseconds(1000));
    rig.FCache->FRereadTime = milliseconds(10000);
    for (uint64_t chunk = 0; chunk < 8; ++chunk) {
        rig.FReader->setBadBlocks(chunk * kBlocksPerChunk + 100, chunk * kBlocksPerChunk + 140);
        rig.FReader->setBadBlocks(chunk * kBlocksPerChunk + 1500, chunk * kBlocksPerChunk + 1510);
    }
    BlockReaderCacheViewNew view(rig.FCache.get());
    std::chrono::milliseconds firstPasses{0};
    uint64_t lostGood = 0;
    for (uint64_t chunk = 0; chunk < 8; ++chunk) {
        const auto before = rig.FReader->simulatedTime();
        ASSERT_TRUE(rig.FCache->getChunk(chunk));
        firstPasses += rig.FReader->simulatedTime() - before;
        ASSERT_NE(view.getData(chunk * kChunkBytes, uint32_t(kChunkBytes)), nullptr);
        for (const UnreadBlockRun& run : view.unreadBlocks(chunk * kChunkBytes, kChunkBytes))
            lostGood += run.FBlockCount;
    }
    const auto rereads = rig.FReader->simulatedTime() - firstPasses;
    EXPECT_LE(rereads, milliseconds(11000));  // the time in all and the failure under way
    EXPECT_GE(rereads, milliseconds(9000));
    // The first chunks came out with only their bad blocks missing, the last ones without
    // their passed-over blocks.
    lostGood -= 8 * 50;
    EXPECT_GT(lostGood, 0u);
    const size_t failed = rig.FReader->failedReads();
    for (uint64_t chunk = 0; chunk < 8; ++chunk)
        ASSERT_NE(view.getData(chunk * kChunkBytes, uint32_t(kChunkBytes)), nullptr);
    EXPECT_EQ(rig.FReader->failedReads(), failed);
    EXPECT_EQ(rig.reportedUnreadable(), 8 * 50 + lostGood);
}

// One bad area gets at most its share of the scan's time, however many readers need it.
TEST(BlockReaderCacheNew, ABadAreaGetsNoMoreThanItsTimeForReadingAgain)
{
    BadAreaRig rig(milliseconds(1000));
    rig.FCache->FAreaRereadTime = milliseconds(2000);
    rig.FReader->setBadBlocks(100, 1100);
    ASSERT_TRUE(rig.FCache->getChunk(0));
    const auto firstPass = rig.FReader->simulatedTime();
    for (int reader = 0; reader < 3; ++reader) {
        BlockReaderCacheViewNew view(rig.FCache.get());
        for (uint64_t at = 0; at < kChunkBytes; at += 4096)
            ASSERT_NE(view.getData(at, 4096), nullptr);
    }
    EXPECT_LE(rig.FReader->simulatedTime() - firstPass, milliseconds(3000));
}

TEST(BlockReaderCacheNew, RereadsOffLosesWhatThePassPassedOverAsSoonAsAReaderNeedsIt)
{
    BadAreaRig rig(milliseconds(1000));
    rig.FCache->FRereadTime = milliseconds(0);
    rig.FReader->setBadBlock(100);
    BlockReaderCacheViewNew view(rig.FCache.get());
    const uint8_t* data = view.getData(0, uint32_t(kChunkBytes));
    ASSERT_NE(data, nullptr);
    const auto runs = view.unreadBlocks(0, kChunkBytes);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].FFirstBlock, 100u);
    EXPECT_EQ(runs[0].FBlockCount, kBlocksPerChunk - 100);
    EXPECT_TRUE(runs[0].FLost);
    EXPECT_EQ(rig.FReader->failedReads(), 2u);
}

// Failed reads of 400 ms of real time: a reader that misses while the worker reads a bad
// area for another waits for one read at most, not for all of them.
TEST(BlockReaderCacheNew, AReaderThatMissesDuringAnotherReadersRereadIsServedMeanwhile)
{
    BadAreaRig rig(milliseconds(400), false);
    rig.FReader->setBadBlocks(100, 200);
    // The first pass: the chunk, blocks 0 to 99, then failures at 100, 101, 103 and 107 use up
    // its second; the reread of blocks 108 on starts with block 2047 and a read of the rest.
    auto reread = std::async(std::launch::async, [&] { return bool(rig.FCache->getChunk(0, 0, kBlocksPerChunk)); });
    ASSERT_TRUE(rig.FReader->waitForReads(107, std::chrono::seconds(30)));
    const auto start = Clock::now();
    ASSERT_TRUE(rig.FCache->getChunk(8));
    EXPECT_LT(Clock::now() - start, milliseconds(700));
    EXPECT_TRUE(reread.get());
    const auto runs = rig.FCache->getChunk(0)->unreadRuns();
    EXPECT_EQ(runs, (std::vector<UnreadBlockRun>{{100, 100, true}}));
}

TEST(BlockReaderCacheNew, AfterAbortRetriesEveryReaderIsAnsweredWithinAboutOneRead)
{
    BadAreaRig rig(milliseconds(200), false);
    rig.FReader->setBadBlocks(0, 4 * kBlocksPerChunk);
    auto first = std::async(std::launch::async, [&] { return bool(rig.FCache->getChunk(0, 0, kBlocksPerChunk)); });
    std::this_thread::sleep_for(milliseconds(300));
    const auto cancel = Clock::now();
    rig.FCache->abortRetries();
    EXPECT_TRUE(first.get());
    // Chunk 1 lies in the bad area the first one ended in: nothing of it is read.
    const size_t reads = rig.FReader->reads().size();
    auto next = rig.FCache->getChunk(1, kBlocksPerChunk, 2 * kBlocksPerChunk);
    ASSERT_TRUE(next);
    EXPECT_EQ(rig.FReader->reads().size(), reads);
    EXPECT_EQ(next->unreadRuns(), (std::vector<UnreadBlockRun>{{kBlocksPerChunk, kBlocksPerChunk, true}}));
    ASSERT_TRUE(rig.FCache->getChunk(3));  // one read of the chunk, no probes
    EXPECT_LT(Clock::now() - cancel, milliseconds(900));
    // Destruction does not wait for retries either.
    next.reset();
    const auto destroy = Clock::now();
    rig.FCache.reset();
    EXPECT_LT(Clock::now() - destroy, milliseconds(500));
}

}  // namespace
