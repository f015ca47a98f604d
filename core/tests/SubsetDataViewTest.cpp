#include "Utils/SubsetDataView.h"

#include "Log/ObjectDescriber.h"

#include "MemoryDataView.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

using KxViewTest::MemoryDataView;
using KxViewTest::countingBytes;
using Utils::DataView;
using Utils::SubsetDataView;

namespace
{
bool allZero(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0)
            return false;
    return true;
}
}  // namespace

TEST(SubsetDataView, EndIsLoweredToTheViewAndBlocksRoundUp)
{
    MemoryDataView view(countingBytes(20 * 512), 512, 4096);
    const struct { uint64_t begin, end, endOffset, blocks; } cases[] = {
        {0, ~uint64_t(0), 10240, 20},  // all ones means "to the end of the view"
        {0, 5000, 5000, 10},           // 5000 bytes round up to 10 blocks
        {100, 1124, 1124, 2},          // 1024 bytes starting mid-block
        {100, 1125, 1125, 3},
        {10240, ~uint64_t(0), 10240, 0},  // a window at the very end is empty
        {20000, 30000, 10240, 0},         // begin past the view: empty, never huge
        {600, 500, 500, 0},               // begin above end: empty
    };
    for (const auto& c : cases) {
        SubsetDataView window(&view, c.begin, c.end);
        EXPECT_EQ(window.endOffset(), c.endOffset) << c.begin << ".." << c.end;
        EXPECT_EQ(window.blockCount(), c.blocks) << c.begin << ".." << c.end;
        EXPECT_EQ(window.size(), c.blocks * 512);
        EXPECT_EQ(window.blockSize(), 512u);
    }
}

TEST(SubsetDataView, ForwardsPositionsAndSegments)
{
    MemoryDataView view(countingBytes(4 * 1048576), 512, 1048576);
    SubsetDataView window(&view, 1000, 3 * 1048576);
    SubsetDataView inner(&window, 24, 1048576);
    EXPECT_EQ(window.absolutePosition(0), 1000u);
    EXPECT_EQ(window.absolutePosition(5), 1005u);
    EXPECT_EQ(inner.absolutePosition(0), 1024u);
    EXPECT_EQ(window.segmentLength(), 1048576u);
    // The first segment of the window begins 1000 bytes before its offset 0: the answer wraps.
    EXPECT_EQ(window.segmentStart(0), uint64_t(0) - 1000);
    EXPECT_EQ(window.segmentStart(1048575 - 1000), uint64_t(0) - 1000);
    EXPECT_EQ(window.segmentStart(1048576 - 1000), 1048576u - 1000);
    EXPECT_EQ(inner.segmentStart(0), uint64_t(0) - 1024);
    EXPECT_FALSE(window.isCancelled());
}

TEST(SubsetDataView, ServesFromTheViewUnderneathWithoutCuttingAtItsEnd)
{
    MemoryDataView view(countingBytes(1024), 512, 1024);
    SubsetDataView window(&view, 0, 1000);
    EXPECT_EQ(window.blockCount(), 2u);
    // Bytes 1000..1023 lie past the window's end but the view underneath has them.
    EXPECT_EQ(window.getData(900, 124), view.bytes() + 900);
    // Past the window and past the view underneath: nothing.
    EXPECT_EQ(window.getData(1000, 25), nullptr);
}

TEST(SubsetDataView, PadsTheRoundedUpLastBlockWithZeros)
{
    MemoryDataView view(countingBytes(1024), 512, 1024);
    {
        SubsetDataView window(&view, 800, 1024);
        EXPECT_EQ(window.blockCount(), 1u);
        const uint8_t* p = window.getData(0, 512);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::memcmp(p, view.bytes() + 800, 224), 0);
        EXPECT_TRUE(allZero(p + 224, 288));
    }
    {
        SubsetDataView window(&view, 100, 1024);
        EXPECT_EQ(window.blockCount(), 2u);
        EXPECT_EQ(window.size(), 1024u);
        const uint8_t* p = window.getData(900, 100);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::memcmp(p, view.bytes() + 1000, 24), 0);
        EXPECT_TRUE(allZero(p + 24, 76));
        // A request inside what the padding buffer holds is answered from it.
        EXPECT_EQ(window.getData(920, 50), p + 20);
        // Only zeros: the request starts at the end of the view underneath.
        const uint8_t* zeros = window.getData(1000, 24);
        ASSERT_NE(zeros, nullptr);
        EXPECT_TRUE(allZero(zeros, 24));
        EXPECT_EQ(window.getData(1000, 25), nullptr);  // past the window's own size
    }
}

