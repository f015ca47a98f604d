// Several readers through their own views over one cache, with eviction and read-ahead busy
// and bad blocks; built also under ThreadSanitizer (label "concurrency").

#include "CacheRig.h"
#include "DeviceUtils/BlockReaderCacheViewNew.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{

using KxTest::CacheRig;
using KxTest::FakeBlockReader;

/// What the readers of a stress test met: ranges the view did not give, ranges with a wrong
/// byte.
struct Misreads
{
    std::atomic<int> FFailures{0};
    std::atomic<int> FWrongBytes{0};

    /// Reads the range through the view and checks that it holds the device's bytes, but zeros
    /// in the blocks bad() names.
    template <class Bad>
    void check(DeviceUtils::BlockReaderCacheViewNew& view, uint64_t offset, uint32_t length, const Bad& bad)
    {
        const uint8_t* p = view.getData(offset, length);
        if (!p) {
            ++FFailures;
            return;
        }
        for (uint32_t k = 0; k < length; ++k) {
            const uint64_t at = offset + k;
            const uint8_t expected = bad(at / CacheRig::kBlockSize) ? 0 : FakeBlockReader::byteAt(at);
            if (p[k] != expected) {
                ++FWrongBytes;
                return;
            }
        }
    }
};

TEST(BlockReaderCacheStress, ReadersSeeTheDeviceBytesAndEveryBlockIsReported)
{
    constexpr uint64_t kChunks = 64;
    constexpr uint64_t kBadBlock = 21 * CacheRig::kBlocksPerChunk + 5;
    constexpr int kReaders = 4;
    constexpr int kRequestsPerReader = 4000;

    // A memory limit of 6 chunks against 4 readers and a read-ahead of 4: chunks come and go.
    CacheRig rig(kChunks * CacheRig::kBlocksPerChunk, 4, 6 * CacheRig::kChunkSize);
    rig.FReader->setBadBlock(kBadBlock);
    const uint64_t size = kChunks * CacheRig::kChunkSize;

    Misreads misreads;
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r)
        readers.emplace_back([&, r] {
            DeviceUtils::BlockReaderCacheViewNew view(rig.FCache.get());
            uint64_t state = 0x9E3779B97F4A7C15ull * uint64_t(r + 1);
            uint64_t sequential = uint64_t(r) * size / kReaders;
            for (int i = 0; i < kRequestsPerReader; ++i) {
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                // Half the readers walk forward (across chunk joins too), half jump around.
                uint64_t offset = r % 2 == 0 ? sequential : (state >> 16) % (size - 600);
                uint32_t length = uint32_t(1 + (state >> 48) % 600);
                sequential = (sequential + 700) % (size - 600);
                misreads.check(view, offset, length, [](uint64_t block) { return block == kBadBlock; });
            }
        });
    for (auto& t : readers)
        t.join();
    rig.destroyCache();

    EXPECT_EQ(misreads.FFailures.load(), 0);
    EXPECT_EQ(misreads.FWrongBytes.load(), 0);

    // Whatever was read was told once per read, and the bad block each time as a defect of
    // exactly that block. A failed chunk read is told only once its blocks were read one at a
    // time (when a reader asked for it; a read-ahead that fails tells nothing).
    uint64_t readBlocks = 0;
    for (const auto& read : rig.FReader->reads()) {
        const bool bad = read.FFirst <= kBadBlock && kBadBlock < read.FFirst + read.FCount;
        if (read.FCount > 1 && !bad)
            readBlocks += read.FCount;
        else if (read.FCount == 1 && bad)
            readBlocks += CacheRig::kBlocksPerChunk;
    }
    uint64_t reportedBlocks = 0;
    for (const auto& report : rig.FHandler.reports())
        reportedBlocks += report.FCount;
    EXPECT_EQ(reportedBlocks, readBlocks);
    auto defects = rig.FHandler.reports(true);
    ASSERT_FALSE(defects.empty());
    for (const auto& d : defects)
        EXPECT_EQ(d, (KxTest::RecordingHandler::Report{ErrorCodes::resIOError, kBadBlock, 1}));
}

// Slow failures (a second each on the reader's clock): every first pass over a chunk with a
// bad block stops there and passes over the rest, and readers that need those blocks have them
// read again, several at once, while chunks are evicted, read again and replaced by the chunks
// read again. Every reader sees the device's bytes but for the bad blocks, and each bad block
// is reported once.
TEST(BlockReaderCacheStress, ReadersThatNeedPassedOverBlocksAtOnceSeeTheDeviceBytes)
{
    constexpr uint64_t kChunks = 48;
    constexpr int kReaders = 4;
    constexpr int kRequestsPerReader = 3000;
    CacheRig rig(kChunks * CacheRig::kBlocksPerChunk, 4, 6 * CacheRig::kChunkSize);
    rig.FReader->setFailureDelay(std::chrono::milliseconds(1000), true);
    rig.FCache->FRereadTime = std::chrono::hours(1);
    std::vector<bool> bad(kChunks * CacheRig::kBlocksPerChunk, false);
    for (uint64_t chunk = 1; chunk < kChunks; chunk += 3)
        for (uint64_t b : {uint64_t(2), uint64_t(5)}) {
            rig.FReader->setBadBlock(chunk * CacheRig::kBlocksPerChunk + b);
            bad[chunk * CacheRig::kBlocksPerChunk + b] = true;
        }
    const uint64_t size = kChunks * CacheRig::kChunkSize;

    Misreads misreads;
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r)
        readers.emplace_back([&, r] {
            DeviceUtils::BlockReaderCacheViewNew view(rig.FCache.get());
            uint64_t state = 0x9E3779B97F4A7C15ull * uint64_t(r + 7);
            for (int i = 0; i < kRequestsPerReader; ++i) {
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                const uint64_t offset = (state >> 16) % (size - 3000);
                const uint32_t length = uint32_t(1 + (state >> 48) % 3000);
                misreads.check(view, offset, length, [&](uint64_t block) { return bool(bad[block]); });
            }
        });
    for (auto& t : readers)
        t.join();
    rig.destroyCache();

    EXPECT_EQ(misreads.FFailures.load(), 0);
    EXPECT_EQ(misreads.FWrongBytes.load(), 0);
    uint64_t reported = 0;
    for (const auto& defect : rig.FHandler.reports(true)) {
        for (uint64_t b = defect.FFirst; b < defect.FFirst + defect.FCount; ++b)
            EXPECT_TRUE(bad[b]) << b;
        reported += defect.FCount;
    }
    EXPECT_EQ(reported, uint64_t(std::count(bad.begin(), bad.end(), true)));
}

}  // namespace
