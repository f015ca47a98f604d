// The writer thread over a block cache of a memory device, and how the engine cuts a file's
// extents to its size and to the view.

#include "DeviceUtils/BlockReaderCacheChunk.h"
#include "DeviceUtils/BlockReaderCacheNew.h"
#include "DeviceUtils/BlockReaderCacheViewNew.h"
#include "EngineTestSupport.h"
#include "QM/QuillmarkImpl.h"
#include "QM/WriterThread.h"
#include "Utils/Extent.h"
#include "Utils/ExtentSet.h"

#include <gtest/gtest.h>

namespace
{

using KxEngineTest::MemoryBlockReader;
using KxEngineTest::MemoryDisk;
using KxEngineTest::MemoryWriter;

// One cache chunk is 1 MiB, or 2048 of the disk's 512-byte blocks. The expected piece sizes below
// follow from it: a quarter chunk is 262144 bytes.
constexpr uint32_t kChunk = 0x100000;

std::shared_ptr<MemoryDisk> patternDisk(uint64_t bytes)
{
    std::vector<uint8_t> data(bytes);
    // i * 131 alone repeats every 256 bytes, which would make all blocks alike. Adding the block
    // number, i >> 9, makes neighbouring blocks differ, so data read from the block next door
    // fails the comparison.
    for (uint64_t i = 0; i < bytes; ++i)
        data[i] = uint8_t(i * 131 + (i >> 9));
    return std::make_shared<MemoryDisk>(512, std::move(data));
}

// Declaration order matters here: the cache is built on the disk and the writer on the cache, and
// destruction runs the other way, so the writer goes before what it reads from.
struct WriterRig
{
    explicit WriterRig(std::chrono::milliseconds rereadTime = std::chrono::seconds(30), uint64_t bytes = 4 * kChunk)
        : FDisk(patternDisk(bytes)),
          FCache(std::make_shared<DeviceUtils::BlockReaderCacheNew>(std::make_shared<MemoryBlockReader>(FDisk), kChunk)),
          FWriter(FCache, 0)
    {
        // Set before any request is queued, so the writer thread has no read under way that
        // depends on it.
        FCache->FRereadTime = rereadTime;
    }

    // The request keeps a plain pointer to the writer, which must outlive it. The tests therefore
    // take back every request they queue before their writers go out of scope.
    std::unique_ptr<QM::WriteRequest> request(std::vector<QM::WriteExtent> extents, MemoryWriter& writer)
    {
        auto request = std::make_unique<QM::WriteRequest>();
        request->FExtents = std::move(extents);
        request->FFile = std::make_unique<QM::RecoverableFile>(std::make_unique<QM::RecoverableFileImpl>());
        request->FWriter = &writer;
        return request;
    }

    /// Waits for the next finished request.
    std::unique_ptr<QM::WriteRequest> next()
    {
        std::unique_ptr<QM::WriteRequest> done;
        while (!FWriter.popCompleted(done))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done;
    }

    // Reads the disk's storage directly, past the bad ranges, so it also returns bytes the cache
    // cannot read. Tests with defects must zero those parts of the expected data themselves.
    std::vector<uint8_t> bytes(uint64_t offset, uint64_t length) const
    {
        return std::vector<uint8_t>(FDisk->FBytes.begin() + offset, FDisk->FBytes.begin() + offset + length);
    }

