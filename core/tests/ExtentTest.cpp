/*
 * Exercises half-open ranges of 64-bit positions and lists of them, from single-range arithmetic
 * up to merging, cutting and mapping through a list. Expected values are mostly built with setOf,
 * which goes through add and so yields sorted, merged lists; tests that care about stored order
 * use append or appendRange instead. Many checks pair the extents with sum(), because the total
 * has to follow each change to the list. The text form made by the stream operator is checked as
 * well, and serves as the failure message in several table-driven loops.
 */
#include "Utils/Extent.h"
#include "Utils/ExtentSet.h"

#include "Log/Log.h"

#include "KxTest/LogCapture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

using Utils::Extent;
using Utils::ExtentSet;

namespace
{

// Builds through add, so the result is normalized: touching input is joined and empty input is
// dropped. An expected value written as {{18, 18}, {21, 25}} therefore holds one extent, not two.
ExtentSet setOf(std::initializer_list<std::pair<uint64_t, uint64_t>> extents)
{
    ExtentSet set;
    for (const auto& [begin, end] : extents)
        set.add(begin, end);
    return set;
}

std::string text(const ExtentSet& set)
{
    std::ostringstream out;
    out << set;
    return out.str();
}

}  // namespace

TEST(Extent, EmptyExtentsAreZeroAndOverlapNothing)
{
    // A reversed pair collapses to [0,0) instead of keeping its bounds, so all empty extents
    // compare equal whatever numbers they were made from.
    const Extent reversed(10, 5);
    EXPECT_TRUE(reversed.isEmpty());
    EXPECT_EQ(reversed.begin(), 0u);
    EXPECT_EQ(reversed.end(), 0u);
    EXPECT_EQ(reversed.size(), 0u);
    EXPECT_EQ(Extent(7, 7), Extent());

    const Extent some(0, 10);
    EXPECT_FALSE(reversed.overlaps(some));
    EXPECT_FALSE(some.overlapsOrTouches(reversed));
    EXPECT_FALSE(Extent().overlapsOrTouches(Extent()));

    Extent shifted(4, 8);
    // Moving the begin up to the end leaves nothing, which resets both bounds to 0. The shift
    // after it must not move them, or an empty extent would stop being equal to Extent().
    shifted.setBegin(8);
    EXPECT_EQ(shifted, Extent());
    shifted.shift(5);
    EXPECT_EQ(shifted, Extent());
}

TEST(Extent, ComparesAndCombines)
{
    // The end is exclusive: [0,10) and [10,20) share no position but touch, while [0,10) and
    // [11,20) leave position 10 between them and do neither. The loop checks both directions,
    // since the relations are symmetric.
    const struct { Extent a; Extent b; bool overlaps; bool touches; } cases[] = {
        {{0, 10}, {10, 20}, false, true},
        {{0, 10}, {9, 20}, true, true},
        {{0, 10}, {11, 20}, false, false},
        {{5, 6}, {0, 10}, true, true},
        {{10, 20}, {0, 10}, false, true},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.a.overlaps(c.b), c.overlaps);
        EXPECT_EQ(c.b.overlaps(c.a), c.overlaps);
        EXPECT_EQ(c.a.overlapsOrTouches(c.b), c.touches);
        EXPECT_EQ(c.b.overlapsOrTouches(c.a), c.touches);
    }
    Extent united(0, 10);
    // unite spans the gap as well: [0,10) with [30,40) gives size 40, not 20. Joining without the
    // gap is what ExtentSet is for.
    united.unite(Extent(30, 40));
    EXPECT_EQ(united, Extent(0, 40));
    EXPECT_EQ(united.size(), 40u);
    EXPECT_TRUE(Extent(12, 15).isInside(Extent(10, 20)));
    EXPECT_TRUE(Extent(10, 20).contains(Extent(10, 20)));
    EXPECT_FALSE(Extent(10, 20).contains(Extent(18, 22)));
    EXPECT_TRUE(Extent(5, 6) < Extent(5, 9));
    EXPECT_TRUE(Extent(4, 100) < Extent(5, 6));
}

