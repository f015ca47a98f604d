/*
 * Checks two readers that present data in blocks of a chosen size: SubsetBlockReader shows a
 * window of another reader's blocks, renumbered from 0, and RandomAccessStreamBlockReader shows a
 * byte range of a stream. The inner MemoryBlockReader logs its requests in FCalls as first block
 * and count, so the tests can check how a request was split as well as which bytes came back.
 * Refused requests, short data and 64-bit sizes are covered for the arithmetic at the edges.
 */
#include "Utils/PointerRandomAccessStream.h"
#include "Utils/RandomAccessStreamBlockReader.h"
#include "Utils/SubsetBlockReader.h"

#include "MemoryBlockReader.h"
#include "MemoryDataView.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace ErrorCodes;
using KxViewTest::MemoryBlockReader;
using KxViewTest::countingBytes;
using Call = std::pair<uint64_t, uint32_t>;

TEST(SubsetBlockReader, LargerBlocksReadWholeInnerBlocksInOneCall)
{
    const auto bytes = countingBytes(512 * 200);
    MemoryBlockReader inner(bytes, 512, 128);
    // The window runs from inner block 63 up to, not including, 143. Its 80 blocks of 512 bytes
    // are 40960 bytes, or 10 blocks of 4096.
    Utils::SubsetBlockReader subset(&inner, 4096, 63, 63 + 80);
    EXPECT_EQ(subset.getBlockCount(), 10u);
    EXPECT_EQ(subset.getBlockSize(), 4096u);
    // The optimum is converted to the subset's block size: 128 inner blocks are 64 KiB, which is
    // 16 blocks here.
    EXPECT_EQ(subset.getOptimalBlockCount(), 128u * 512 / 4096);
    std::vector<uint8_t> out(4096);
    ASSERT_EQ(subset.readBlocks(0, 1, out.data()), resOK);
    // Block 0 of the subset starts at inner block 63 and needs 4096 / 512 = 8 inner blocks.
    EXPECT_EQ(inner.FCalls, (std::vector<Call>{{63, 8}}));
    EXPECT_EQ(std::memcmp(out.data(), bytes.data() + 63 * 512, 4096), 0);
}

TEST(SubsetBlockReader, SmallerBlocksGoThroughTheScratchBlock)
{
    const auto bytes = countingBytes(4096 * 4);
    MemoryBlockReader inner(bytes, 4096);
    Utils::SubsetBlockReader subset(&inner, 512, 0, 4);
    EXPECT_EQ(subset.getBlockCount(), 32u);
    std::vector<uint8_t> out(512);
    ASSERT_EQ(subset.readBlocks(1, 1, out.data()), resOK);
    // Inner block 0 holds the subset's blocks 0 to 7, so it is read whole and 512 bytes are copied
    // out of it.
    EXPECT_EQ(inner.FCalls, (std::vector<Call>{{0, 1}}));
    EXPECT_EQ(std::memcmp(out.data(), bytes.data() + 512, 512), 0);

    // A request that starts mid-block, runs over whole blocks and ends mid-block: scratch,
    // one straight read, scratch.
    inner.FCalls.clear();
    std::vector<uint8_t> many(512 * 18);
    // Blocks 7 to 24 are wanted: 7 is the last eighth of inner block 0, 8 to 23 fill inner blocks
    // 1 and 2, and 24 is the first eighth of inner block 3.
    ASSERT_EQ(subset.readBlocks(7, 18, many.data()), resOK);
    EXPECT_EQ(inner.FCalls, (std::vector<Call>{{0, 1}, {1, 2}, {3, 1}}));
    EXPECT_EQ(std::memcmp(many.data(), bytes.data() + 7 * 512, many.size()), 0);
}