    std::shared_ptr<MemoryDisk> FDisk;
    std::shared_ptr<DeviceUtils::BlockReaderCacheNew> FCache;
    QM::WriterThread FWriter;
};

TEST(WriterThread, CopiesExtentsInQuarterChunkPiecesAndEndsWithFinish)
{
    WriterRig rig;
    MemoryWriter single, empty, two;
    rig.FWriter.queue(rig.request({{1000, 300000}}, single));
    rig.FWriter.queue(rig.request({}, empty));
    // The first extent has 100 bytes on each side of a chunk boundary. The empty one in the middle
    // must add nothing to the output and must not end the file early.
    rig.FWriter.queue(rig.request({{3 * kChunk - 100, 200}, {0, 0}, {512, 700}}, two));
    // Holds however far the thread has got by now, so a finished request still counts until it is
    // popped.
    EXPECT_EQ(rig.FWriter.requestCount(), 3u);

    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(rig.next()->FFailed);
    EXPECT_EQ(rig.FWriter.requestCount(), 0u);

    // 300000 = 262144 + 37856. The extent starts at 1000, so pieces are measured from the extent's
    // start and not from chunk boundaries on the disk.
    EXPECT_EQ(single.FWrites, (std::vector<uint32_t>{262144, 37856}));
    EXPECT_TRUE(single.FBytes == rig.bytes(1000, 300000));
    EXPECT_EQ(single.FFinishes, 1);
    EXPECT_TRUE(empty.FWrites.empty());
    EXPECT_EQ(empty.FFinishes, 1);
    std::vector<uint8_t> expected = rig.bytes(3 * kChunk - 100, 200);
    std::vector<uint8_t> tail = rig.bytes(512, 700);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_TRUE(two.FBytes == expected);  // across a chunk boundary, then elsewhere
    EXPECT_EQ(two.FAborts, 0);
}

TEST(WriterThread, UnreadableBlocksAreWrittenAsZerosAndTheFileIsMarkedUnreadable)
{
    WriterRig rig;
    rig.FDisk->addBadRange(0, kChunk);  // the whole first chunk
    // One bad byte costs its whole block: 70000 / 512 is 136, so bytes 69632 to 70143 of the
    // second chunk are lost.
    rig.FDisk->addBadRange(kChunk + 70000, kChunk + 70001);
    MemoryWriter acrossTheChunk, touching, beside;
    rig.FWriter.queue(rig.request({{4096, 8192}, {2 * kChunk, 4096}}, acrossTheChunk));
    // Ends at 70001, so its last byte is the bad one.
    rig.FWriter.queue(rig.request({{kChunk + 60000, 10001}}, touching));
    // The first extent ends at 60000 + 9632 = 69632, just before the bad block, and the second
    // starts at 70144, just after it. A file that only borders on a defect must not be marked.
    rig.FWriter.queue(rig.request({{kChunk + 60000, 9632}, {kChunk + 70144, 100}}, beside));  // around the block

    auto whole = rig.next();
    // Unreadable data is not a failure: the file is finished with its full length, so the bytes
    // after the gap keep their offsets, and only the marks tell of the loss.
    EXPECT_FALSE(whole->FFailed);
    EXPECT_TRUE(whole->FFile->isPartial());
    EXPECT_TRUE(whole->FFile->isUnreadable());
    std::vector<uint8_t> expected(8192, 0);
    const std::vector<uint8_t> tail = rig.bytes(2 * kChunk, 4096);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_TRUE(acrossTheChunk.FBytes == expected);
    EXPECT_EQ(acrossTheChunk.FFinishes, 1);
    EXPECT_EQ(acrossTheChunk.FAborts, 0);

    auto hit = rig.next();
    EXPECT_TRUE(hit->FFile->isUnreadable());
    std::vector<uint8_t> hole = rig.bytes(kChunk + 60000, 10001);
    // The integer division rounds down to the block's start: 69632 - 60000 = 9632, which leaves
    // the last 369 bytes as zeros.
    std::fill(hole.begin() + (70000 / 512 * 512 - 60000), hole.end(), 0);  // the bad block, to the file's end
    EXPECT_TRUE(touching.FBytes == hole);
    auto missed = rig.next();
    EXPECT_FALSE(missed->FFile->isPartial());
    EXPECT_FALSE(missed->FFile->isUnreadable());
}

TEST(WriterThread, ARefusedWriteEndsTheFileAtOnceWithOneAbort)
{
    WriterRig rig;
    MemoryWriter writer;
    writer.FRefuseAfter = 262144;
    // The first extent alone would take three pieces: 262144, 262144 and 75712. The second is
    // refused, so neither the third nor the other two extents may reach the writer.
    rig.FWriter.queue(rig.request({{0, 600000}, {2 * kChunk, 4096}, {3 * kChunk, 4096}}, writer));
    EXPECT_TRUE(rig.next()->FFailed);
    // The refused piece is the last one asked for: later bytes would land in the wrong place.
    EXPECT_EQ(writer.FWrites, (std::vector<uint32_t>{262144, 262144}));
    EXPECT_EQ(writer.FAborts, 1);
    EXPECT_EQ(writer.FFinishes, 0);
}

struct RereadCase
{
    const char* FLabel;
    std::chrono::milliseconds FRereadTime;
    bool FWhole;  ///< the file comes out whole
};

class Reread : public ::testing::TestWithParam<RereadCase>
{
};

// Failed reads take a second (on the disk's clock): the first pass over a bad chunk stops after
// its first failed block and passes over the rest. The card then answers again (as a card that
// was only slow does): a file over the chunk gets the passed-over blocks read again, when the
// scan has time for that, else zeros; the block that failed stays zeros.
TEST_P(Reread, BlocksThePassLeftUntriedAreReadForAFileWithinTheScansTime)
{
    WriterRig rig(GetParam().FRereadTime);
    rig.FDisk->FFailureDelay = std::chrono::seconds(1);
    rig.FDisk->FSimulatedDelay = true;
    rig.FDisk->addBadRange(kChunk, 2 * kChunk);
    std::vector<DeviceUtils::UnreadBlockRun> runs;
    {
        // Loads the chunk while its blocks still fail, so the cache remembers the failed pass. The
        // inner scope drops this reference before the writer asks for the same chunk.
        auto chunk = rig.FCache->getChunk(1);
        ASSERT_TRUE(chunk);
        runs = chunk->unreadRuns();
    }
    const uint64_t first = kChunk / 512;
    // The flag tells a block that was tried and failed from those passed over. 1 + 2047 blocks
    // make up the whole chunk.
    ASSERT_EQ(runs, (std::vector<DeviceUtils::UnreadBlockRun>{{first, 1, true}, {first + 1, 2047, false}}));
    // Must follow the getChunk call above: with the defects gone earlier, the first pass would
    // have nothing to leave unread.
    rig.FDisk->FBadRanges.clear();
    std::vector<uint8_t> expected = rig.bytes(kChunk, kChunk);
    std::fill_n(expected.begin(), GetParam().FWhole ? 512 : kChunk, 0);

    MemoryWriter writer;
    rig.FWriter.queue(rig.request({{kChunk, kChunk}}, writer));
    auto done = rig.next();
    EXPECT_FALSE(done->FFailed);
    EXPECT_TRUE(done->FFile->isUnreadable());  // the block that failed is still missing
    EXPECT_TRUE(writer.FBytes == expected);
}

// Test names may hold only letters, digits and underscores, so the label with a space cannot serve
// as one.
INSTANTIATE_TEST_SUITE_P(WriterThread, Reread,
                         ::testing::Values(RereadCase{"with time", std::chrono::seconds(30), true},
                                           RereadCase{"without", std::chrono::milliseconds(0), false}),
                         [](const auto& info) { return std::string(info.param.FLabel) == "with time" ? "WithTime" : "Without"; });

TEST(WriterThread, BoundedQueueRefusesTheHundredAndFirstWaitingRequest)
{
    WriterRig rig;
    MemoryWriter::Gate gate;
    MemoryWriter held;
    held.FGate = &gate;
    rig.FWriter.queue(rig.request({{0, 512}}, held));
    // Without this wait the first request might still be in the queue and take one of the hundred
    // places, and the last tryQueue of the loop would fail.
    gate.waitEntered();  // the thread holds the first request in write()

    // Held by pointer because the requests keep the writers' addresses, which must not change when
    // the vector grows.
    std::vector<std::unique_ptr<MemoryWriter>> writers;
    for (uint32_t i = 0; i < QM::WriterThread::kQueueCapacity; ++i) {
        writers.push_back(std::make_unique<MemoryWriter>());
        auto request = rig.request({{512, 512}}, *writers.back());
        ASSERT_TRUE(rig.FWriter.tryQueue(request)) << i;
        EXPECT_EQ(request, nullptr);
    }
    writers.push_back(std::make_unique<MemoryWriter>());
    auto refused = rig.request({{512, 512}}, *writers.back());
    EXPECT_FALSE(rig.FWriter.tryQueue(refused));
    ASSERT_NE(refused, nullptr);  // still the caller's
    // 100 waiting and the one in write(); the refused request is not counted.
    EXPECT_EQ(rig.FWriter.requestCount(), 101u);

    gate.open();
    for (int i = 0; i < 101; ++i)
        EXPECT_FALSE(rig.next()->FFailed);
    EXPECT_TRUE(rig.FWriter.tryQueue(refused));
    EXPECT_FALSE(rig.next()->FFailed);
}

TEST(WriterThread, CancelAbortsWaitingRequestsWithoutWriting)
{
    WriterRig rig;
    MemoryWriter::Gate gate;
    MemoryWriter held, waiting;
    held.FGate = &gate;
    rig.FWriter.queue(rig.request({{0, 600000}}, held));
    rig.FWriter.queue(rig.request({{0, 512}}, waiting));
    gate.waitEntered();
    // Called while the first of three pieces is held in write(), so exactly one write is expected.
    // cancel() must return without waiting for the thread, as the gate opens only afterwards.
    rig.FWriter.cancel();
    gate.open();

    EXPECT_TRUE(rig.next()->FFailed);  // stopped after its current piece
    EXPECT_EQ(held.FWrites.size(), 1u);
    EXPECT_EQ(held.FAborts, 1);
    EXPECT_TRUE(rig.next()->FFailed);
    EXPECT_TRUE(waiting.FWrites.empty());
    EXPECT_EQ(waiting.FAborts, 1);
}

struct PlanCase
{
    const char* FLabel;
    std::vector<std::pair<uint64_t, uint64_t>> FExtents;  ///< [begin, end) in file order
    // Added to both ends of an extent to get its place in the view.
    uint64_t FBase;
    uint64_t FSizeLimit;
    uint64_t FViewSize;
    std::vector<QM::WriteExtent> FExpected;
    bool FPartial;
};

// In the first case, base 1024 moves the extents to 1024 and 9216; the first gives 4096 bytes and
// the second the remaining 904 of 5000. In the wrapping case, 2^64 - 9 + 16 comes out as 7, which
// lies inside the view, so the sum itself must be checked for overflow.
const PlanCase kPlanCases[] = {
    {"whole clusters cut to the size", {{0, 4096}, {8192, 12288}}, 1024, 5000, 1 << 20,
     {{1024, 4096}, {9216, 904}}, false},
    {"touching extents join", {{0, 4096}, {4096, 8192}}, 0, 8192, 1 << 20, {{0, 8192}}, false},
    {"a chain cut short", {{0, 4096}}, 0, 10000, 1 << 20, {{0, 4096}}, true},
    {"an extent past the view's end is cut there", {{4096, 12288}}, 0, 8192, 8192, {{4096, 4096}}, true},
    {"nothing after an extent outside the view", {{0, 512}, {9000, 9512}, {1024, 1536}}, 0, 1536, 8192,
     {{0, 512}}, true},
    {"a base that wraps", {{16, 32}}, UINT64_MAX - 8, 16, UINT64_MAX, {}, true},
    {"a claimed size of 2^64 - 1", {{0, 4096}}, 0, UINT64_MAX, 1 << 20, {{0, 4096}}, true},
    {"size 0", {{0, 4096}}, 0, 0, 1 << 20, {}, false},
};

class PlanExtents : public ::testing::TestWithParam<PlanCase>
{
};

TEST_P(PlanExtents, CutsToTheSizeAndTheViewAndMarksWhatFallsShort)
{
    const PlanCase& c = GetParam();
    Utils::ExtentSet extents;
    for (auto [begin, end] : c.FExtents) {
        const Utils::Extent extent(begin, end);
        extents.appendRange(&extent, &extent + 1);  // as given, never joined
    }
    QM::WriteRequest request;
    // planExtents records the partial mark and the size on this file, so it must be there before
    // the call.
    request.FFile = std::make_unique<QM::RecoverableFile>(std::make_unique<QM::RecoverableFileImpl>());
    QM::QuillmarkImpl::planExtents(extents, c.FBase, c.FSizeLimit, c.FViewSize, request);
    EXPECT_EQ(request.FExtents, c.FExpected) << c.FLabel;
    EXPECT_EQ(request.FFile->isPartial(), c.FPartial) << c.FLabel;
    // The size reported is what the plan covers, not what was claimed: 4096 for the chain cut
    // short, whose limit is 10000.
    uint64_t total = 0;
    for (const QM::WriteExtent& e : c.FExpected)
        total += e.FLength;
    EXPECT_EQ(request.FFile->getRecoverableSize(), total) << c.FLabel;
}

INSTANTIATE_TEST_SUITE_P(Cases, PlanExtents, ::testing::ValuesIn(kPlanCases));

}  // namespace
