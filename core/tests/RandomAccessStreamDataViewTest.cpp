/*
 * Checks a view that serves byte ranges of a random access stream through a window of limited
 * size. The streams here lie over memory buffers, so what a returned pointer shows can be compared
 * with the source bytes. The cases run from a stream that fits one segment, through one larger
 * than the window, to an empty one and one whose reads deliver nothing. A range that cannot be
 * served gives a null pointer.
 */
#include "Utils/PointerRandomAccessStream.h"
#include "Utils/RandomAccessStreamDataView.h"

#include "MemoryDataView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using KxViewTest::countingBytes;
using Utils::DataView;

TEST(RandomAccessStreamDataView, SmallStreamIsOneSegmentWithAZeroTail)
{
    const auto bytes = countingBytes(1000);
    Utils::PointerRandomAccessStream stream(bytes.data(), bytes.size());
    Utils::RandomAccessStreamDataView view(&stream);
    EXPECT_EQ(view.blockSize(), 512u);
    // 1000 bytes round up to two blocks of 512, so the only segment is 1024 bytes long and its
    // last 24 bytes lie past the stream.
    EXPECT_EQ(view.blockCount(), 2u);
    EXPECT_EQ(view.segmentLength(), 1024u);
    EXPECT_EQ(view.segmentStart(1000), 0u);
    EXPECT_EQ(view.absolutePosition(77), 77u);

    const uint8_t* all = view.getData(0, 1000);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(std::memcmp(all, bytes.data(), 1000), 0);
    const uint8_t* padded = view.getData(0, 1024);
    ASSERT_NE(padded, nullptr);
    EXPECT_TRUE(std::all_of(padded + 1000, padded + 1024, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(view.getData(1024, 1), nullptr);
    // 1000 + 25 = 1025 ends one byte past the two blocks.
    EXPECT_EQ(view.getData(1000, 25), nullptr);
    // Offset plus length wraps to 0 here, so a range check on the plain sum would let it through.
    EXPECT_EQ(view.getData(~uint64_t(0), 1), nullptr);
}

TEST(RandomAccessStreamDataView, LargeStreamMovesItsWindow)
{
    const size_t size = 3 * 1048576 + 300;
    std::vector<uint8_t> bytes(size);
    // Plain counting bytes repeat every 256 and would look the same in a wrong window; the shifted
    // terms make distant blocks differ.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i ^ (i >> 9) ^ (i >> 17));
    Utils::PointerRandomAccessStream stream(bytes.data(), bytes.size());
    Utils::RandomAccessStreamDataView view(&stream);
    EXPECT_EQ(view.blockCount(), (size + 511) / 512);
    EXPECT_EQ(view.segmentLength(), 524288u);
    EXPECT_EQ(view.segmentStart(524288 * 3 + 5), 524288u * 3);

    // One view serves these in order, so each request meets the window left by the ones before.
    // The last block ends 512 - 300 = 212 bytes after the data, hence 50 + 212 = 262 is the
    // longest length from size - 50.
    const struct { uint64_t offset; uint32_t length; bool served; } cases[] = {
        {0, 1048576, true},               // the whole window
        {100, 1048576, false},            // longer than the window holds from the offset
        {2 * 1048576 - 10, 20, true},     // across the old window's end: refilled
        {1048576 - 3, 1048576 / 2, true},
        {size - 50, 50, true},            // the last bytes
        {size - 50, 262, true},           // through the zero tail of the last block
        {size - 50, 263, false},          // past the last block
        {3 * 1048576 + 512, 1, false},    // the first offset past the blocks
    };
    for (const auto& c : cases) {
        const uint8_t* p = view.getData(c.offset, c.length);
        EXPECT_EQ(p != nullptr, c.served) << c.offset << " " << c.length;
        if (p) {
            // The source vector has no zero tail, so only bytes inside the stream are compared.
            const size_t real = std::min<uint64_t>(c.length, size - c.offset);
            EXPECT_EQ(std::memcmp(p, bytes.data() + c.offset, real), 0) << c.offset;
        }
    }
    // The plain search runs over the stream in segments.
    const uint8_t pattern[] = {bytes[2 * 524288 - 2], bytes[2 * 524288 - 1], bytes[2 * 524288],
                               bytes[2 * 524288 + 1], bytes[2 * 524288 + 2]};
    // The pattern is cut from across a segment boundary. The same five bytes may occur earlier, so
    // this is only an upper bound and the naive search gives the exact place.
    EXPECT_LE(view.scanFor(pattern, 5, 0, ~uint64_t(0)), 2u * 524288 - 2);
    EXPECT_EQ(view.scanFor(pattern, 5, 0, ~uint64_t(0)),
              KxViewTest::naiveSearch(bytes, std::vector<uint8_t>(pattern, pattern + 5), 0, size));
}

TEST(RandomAccessStreamDataView, EmptyStreamIsSafeAndFindsNothing)
{
    Utils::PointerRandomAccessStream stream(nullptr, 0);
    Utils::RandomAccessStreamDataView view(&stream);
    EXPECT_EQ(view.blockCount(), 0u);
    EXPECT_EQ(view.segmentLength(), 0u);
    EXPECT_EQ(view.segmentStart(12345), 0u);
    EXPECT_EQ(view.getData(0, 1), nullptr);
    const uint8_t pattern[] = {0, 0, 0};
    EXPECT_EQ(view.scanFor(pattern, 3, 0, ~uint64_t(0)), DataView::NotFound);
    EXPECT_EQ(view.scanFor(pattern, 0, 0, ~uint64_t(0)), DataView::NotFound);
}

TEST(RandomAccessStreamDataView, AStreamThatDeliversNothingGivesNull)
{
    struct DeadStream : Utils::PointerRandomAccessStream
    {
        using PointerRandomAccessStream::PointerRandomAccessStream;
        // The size is still reported as 4096, only the reads come back empty.
        uint32_t read(void*, uint32_t) override { return 0; }
    };
    const auto bytes = countingBytes(4096);
    DeadStream stream(bytes.data(), bytes.size());
    Utils::RandomAccessStreamDataView view(&stream);
    EXPECT_EQ(view.blockCount(), 8u);
    EXPECT_EQ(view.getData(0, 16), nullptr);
    // 4000 + 16 is within the 4096 bytes, so the null comes from the failed read and not from the
    // range check.
    EXPECT_EQ(view.getData(4000, 16), nullptr);
}