TEST(SubsetBlockReader, RefusesRequestsOutsideItsRange)
{
    MemoryBlockReader inner(countingBytes(512 * 100), 512);
    Utils::SubsetBlockReader subset(&inner, 512, 10, 20);
    std::vector<uint8_t> out(512 * 2, 0xCC);
    // The subset has blocks 0 to 9. An empty request may start right at the end, 10, but not
    // beyond it. In the last case first + count wraps to 1, so a check on the sum alone would let
    // it pass.
    const struct { uint64_t first; uint32_t count; EResult result; } cases[] = {
        {9, 1, resOK},
        {9, 2, resOutOfBounds},  // the inner reader would gladly serve its block 20
        {10, 0, resOK},
        {11, 0, resOutOfBounds},
        {~uint64_t(0), 2, resOutOfBounds},
    };
    for (const auto& c : cases)
        EXPECT_EQ(subset.readBlocks(c.first, c.count, out.data()), c.result) << c.first;
    EXPECT_EQ(inner.FCalls.size(), 1u);  // only the valid, non-empty request reached it
    // A window whose begin lies above its end is empty; a plain unsigned subtraction would give a
    // huge count.
    Utils::SubsetBlockReader empty(&inner, 512, 20, 10);
    EXPECT_EQ(empty.getBlockCount(), 0u);
    // A block size of 0 must not reach a division, so such a reader has no blocks and refuses
    // reads.
    Utils::SubsetBlockReader noBlockSize(&inner, 0, 0, 10);
    EXPECT_EQ(noBlockSize.getBlockCount(), 0u);
    EXPECT_EQ(noBlockSize.readBlocks(0, 1, out.data()), resOutOfBounds);
}

TEST(SubsetBlockReader, NeverReadsPastTheWindowEndOfTheInnerReader)
{
    // Counted with 512-byte inner blocks, read after the inner reader went to 256: the
    // subset's byte range now ends in the neighbour's blocks, which must stay unread.
    MemoryBlockReader inner(countingBytes(512 * 100), 512);
    Utils::SubsetBlockReader subset(&inner, 512, 10, 20);
    inner.FBlockSize = 256;
    std::vector<uint8_t> out(512 * 10);
    EXPECT_EQ(subset.readBlocks(0, 10, out.data()), resOutOfBounds);
    // The 5120 bytes now need 20 blocks of 256, but just inner blocks 10 to 19 belong to the
    // window. Those ten are read and the call then fails.
    EXPECT_EQ(inner.FCalls, (std::vector<Call>{{10, 10}}));
}

TEST(SubsetBlockReader, PassesTheFirstInnerFailureOn)
{
    MemoryBlockReader inner(countingBytes(512 * 16), 512);
    // With 1024-byte blocks, inner block 3 is the second half of the subset's block 1, so reading
    // blocks 0 to 3 hits it while blocks 2 and 3, inner 4 to 7, do not.
    inner.FFailing.insert(3);
    Utils::SubsetBlockReader subset(&inner, 1024, 0, 16);
    std::vector<uint8_t> out(1024 * 4);
    EXPECT_EQ(subset.readBlocks(0, 4, out.data()), resIOError);
    // The earlier failure is not remembered: a later request that avoids the bad block succeeds.
    EXPECT_EQ(subset.readBlocks(2, 2, out.data()), resOK);
}

TEST(SubsetBlockReader, ByteCountsAreSixtyFourBit)
{
    // 4096 blocks of 1 MiB are 4 GiB: a 32-bit product would wrap to 0 and report success
    // without reading anything.
    MemoryBlockReader inner({}, 512);
    inner.FBlockCount = uint64_t(1) << 40;
    // The request covers 4 GiB but the buffer is a single byte, so the inner reader must log the
    // call without copying anything.
    inner.FDry = true;
    Utils::SubsetBlockReader subset(&inner, 1 << 20, 0, inner.FBlockCount);
    uint8_t dummy = 0;
    ASSERT_EQ(subset.readBlocks(5, 4096, &dummy), resOK);
    // One block of 1 MiB is 2048 inner blocks, so the request starts at 10240. The block count,
    // 8388608, still fits in 32 bits even though the byte count does not.
    EXPECT_EQ(inner.FCalls, (std::vector<Call>{{5 * 2048, 4096u * 2048}}));
}