TEST(SubsetDataView, AFailureInsideTheViewUnderneathIsNotPadded)
{
    MemoryDataView view(countingBytes(4096), 512, 4096);
    view.failRange(1000, 1100);
    SubsetDataView window(&view, 512, 4096);
    EXPECT_EQ(window.getData(400, 100), nullptr);  // [912, 1012) exists underneath but fails
    EXPECT_NE(window.getData(0, 100), nullptr);
    // The view underneath fails the bytes a padded request still needs: nothing either.
    MemoryDataView small(countingBytes(1000), 1000, 1000);
    small.failRange(900, 1000);
    SubsetDataView tail(&small, 500, 1000);
    EXPECT_EQ(tail.getData(450, 50), nullptr);
}

TEST(SubsetDataView, OffsetsNearTheTopOfTheRangeDoNotWrap)
{
    MemoryDataView view(countingBytes(1024), 512, 1024);
    SubsetDataView window(&view, 100, 1024);
    EXPECT_EQ(window.getData(~uint64_t(0) - 10, 20), nullptr);
    EXPECT_EQ(window.getData(~uint64_t(0), 1), nullptr);
    const uint8_t pattern[] = {1, 2, 3};
    EXPECT_EQ(window.scanFor(pattern, 3, ~uint64_t(0) - 1, ~uint64_t(0)), DataView::NotFound);
}

TEST(SubsetDataView, ScanForShiftsAnswersAndKeepsNotFound)
{
    auto bytes = countingBytes(8192);
    const uint8_t pattern[] = {'K', 'X', '!', '?'};
    std::memcpy(bytes.data() + 3000, pattern, 4);
    MemoryDataView view(bytes, 512, 1024);
    SubsetDataView window(&view, 1000, 6000);
    EXPECT_EQ(window.scanFor(pattern, 4, 0, ~uint64_t(0)), 2000u);
    EXPECT_EQ(window.scanFor(pattern, 4, 0, 2004), 2000u);
    EXPECT_EQ(window.scanFor(pattern, 4, 0, 2003), DataView::NotFound);
    EXPECT_EQ(window.scanFor(pattern, 4, 2001, ~uint64_t(0)), DataView::NotFound);
    // Before the window the pattern is not looked for.
    SubsetDataView later(&view, 3001, 8192);
    EXPECT_EQ(later.scanFor(pattern, 4, 0, ~uint64_t(0)), DataView::NotFound);
    // Not found stays all ones instead of all ones minus the window's start.
    const uint8_t absent[] = {'n', 'o', 'n', 'e'};
    EXPECT_EQ(window.scanFor(absent, 4, 0, ~uint64_t(0)), DataView::NotFound);
}

TEST(SubsetDataView, DescribesItselfAndTheViewUnderneath)
{
    MemoryDataView view(countingBytes(8192), 512, 4096);
    SubsetDataView window(&view, 1000, 5000);
    SubsetDataView inner(&window, 24, 2000);
    std::ostringstream out;
    Log::ObjectDescriber describer(out);
    Log::describeValue(inner, describer);
    // Blocks by integer division: a start mid-block shows the block that holds it.
    EXPECT_EQ(out.str(),
              "[SubsetDataView: BlockSize=512 BlockCount=4 SegmentLength=4096 "
              "View=[SubsetDataView: BlockSize=512 BlockCount=8 SegmentLength=4096 "
              "View=[MemoryDataView: BlockSize=512 BlockCount=16 SegmentLength=4096] "
              "Offset=1000 EndOffset=5000 BeginBlock=1 EndBlock=9] "
              "Offset=24 EndOffset=2000 BeginBlock=0 EndBlock=3]");
}
