// The block reader cache over a bad area of a failing card: what the first pass tries, what it
// costs when every failed read takes long, reading blocks again for a reader that needs them,
// and how fast a cancel ends it all.

#include "DeviceUtils/BlockReaderCacheNew.h"

#include "DeviceUtils/BlockReaderCacheChunk.h"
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
using DeviceUtils::UnreadBlockRun;
using KxTest::FakeBlockReader;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kBlockSize = 512;
constexpr uint32_t kBlocksPerChunk = 2048;  // 1 MiB, as a scan's cache
constexpr uint64_t kChunks = 16;

struct BadAreaRig
{
    explicit BadAreaRig(std::chrono::milliseconds failureDelay = std::chrono::milliseconds(0))
        : FReader(std::make_shared<FakeBlockReader>(kBlockSize, kChunks * kBlocksPerChunk)),
          FCache(std::make_shared<BlockReaderCacheNew>(FReader, kBlockSize * kBlocksPerChunk))
    {
        FReader->setFailureDelay(failureDelay);
        FCache->FReadAheadChunks = 0;
        FCache->FReadCompletionHandler = &FHandler;
        FCache->FDefectHandler = &FHandler;
    }

    uint64_t untried(const std::vector<UnreadBlockRun>& runs) const
    {
        uint64_t blocks = 0;
        for (const UnreadBlockRun& run : runs)
            blocks += run.FTried ? 0 : run.FBlockCount;
        return blocks;
    }

    KxTest::RecordingHandler FHandler;
    std::shared_ptr<FakeBlockReader> FReader;
    std::shared_ptr<BlockReaderCacheNew> FCache;
};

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
// log2 of its blocks, a long one about two per chunk.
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
                      AreaCase{"eight chunks", 4096, 4096 + 8 * 2048, 14 + 7 * 2 + 2},
                      AreaCase{"blocks apart", 100, 101, 2}),
    [](const auto& info) {
        std::string name = info.param.FName;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST(BlockReaderCacheNew, FailuresThatTakeLongAreTriedForAboutASecondPerChunk)
{
    BadAreaRig rig(std::chrono::milliseconds(100));
    rig.FReader->setBadBlocks(0, 2 * kBlocksPerChunk);
    const auto start = Clock::now();
    auto chunk = rig.FCache->getChunk(0);
    const auto took = Clock::now() - start;
    ASSERT_TRUE(chunk);
    // The chunk's read, then probes until a second of failures is used up: most blocks stay
    // untried (trying each would take minutes). The time bound is loose on purpose: a busy
    // machine must not fail it, a retry of every block would.
    EXPECT_LE(took, 3 * BlockReaderCacheNew::kRescueFailureTime);
    EXPECT_GT(rig.untried(chunk->unreadRuns()), kBlocksPerChunk - 20);
    // The next chunk of the area costs its read and one probe.
    const auto failedBefore = rig.FReader->failedReads();
    ASSERT_TRUE(rig.FCache->getChunk(1));
    EXPECT_LE(rig.FReader->failedReads() - failedBefore, 2u);
}

TEST(BlockReaderCacheNew, RereadReadsUntriedBlocksOnceAndStopsAtItsDeadline)
{
    BadAreaRig rig;
    rig.FReader->setBadBlocks(kBlocksPerChunk, 2 * kBlocksPerChunk);
    auto chunk = rig.FCache->getChunk(1);
    ASSERT_TRUE(chunk);
    ASSERT_GT(rig.untried(chunk->unreadRuns()), 0u);

    // Half of the area answers again; blocks that fail here are not tried by later calls.
    rig.FReader->clearBadBlocks();
    rig.FReader->setBadBlocks(kBlocksPerChunk + 1024, 2 * kBlocksPerChunk);
    std::vector<uint8_t> buffer(size_t(kBlocksPerChunk) * kBlockSize);
    std::vector<bool> read;
    rig.FCache->rereadBlocks(kBlocksPerChunk, kBlocksPerChunk, buffer.data(), read, Clock::now() + std::chrono::seconds(30));
    ASSERT_EQ(read.size(), kBlocksPerChunk);
    for (uint32_t b = 0; b < kBlocksPerChunk; ++b)
        ASSERT_EQ(read[b], b < 1024) << b;
    EXPECT_EQ(buffer[0], FakeBlockReader::byteAt(uint64_t(kBlocksPerChunk) * kBlockSize));

    const size_t readsBefore = rig.FReader->reads().size();
    rig.FCache->rereadBlocks(kBlocksPerChunk + 1024, 1024, buffer.data(), read, Clock::now() + std::chrono::seconds(30));
    EXPECT_EQ(rig.FReader->reads().size(), readsBefore);

    // A deadline already passed reads nothing.
    rig.FCache->rereadBlocks(kBlocksPerChunk, 8, buffer.data(), read, Clock::now());
    EXPECT_EQ(read, std::vector<bool>(8, false));
    EXPECT_EQ(rig.FReader->reads().size(), readsBefore);
}

TEST(BlockReaderCacheNew, AReaderThatMissesDuringARereadIsNotKeptWaitingForIt)
{
    BadAreaRig rig(std::chrono::milliseconds(20));
    rig.FReader->setBadBlocks(0, kBlocksPerChunk);
    ASSERT_TRUE(rig.FCache->getChunk(0));
    std::vector<uint8_t> buffer(size_t(kBlocksPerChunk) * kBlockSize);
    std::vector<bool> read;
    auto reread = std::async(std::launch::async, [&] {
        rig.FCache->rereadBlocks(0, kBlocksPerChunk, buffer.data(), read, Clock::now() + std::chrono::seconds(5));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = Clock::now();
    ASSERT_TRUE(rig.FCache->getChunk(8));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(reread.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    rig.FCache->abortRetries();
    reread.get();
}

TEST(BlockReaderCacheNew, AfterAbortRetriesEveryReaderIsAnsweredWithinAboutOneRead)
{
    BadAreaRig rig(std::chrono::milliseconds(200));
    rig.FReader->setBadBlocks(0, 4 * kBlocksPerChunk);
    std::vector<uint8_t> buffer(size_t(kBlocksPerChunk) * kBlockSize);
    std::vector<bool> read;
    auto first = std::async(std::launch::async, [&] { return bool(rig.FCache->getChunk(0)); });
    auto reread = std::async(std::launch::async, [&] {
        rig.FCache->rereadBlocks(kBlocksPerChunk, kBlocksPerChunk, buffer.data(), read, Clock::now() + std::chrono::seconds(60));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto cancel = Clock::now();
    rig.FCache->abortRetries();
    EXPECT_TRUE(first.get());
    reread.get();
    ASSERT_TRUE(rig.FCache->getChunk(2));  // one read of the chunk, no probes
    EXPECT_LT(Clock::now() - cancel, std::chrono::milliseconds(900));
    // Destruction does not wait for retries either.
    const auto destroy = Clock::now();
    rig.FCache.reset();
    EXPECT_LT(Clock::now() - destroy, std::chrono::milliseconds(500));
}

}  // namespace