TEST(RandomAccessStreamBlockReader, PartialLastBlockReadsAsDataThenZeros)
{
    const auto bytes = countingBytes(1000);
    Utils::PointerRandomAccessStream stream(bytes.data(), bytes.size());
    Utils::RandomAccessStreamBlockReader reader(&stream, 512, 64, 0, 0);
    EXPECT_EQ(reader.getBlockCount(), 2u);
    // The filler is not zero, so zeros found after the data must have been written by the reader.
    std::vector<uint8_t> out(1024, 0xCC);
    ASSERT_EQ(reader.readBlocks(1, 1, out.data()), resOK);
    // The 1000 bytes round up to two blocks: block 1 has 488 bytes of data and 24 zeros.
    EXPECT_EQ(std::memcmp(out.data(), bytes.data() + 512, 488), 0);
    EXPECT_EQ(std::count(out.begin() + 488, out.begin() + 512, 0), 24);
    ASSERT_EQ(reader.readBlocks(0, 2, out.data()), resOK);
    EXPECT_EQ(std::memcmp(out.data(), bytes.data(), 1000), 0);

    std::fill(out.begin(), out.end(), 0xCC);
    EXPECT_EQ(reader.readBlocks(2, 1, out.data()), resOutOfBounds);
    EXPECT_EQ(reader.readBlocks(1, 2, out.data()), resOutOfBounds);
    EXPECT_EQ(reader.readBlocks(2, 0, out.data()), resOK);
    EXPECT_EQ(out[0], 0xCC);  // refused and empty requests leave the buffer alone
}

TEST(RandomAccessStreamBlockReader, RangesOfTheStream)
{
    const auto bytes = countingBytes(4096);
    Utils::PointerRandomAccessStream stream(bytes.data(), bytes.size());
    // An end of 0 means the end of the stream: 4096 - 1024 = 3072 bytes, or 6 blocks.
    Utils::RandomAccessStreamBlockReader tail(&stream, 512, 64, 1024, 0);
    EXPECT_EQ(tail.getBlockCount(), 6u);
    std::vector<uint8_t> out(512);
    ASSERT_EQ(tail.readBlocks(0, 1, out.data()), resOK);
    EXPECT_EQ(std::memcmp(out.data(), bytes.data() + 1024, 512), 0);

    // The range need not be aligned to blocks. Bytes 100 to 699 are 600 bytes, which take two
    // blocks with 1024 - 600 = 424 zeros at the end.
    Utils::RandomAccessStreamBlockReader middle(&stream, 512, 64, 100, 700);
    EXPECT_EQ(middle.getBlockCount(), 2u);
    std::vector<uint8_t> two(1024, 0xCC);
    ASSERT_EQ(middle.readBlocks(0, 2, two.data()), resOK);
    EXPECT_EQ(std::memcmp(two.data(), bytes.data() + 100, 600), 0);
    EXPECT_EQ(std::count(two.begin() + 600, two.end(), 0), 424);  // never bytes past end

    Utils::RandomAccessStreamBlockReader inverted(&stream, 512, 64, 700, 100);
    EXPECT_EQ(inverted.getBlockCount(), 0u);
}

TEST(RandomAccessStreamBlockReader, AStreamThatShrankReportsItsError)
{
    // The stream is sized once; a stream that then delivers less gives a failure, here
    // resInternalError since a memory stream records no error code.
    struct ShrinkingStream : Utils::PointerRandomAccessStream
    {
        using PointerRandomAccessStream::PointerRandomAccessStream;
        uint32_t read(void* buffer, uint32_t count) override
        {
            // The stream still reports its size of 2048 but delivers at most 100 bytes a call, so
            // the 512-byte block comes up short.
            return PointerRandomAccessStream::read(buffer, count > 100 ? 100 : count);
        }
    };
    const auto bytes = countingBytes(2048);
    ShrinkingStream stream(bytes.data(), bytes.size());
    Utils::RandomAccessStreamBlockReader reader(&stream, 512, 64, 0, 0);
    std::vector<uint8_t> out(512);
    EXPECT_EQ(reader.readBlocks(0, 1, out.data()), resInternalError);
}