TEST(Extent, TextAndDescription)
{
    std::ostringstream out;
    // Plain stream output follows the stream's base, but the 0x prefix appears in hex even before
    // showbase is set, and showbase must not double it.
    out << Extent(16, 32) << ' ' << std::hex << Extent(16, 32) << ' ' << std::showbase << Extent(16, 32);
    EXPECT_EQ(out.str(), "[16,32>(16) [0x10,0x20>(0x10) [0x10,0x20>(0x10)");
    EXPECT_EQ(text(setOf({{0, 10}, {20, 30}})), "ExtentSet[[0,10>(10), [20,30>(10)]");
    EXPECT_EQ(text(ExtentSet()), "ExtentSet[]");

    KxLogTest::ScopedCapture capture;
    // The log form prints bounds in hex, yet the 16 streamed after it stays decimal, so printing
    // an extent must not leave the log stream in hex.
    KX_LOG(Log::llDebug) << Extent(16, 32) << " " << 16;
    EXPECT_EQ(capture.lastMessage(), "[Extent: Begin=0x10 End=0x20 Size=0x10] 16");
    KX_LOG(Log::llDebug) << setOf({{0, 16}, {32, 48}});
    EXPECT_EQ(capture.lastMessage(),
              "[ExtentSet: Size=0x2 Sum=0x20 BeginPos=0 EndPos=0x30 Extents=[(list:2) "
              "[Extent: Begin=0 End=0x10 Size=0x10] [Extent: Begin=0x20 End=0x30 Size=0x10]]]");
}

TEST(ExtentSet, AddMergesOverlappingAndTouchingExtents)
{
    ExtentSet set;
    set.add(0, 10);
    set.add(10, 20);
    EXPECT_EQ(set, setOf({{0, 20}}));
    EXPECT_EQ(set.sum(), 20u);
    set.add(30, 40);
    EXPECT_EQ(set.count(), 2u);
    EXPECT_EQ(set.sum(), 30u);
    set.add(Extent(50, 50));  // empty: ignored
    EXPECT_EQ(set.count(), 2u);

    // Each case starts from [0,10) [20,30) [40,50). Adding [5,35) swallows the second extent and
    // stretches the first to [0,35), so the sum is 35 + 10 = 45. Adding [10,20) overlaps nothing
    // but touches both neighbours and closes the gap, while [12,18) touches neither and stays
    // separate, for 30 + 6 = 36.
    const struct { Extent added; ExtentSet expected; uint64_t sum; } cases[] = {
        {{5, 35}, setOf({{0, 35}, {40, 50}}), 45},
        {{5, 45}, setOf({{0, 50}}), 50},
        {{10, 20}, setOf({{0, 30}, {40, 50}}), 40},
        {{12, 18}, setOf({{0, 10}, {12, 18}, {20, 30}, {40, 50}}), 36},
        {{60, 70}, setOf({{0, 10}, {20, 30}, {40, 50}, {60, 70}}), 40},
        {{0, 1}, setOf({{0, 10}, {20, 30}, {40, 50}}), 30},
    };
    for (const auto& c : cases)
    {
        ExtentSet s = setOf({{0, 10}, {20, 30}, {40, 50}});
        s.add(c.added);
        EXPECT_EQ(s, c.expected) << c.added;
        EXPECT_EQ(s.sum(), c.sum) << c.added;
    }
}

TEST(ExtentSet, ContainsAndIndexOf)
{
    const ExtentSet set = setOf({{10, 20}, {30, 40}});
    EXPECT_TRUE(set.contains(Extent(12, 15)));
    EXPECT_TRUE(set.contains(Extent(10, 20)));
    EXPECT_FALSE(set.contains(Extent(18, 22)));
    EXPECT_FALSE(set.contains(Extent(45, 46)));

    // The index is that of the first extent whose end is at or after the offset. Offset 20 still
    // gives 0 although [10,20) excludes it, because an extent that merely touches counts; 21 moves
    // on to 1, and 41, past the last end, gives the count, 2.
    const struct { uint64_t offset; std::size_t index; } cases[] = {
        {0, 0}, {10, 0}, {19, 0}, {20, 0}, {21, 1}, {30, 1}, {40, 1}, {41, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(set.indexOf(c.offset), c.index) << c.offset;
    EXPECT_EQ(ExtentSet().indexOf(5), 0u);
    EXPECT_EQ(set.beginPos(), 10u);
    EXPECT_EQ(set.endPos(), 40u);
    EXPECT_EQ(ExtentSet().endPos(), 0u);
}

TEST(ExtentSet, SubtractCutsSplitsAndDrops)
{
    // In the third case the cut [10,15) begins where [0,10) ends, so indexOf(10) names an extent
    // that loses nothing. The cutting has to go on from there to [12,20), which leaves [15,20) and
    // a sum of 10 + 5 = 15.
    const struct { ExtentSet from; Extent cut; ExtentSet expected; uint64_t sum; } cases[] = {
        {setOf({{0, 10}, {20, 30}}), {5, 25}, setOf({{0, 5}, {25, 30}}), 10},
        {setOf({{10, 20}}), {12, 14}, setOf({{10, 12}, {14, 20}}), 8},
        {setOf({{0, 10}, {12, 20}}), {10, 15}, setOf({{0, 10}, {15, 20}}), 15},
        {setOf({{0, 10}, {20, 30}, {40, 50}}), {0, 100}, ExtentSet(), 0},
        {setOf({{0, 10}, {20, 30}, {40, 50}}), {15, 45}, setOf({{0, 10}, {45, 50}}), 15},
        {setOf({{0, 10}}), {10, 20}, setOf({{0, 10}}), 10},
    };
    for (const auto& c : cases)
    {
        ExtentSet inPlace = c.from;
        const ExtentSet cuts = setOf({{c.cut.begin(), c.cut.end()}});
        inPlace.subtract(cuts);
        EXPECT_EQ(inPlace, c.expected) << c.from << " - " << c.cut;
        EXPECT_EQ(inPlace.sum(), c.sum);

        // The output starts with an unrelated extent to show that difference replaces its contents
        // rather than adding to them.
        ExtentSet output = setOf({{1000, 2000}});
        c.from.difference(cuts, output);
        EXPECT_EQ(output, c.expected);

        ExtentSet at = c.from;
        // The start index has to come from the same list, at the cut's begin; a larger index could
        // skip extents that the cut still reaches.
        at.subtractAt(at.indexOf(c.cut.begin()), c.cut);
        EXPECT_EQ(at, c.expected) << c.from << " - " << c.cut;
    }

    // Several cuts in one sorted run.
    ExtentSet set = setOf({{0, 100}});
    set.subtract(setOf({{10, 20}, {30, 40}, {90, 200}}));
    EXPECT_EQ(set, setOf({{0, 10}, {20, 30}, {40, 90}}));
    EXPECT_EQ(set.sum(), 70u);
}

TEST(ExtentSet, MapRangeFollowsTheStoredOrder)
{
    const ExtentSet set = setOf({{3, 10}, {15, 18}, {21, 25}});
    // Logical offsets count through the extents laid end to end. The lengths 7, 3 and 4 put
    // logical 0, 7 and 10 at positions 3, 15 and 21. Logical [5,13) thus becomes [8,10), the whole
    // of [15,18), and [21,24).
    const struct { Extent logical; bool result; ExtentSet expected; } cases[] = {
        {{0, 10}, true, setOf({{3, 10}, {15, 18}})},
        {{5, 13}, true, setOf({{8, 10}, {15, 18}, {21, 24}})},
        {{7, 8}, true, setOf({{15, 16}})},
        {{10, 100}, true, setOf({{18, 18 + 0}, {21, 25}})},  // only the part that exists
    };
    for (const auto& c : cases)
    {
        ExtentSet output;
        EXPECT_EQ(set.mapRange(c.logical, output), c.result) << c.logical;
        EXPECT_EQ(output, c.expected) << c.logical;
    }
    // The extents hold 14 positions, so logical 14 is already past the end: the answer is false
    // and the output keeps what it had.
    ExtentSet untouched = setOf({{1, 2}});
    EXPECT_FALSE(set.mapRange(Extent(14, 20), untouched));
    EXPECT_EQ(untouched, setOf({{1, 2}}));

    // A partial mapping answers true; the caller sees the shortfall in the output's sum.
    ExtentSet partial;
    ASSERT_TRUE(set.mapRange(Extent(12, 20), partial));
    EXPECT_EQ(partial.sum(), 2u);

    // A list in file order maps in that order, not sorted by position.
    ExtentSet list;
    // append looks only at the last extent, so [0,10) stays behind [100,110) although it lies
    // lower. Logical [5,25) then takes 5 from the first extent and the remaining 15 from the
    // merged [0,20).
    list.append(100, 110);
    list.append(0, 10);
    list.append(10, 20);  // joins the extent before it
    EXPECT_EQ(list.count(), 2u);
    EXPECT_EQ(list.sum(), 30u);
    ExtentSet mapped;
    ASSERT_TRUE(list.mapRange(Extent(5, 25), mapped));
    ASSERT_EQ(mapped.count(), 2u);
    EXPECT_EQ(mapped[0], Extent(105, 110));
    EXPECT_EQ(mapped[1], Extent(0, 15));

    // Source and output are the same object here, so the mapping must not clear the output before
    // it has read the extents.
    ExtentSet self = list;
    ASSERT_TRUE(self.mapRange(Extent(0, 5), self));
    EXPECT_EQ(self, setOf({{100, 105}}));
}

TEST(ExtentSet, ListOperations)
{
    ExtentSet list;
    list.append(Extent(5, 5));
    EXPECT_TRUE(list.isEmpty());
    list.append(50, 60);
    list.append(0, 10);
    // appendRange stores extents as they come, including the duplicate, the empty one and the
    // [10,20) that touches [0,10). That gives 5 entries and a sum of 40, with the repeated 10
    // counted twice.
    std::vector<Extent> more{{10, 20}, {10, 20}, {}};
    list.appendRange(more.begin(), more.end());
    EXPECT_EQ(list.count(), 5u);
    EXPECT_EQ(list.sum(), 40u);
    EXPECT_EQ(list.front(), Extent(50, 60));
    EXPECT_EQ(list.back(), Extent());

    list.shift(1000);
    EXPECT_EQ(list[0], Extent(1050, 1060));
    EXPECT_EQ(list[3], Extent(1010, 1020));
    EXPECT_EQ(list.back(), Extent());
    EXPECT_EQ(list.sum(), 40u);

    ExtentSet copy;
    copy.appendAll(list);
    EXPECT_EQ(copy, list);
    copy.clear();
    EXPECT_EQ(copy.sum(), 0u);
    EXPECT_TRUE(copy.isEmpty());

    // Touching runs are joined in stored order; an earlier or overlapping extent starts anew.
    ExtentSet runs;
    // The runs go in one at a time through appendRange because append would join touching ones at
    // once and leave mergeTouching nothing to do.
    for (const Extent& e : std::vector<Extent>{{0, 10}, {10, 20}, {5, 8}, {8, 9}, {40, 50}, {50, 60}})
        runs.appendRange(&e, &e + 1);
    runs.mergeTouching();
    EXPECT_EQ(text(runs), "ExtentSet[[0,20>(20), [5,9>(4), [40,60>(20)]");
    EXPECT_EQ(runs.sum(), 44u);

    // addRange into an empty set keeps the extents as they come; otherwise it merges.
    ExtentSet ranged;
    std::vector<Extent> unsorted{{20, 30}, {0, 10}};
    ranged.addRange(unsorted.begin(), unsorted.end());
    EXPECT_EQ(ranged[0], Extent(20, 30));
    EXPECT_EQ(ranged[1], Extent(0, 10));
    // With a non-empty start each extent is merged in: [10,20) extends [0,10), its duplicate adds
    // nothing, and the empty one is ignored.
    ExtentSet merged = setOf({{0, 10}, {30, 40}});
    merged.addRange(more.begin(), more.end());
    EXPECT_EQ(merged, setOf({{0, 20}, {30, 40}}));
}

TEST(ExtentSet, CopiesAreIndependent)
{
    ExtentSet a = setOf({{0, 10}, {20, 30}});
    ExtentSet b = a;
    b.add(10, 20);
    EXPECT_EQ(a.count(), 2u);
    EXPECT_EQ(b, setOf({{0, 30}}));
    ExtentSet c = std::move(b);
    EXPECT_EQ(c.sum(), 30u);
    a = c;
    EXPECT_EQ(a, c);
    auto it = a.end();
    --it;
    EXPECT_EQ(*it, Extent(0, 30));
}
