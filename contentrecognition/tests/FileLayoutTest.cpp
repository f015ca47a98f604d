// File layouts: gaps, sections and layouts, their arithmetic at the edges of 64 bits, gap
// narrowing by other files' extents, and the extent walks.

#include "ContentRecognition/AllocationBlockSize.h"
#include "ContentRecognition/FileLayout.h"
#include "ContentRecognition/FileLayoutSection.h"
#include "ContentRecognition/FileLayoutSectionGap.h"
#include "Log/ObjectDescriber.h"
#include "Utils/Extent.h"
#include "Utils/ExtentSet.h"

#include <gtest/gtest.h>

#include <sstream>

namespace KxFileLayoutTest
{

using ContentRecognition::FileLayout;
using ContentRecognition::FileLayoutSection;
using Gap = ContentRecognition::FileLayoutSectionGap;
using Extents = std::vector<std::pair<uint64_t, uint64_t>>;

// The all-ones value has two jobs in these tests: it marks a bound or length that is not known,
// and it is where sums and counts stop when they grow too large. A real source end can therefore
// be at most 2^64 - 2.
constexpr uint64_t kUnknown = ~uint64_t(0);

// Flattens the set in its own order, so one comparison checks the bounds, the order and how many
// separate extents a walk left behind.
Extents pairs(const Utils::ExtentSet& set)
{
    Extents out;
    for (const Utils::Extent& e : set)
        out.emplace_back(e.begin(), e.end());
    return out;
}

template <class T>
std::string describe(const T& value)
{
    std::ostringstream out;
    Log::ObjectDescriber describer(out);
    Log::describeValue(value, describer);
    return out.str();
}

/// [0, span) holding span - gaps bytes, alignment a, with the gaps.
FileLayoutSection section(uint64_t span, uint32_t a, std::vector<Gap> gaps)
{
    // The gap lengths must add up to more than 0 and less than span. A sum of 0 makes the length
    // equal to span, which withGaps refuses, and a larger sum wraps the subtraction below.
    uint64_t sum = 0;
    for (const Gap& g : gaps)
        sum += g.length();
    FileLayoutSection s = FileLayoutSection::withGaps(0, span, 0, span - sum);
    // The alignment goes in before the gaps because setting it rounds the bounds of gaps already
    // held: in GapAlignment below, 5000..13000 becomes 8192..12288.
    s.setGapAlignment(a);
    // addGap drops a gap it refuses, and nothing here notices. The length of such a gap has
    // already been taken off the section's logical length.
    for (const Gap& g : gaps)
        s.addGap(g);
    return s;
}

std::vector<std::pair<uint64_t, uint64_t>> bounds(const FileLayoutSection& s)
{
    std::vector<std::pair<uint64_t, uint64_t>> out;
    for (const Gap& g : s.gaps())
        out.emplace_back(g.offsetPossibilityBegin(), g.offsetPossibilityEnd());
    return out;
}

TEST(FileLayoutSectionGap, PossibilityCounts)
{
    // Both ends of the range count as places: 32768 / 16384 + 1 = 3, for offsets 0, 16384 and
    // 32768.
    EXPECT_EQ(Gap(10, 0, 32768).possibilityCount(16384), 3u);
    // A single place counts as one even when it is off the grid, as 7 is here.
    EXPECT_EQ(Gap(10, 7, 7).possibilityCount(16384), 1u);
    EXPECT_EQ(Gap(10, kUnknown, 7).possibilityCount(16384), 1u);
    EXPECT_EQ(Gap(10, 0, kUnknown - 1).possibilityCount(4096), kUnknown) << "the sum saturates";
    // A valid gap needs a length above 0 and a begin no later than its end. Equal bounds are fine
    // and mean that the place is settled.
    EXPECT_FALSE(Gap(0, 0, 1).isValid());
    EXPECT_FALSE(Gap(1, 2, 1).isValid());
    EXPECT_TRUE(Gap(1, 1, 1).isValid());
}

TEST(FileLayoutSection, ConstructorsCheckTheirArguments)
{
    struct Case
    {
        const char* what;
        FileLayoutSection section;
        uint64_t begin, end, parent, length;
    };
    // Arguments that do not fit together leave all four values unknown, not just the bad one. The
    // two rows at the top of the range differ by one byte: 2^64 - 12 + 10 ends at 2^64 - 2 and is
    // kept, while one byte more would end on the unknown marker itself.
    const Case cases[] = {
        {"begin and length", FileLayoutSection::fromLength(5, 10), 5, 15, kUnknown, 10},
        {"length 0", FileLayoutSection::fromLength(5, 0), kUnknown, kUnknown, kUnknown, kUnknown},
        {"with parent", FileLayoutSection::fromLength(5, 3, 10), 5, 15, 3, 10},
        {"unknown parent", FileLayoutSection::fromLength(5, kUnknown, 10), kUnknown, kUnknown, kUnknown, kUnknown},
        {"end at 2^64-2", FileLayoutSection::fromLength(kUnknown - 11, 10), kUnknown - 11, kUnknown - 1, kUnknown, 10},
        {"end past 2^64-2", FileLayoutSection::fromLength(kUnknown - 10, 10), kUnknown, kUnknown, kUnknown, kUnknown},
        {"open end", FileLayoutSection::openEnded(5, 3), 5, kUnknown, 3, kUnknown},
        {"open end with length", FileLayoutSection::openEnded(5, 3, 10), 5, kUnknown, 3, 10},
        {"gaps: length = span", FileLayoutSection::withGaps(0, 100, 0, 100), kUnknown, kUnknown, kUnknown, kUnknown},
        {"gaps", FileLayoutSection::withGaps(0, 100, 0, 60), 0, 100, 0, 60},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.section.sourceBegin(), c.begin) << c.what;
        EXPECT_EQ(c.section.sourceEnd(), c.end) << c.what;
        EXPECT_EQ(c.section.parentBegin(), c.parent) << c.what;
        EXPECT_EQ(c.section.logicalLength(), c.length) << c.what;
        // The default alignment is there for refused arguments too, so it says nothing about
        // whether a section is usable.
        EXPECT_EQ(c.section.gapAlignment(), ContentRecognition::allocationBlockSize()) << c.what;
    }
}

TEST(FileLayoutSection, GapSums)
{
    FileLayoutSection s = FileLayoutSection::withGaps(0, 100, 0, 60);
    // The span of 100 less the 60 logical bytes leaves 40 bytes for gaps, whether or not any gap
    // has been added.
    EXPECT_EQ(s.totalGapLength(), 40u);
    EXPECT_EQ(s.undefinedGapSum(), 40u);
    s.addGap(Gap(15, 10, 20));
    // Defined here means listed in the section, not fixed in place: this gap can still start
    // anywhere from 10 to 20, yet its 15 bytes move from the undefined sum to the defined one.
    EXPECT_EQ(s.definedGapSum(), 15u);
    EXPECT_EQ(s.undefinedGapSum(), 25u);
    // The parent end is the parent begin plus the logical length, 0 + 60. Gaps take up no room in
    // the parent.
    EXPECT_EQ(s.parentEnd(), 60u);

    FileLayoutSection noParent = FileLayoutSection::fromLength(0, 100);
    noParent.addGap(Gap(15, 10, 20));
    EXPECT_EQ(noParent.totalGapLength(), kUnknown);
    // Only the total is exactly the unknown value. Taking the 15 listed bytes from it gives 2^64 -
    // 16, so comparing this sum with kUnknown does not reveal that the total was unknown.
    EXPECT_EQ(noParent.undefinedGapSum(), ~uint64_t(15));
    EXPECT_EQ(noParent.parentEnd(), kUnknown);
}

TEST(FileLayoutSection, AddGapKeepsGapsApart)
{
    struct Case
    {
        const char* what;
        std::vector<Gap> gaps;
        std::vector<std::pair<uint64_t, uint64_t>> kept;
    };
    // The two neighbours are checked differently. A gap already in front counts at its lowest
    // place, 100 + 10 < 200, but a new gap put in front counts at its highest, 190 + 10 = 200,
    // which is refused. The order of adding therefore matters, and the possible ranges of kept
    // gaps may overlap. In the last row the sum would wrap to 144 and look as if it ended before
    // 200.
    const Case cases[] = {
        {"length 0, unknown bound, reversed bounds",
         {Gap(0, 1, 2), Gap(1, kUnknown, 2), Gap(1, 2, kUnknown), Gap(1, 5, 4)},
         {}},
        {"an earlier gap at its lowest place decides", {Gap(10, 100, 500), Gap(10, 200, 300)},
         {{100, 500}, {200, 300}}},
        {"an earlier gap reaching the new one's start", {Gap(10, 100, 500), Gap(10, 110, 300)},
         {{100, 500}}},
        {"end + length at the next begin is refused", {Gap(10, 200, 300), Gap(10, 100, 190)},
         {{200, 300}}},
        {"one byte earlier is accepted", {Gap(10, 200, 300), Gap(10, 100, 189)},
         {{100, 189}, {200, 300}}},
        {"equal begins", {Gap(10, 200, 300), Gap(10, 200, 210)}, {{200, 300}}},
        {"end + length past 2^64", {Gap(10, 200, 300), Gap(kUnknown - 5, 100, 150)}, {{200, 300}}},
    };
    for (const Case& c : cases) {
        // Each case needs a section of its own, since what is accepted depends on the gaps already
        // held. The bounds are compared as a list because a refused gap shows only by its absence.
        FileLayoutSection s = FileLayoutSection::withGaps(0, 1000, 0, 10);
        for (const Gap& g : c.gaps)
            s.addGap(g);
        EXPECT_EQ(bounds(s), c.kept) << c.what;
    }
}

TEST(FileLayoutSection, GapAlignment)
{
    FileLayoutSection s = FileLayoutSection::withGaps(0, 1 << 20, 0, 1000);
    EXPECT_EQ(s.fitGapAlignment(16384), 16384u) << "no gaps";
    s.addGap(Gap(8192, 0, 0));
    EXPECT_EQ(s.fitGapAlignment(16384), 8192u) << "the length's trailing zeros";

    FileLayoutSection t = FileLayoutSection::withGaps(0, 1 << 20, 0, 1000);
    t.addGap(Gap(4096, 5000, 6000));
    // The alignment is halved until a multiple lies within 5000..6000: 4096 gives 8192 and 2048
    // gives 6144, both too far, while 1024 gives 5120.
    EXPECT_EQ(t.fitGapAlignment(16384), 1024u) << "5120 is the first multiple inside";

    FileLayoutSection u = FileLayoutSection::withGaps(0, 1 << 20, 0, 1000);
    u.addGap(Gap(4096, 5000, 13000));
    u.setGapAlignment(4096);
    // The begin rounds up and the end rounds down, so the range only shrinks and both bounds land
    // on the grid.
    EXPECT_EQ(bounds(u), (std::vector<std::pair<uint64_t, uint64_t>>{{8192, 12288}}));
    EXPECT_EQ(u.gapAlignment(), 4096u);
    u.setGapAlignment(3000);
    EXPECT_EQ(u.gapAlignment(), 4096u) << "not a power of two: ignored";

    // Rounding up past 2^64 - 1 gives unknown, not a small number.
    FileLayoutSection v = FileLayoutSection::withGaps(0, kUnknown - 1, 0, 1000);
    // With no gap behind it this one is accepted although its end plus 4096 passes 2^64. The
    // front() call below relies on that.
    v.addGap(Gap(4096, kUnknown - 100, kUnknown - 50));
    v.setGapAlignment(4096);
    // The next multiple of 4096 after 2^64 - 101 is 2^64 itself, which would wrap to 0 and look
    // like a gap at the very start.
    EXPECT_EQ(v.gaps().front().offsetPossibilityBegin(), kUnknown);
}

TEST(FileLayoutSection, PermutationCountsSaturate)
{
    EXPECT_EQ(section(1 << 20, 16384, {Gap(16384, 0, 32768)}).permutationCount(), 3u);
    // 2^16 x 2^16 = 2^32 is still counted; one more factor of 2 is too many.
    const uint64_t a = 1;
    FileLayoutSection s = FileLayoutSection::withGaps(0, 1 << 30, 0, 1000);
    s.setGapAlignment(1);
    s.addGap(Gap(1, 0, 0xFFFF));
    s.addGap(Gap(1, 0x20000, 0x2FFFF));
    EXPECT_EQ(s.permutationCount(), a << 32);
    s.addGap(Gap(1, 0x40000, 0x40001));
    // 2^33 would still fit in 64 bits, so this is a limit on the count itself and not an overflow
    // of the type.
    EXPECT_EQ(s.permutationCount(), kUnknown);
    // A saturated factor, and a product that would wrap to 0.
    FileLayoutSection w = FileLayoutSection::withGaps(0, kUnknown - 1, 0, 1000);
    w.setGapAlignment(1);
    w.addGap(Gap(1, 0, kUnknown - 2));
    EXPECT_EQ(w.permutationCount(), kUnknown);
    FileLayoutSection z = FileLayoutSection::withGaps(0, kUnknown - 1, 0, 1000);
    z.setGapAlignment(1);
    // Each of the two gaps has 2^32 places. Their product is 2^64, which is 0 in 64 bits, so the
    // limit has to be checked without relying on the wrapped product.
    z.addGap(Gap(1, 0, 0xFFFFFFFF));
    z.addGap(Gap(1, 0x200000000, 0x2FFFFFFFF));
    EXPECT_EQ(z.permutationCount(), kUnknown);

    FileLayout layout;
    FileLayoutSection big = FileLayoutSection::withGaps(0, 1 << 30, 0, 1000);
    big.setGapAlignment(1);
    big.addGap(Gap(1, 0, 0xFFFFFE));  // 16777215 places
    layout.appendSection(big);
    // The section still reports its 2^24 - 1 places as they are. The layout has a lower limit of
    // its own, so a count that is usable for a section can be unknown for the layout holding it.
    EXPECT_EQ(big.permutationCount(), 0xFFFFFFu);
    EXPECT_EQ(layout.permutationCount(), kUnknown) << "16777215 is too many for a layout";
}

TEST(FileLayoutSection, SetSourceEnd)
{
    FileLayoutSection s = FileLayoutSection::openEnded(100, 0);
    s.addGap(Gap(50, 200, 300));
    s.setSourceEnd(kUnknown);
    EXPECT_EQ(s.sourceEnd(), kUnknown);
    // The begin of 100 plus the 50 gap bytes is 150, so an end of 149 is ignored and the old value
    // stays.
    s.setSourceEnd(149);
    EXPECT_EQ(s.sourceEnd(), kUnknown) << "below begin + gaps: the length would wrap";
    s.setSourceEnd(400);
    EXPECT_EQ(s.sourceEnd(), 400u);
    // Setting the end also settles the length: 400 - 100 - 50 = 250.
    EXPECT_EQ(s.logicalLength(), 250u);
    FileLayoutSection noBegin;
    // Without a begin there is no span to work out a length from, so the end is not taken.
    noBegin.setSourceEnd(400);
    EXPECT_EQ(noBegin.sourceEnd(), kUnknown);
}

TEST(FileLayout, AppendSectionWidensTheBounds)
{
    FileLayout layout;
    EXPECT_TRUE(layout.isComplete());
    // The sections are appended in parent order, 0 then 50, while their source ranges run the
    // other way. The bounds must come from the smallest begin and the largest end, not from the
    // first and last section.
    layout.appendSection(FileLayoutSection::fromLength(100, 0, 50));
    layout.appendSection(FileLayoutSection::fromLength(20, 50, 30));
    EXPECT_EQ(layout.sourceBegin(), 20u);
    EXPECT_EQ(layout.sourceEnd(), 150u);
    EXPECT_EQ(layout.logicalLength(), 80u);
    // Because unknown is the largest 64-bit value, it can never be the smallest begin but is
    // always the largest end. One such section thus leaves the layout's end open.
    layout.appendSection(FileLayoutSection());
    EXPECT_EQ(layout.sourceBegin(), 20u) << "an unknown begin loses";
    EXPECT_EQ(layout.sourceEnd(), kUnknown) << "an unknown end wins";
    EXPECT_EQ(layout.logicalLength(), kUnknown) << "the sum saturates";
}

TEST(FileLayoutSection, FixGapsFromAllocation)
{
    struct Case
    {
        uint64_t begin, end;
        bool fixed;
        uint64_t offset;
    };
    // An open gap {16384 .. 65536, length 32768} on a 16 KiB grid.
    const Case cases[] = {
        {16384, 20000, true, 16384},   // widened to [16384, 32768): starts at the range's begin
        {32768, 49152, false, 0},      // shorter than the gap, strictly inside the range
        {65536, 81920, true, 65536},   // starts at the range's end
        {40000, 60000, true, 32768},   // widened to [32768, 65536): as long as the gap
        {40000, 70000, false, 0},      // widened past the gap's length
        {0, 16384, false, 0},          // before the range
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh section because a fixed gap stays fixed. The extent is
        // first widened outward to the 16 KiB grid, and the rules then apply to the widened range.
        FileLayoutSection s = section(1 << 20, 16384, {Gap(32768, 16384, 65536)});
        EXPECT_EQ(s.fixGapsFromAllocation(Utils::Extent(c.begin, c.end)), c.fixed) << c.begin;
        const Gap& g = s.gaps().front();
        EXPECT_EQ(g.isDefined(), c.fixed) << c.begin;
        // The offset is compared only for a fixed gap, as an open one has a range of places and no
        // single offset.
        if (c.fixed) {
            EXPECT_EQ(g.offset(), c.offset) << c.begin;
        }
    }
    // Inside a defined gap: nothing is said about the open gap behind it.
    FileLayoutSection s = section(1 << 20, 16384, {Gap(32768, 0, 0), Gap(16384, 65536, 98304)});
    EXPECT_FALSE(s.fixGapsFromAllocation(Utils::Extent(16384, 32768)));
    EXPECT_FALSE(s.gaps().back().isDefined());
    // A default-constructed extent must leave the gaps as they are.
    EXPECT_FALSE(s.fixGapsFromAllocation(Utils::Extent()));
}

TEST(FileLayout, FixGapsOffersTheExtentToEveryOverlappedSection)
{
    auto make = [](uint64_t begin, uint64_t end, uint64_t parent, Gap gap) {
        // The logical length is what remains of the span after the gap, so the first section
        // covers 0xF000 parent bytes and the second can begin at parent 0xF000.
        FileLayoutSection s = FileLayoutSection::withGaps(begin, end, parent, end - begin - gap.length());
        s.setGapAlignment(0x1000);
        s.addGap(gap);
        return s;
    };
    FileLayout layout;
    layout.appendSection(make(0, 0x10000, 0, Gap(0x1000, 0x8000, 0xC000)));
    layout.appendSection(make(0x8000, 0x20000, 0xF000, Gap(0x1000, 0xC000, 0xE000)));

    EXPECT_FALSE(layout.fixGapsFromAllocation(Utils::Extent(0x30000, 0x31000)));
    EXPECT_FALSE(layout.sections()[0].gaps().front().isDefined());
    // The sections share the source range 0x8000..0x10000, and this extent lies in both. Stopping
    // at the first section that fixes a gap would leave the second one open.
    EXPECT_TRUE(layout.fixGapsFromAllocation(Utils::Extent(0xC000, 0xD000)));
    EXPECT_EQ(layout.sections()[0].gaps().front().offset(), 0xC000u) << "at the range's end";
    EXPECT_EQ(layout.sections()[1].gaps().front().offset(), 0xC000u) << "at the range's begin";
}

TEST(FileLayoutSection, Walks)
{
    // [0, 100) with an open gap {10 .. 30, length 10}; the grid is 2 (a power of two), so index
    // 10 places the gap where index 2 would on a grid of 10.
    FileLayoutSection s = FileLayoutSection::withGaps(0, 100, 0, 90);
    s.setGapAlignment(2);
    s.addGap(Gap(10, 10, 30));
    auto walk = [&](auto member, auto... index) {
        Utils::ExtentSet set;
        (s.*member)(1000, set, index...);
        return pairs(set);
    };
    // With no index given, the open gap sits at its lowest place, 10, and the base of 1000 is
    // added to both bounds of each extent.
    EXPECT_EQ(walk(&FileLayoutSection::appendDataExtents), (Extents{{1000, 1010}, {1020, 1100}}));
    // Only bytes that are data wherever the gap lands are certain. The gap can start at 30 and end
    // at 40, so 10..40 is left out, three times the gap's own length.
    EXPECT_EQ(walk(&FileLayoutSection::appendCertainExtents), (Extents{{1000, 1010}, {1040, 1100}}));
    // Index 10 means ten steps of 2 from the lowest place: 10 + 20 = 30, so the gap covers 30..40.
    EXPECT_EQ(walk(&FileLayoutSection::appendPermutationExtents, uint64_t(10)),
              (Extents{{1000, 1030}, {1040, 1100}}));
}

TEST(FileLayoutSection, WalksStayInsideTheSectionAndNeverWrap)
{
    // A gap placed past the end, overlapping gaps, and a base near 2^64.
    FileLayoutSection s = FileLayoutSection::withGaps(0, 100, 0, 50);
    s.setGapAlignment(1);
    s.addGap(Gap(10, 10, 80));
    s.addGap(Gap(10, 30, 30));
    s.addGap(Gap(40, 95, 95));
    Utils::ExtentSet permuted;
    s.appendPermutationExtents(0, permuted, 60);  // first gap at 70, over the second
    // After the gap at 70..80 the walk stands at 80, so the second gap at 30 lies behind it and
    // removes nothing. The third starts at 95 and would run to 135, but the walk ends with the
    // section at 100.
    EXPECT_EQ(pairs(permuted), (Extents{{0, 70}, {80, 95}}));
    Utils::ExtentSet high;
    // Only 50 bytes are left above this base for a section of 100. The extents must stop at the
    // top of the range instead of continuing near 0.
    s.appendDataExtents(kUnknown - 50, high);
    for (const Utils::Extent& e : high)
        EXPECT_LE(e.begin(), e.end());
    EXPECT_EQ(high.endPos(), kUnknown);
}

TEST(FileLayout, ExtentWalks)
{
    FileLayout layout;
    layout.appendSection(section(100, 1, {Gap(10, 10, 12)}));   // 3 places
    layout.appendSection(FileLayoutSection::fromLength(200, 90, 50));
    FileLayoutSection second = FileLayoutSection::withGaps(300, 400, 140, 90);
    second.setGapAlignment(1);
    // Gap bounds are source offsets, not distances from the section's begin, hence 350 in a
    // section that starts at 300.
    second.addGap(Gap(10, 350, 351));  // 2 places
    layout.appendSection(second);
    EXPECT_EQ(layout.permutationCount(), 6u);

    Utils::ExtentSet set;
    // This extent is put in beforehand to show that the layout's walks replace what the set holds,
    // whereas the section's append calls add to it.
    set.append(1, 2);
    layout.extents(0, set);
    EXPECT_TRUE(set.isEmpty()) << "incomplete";
    EXPECT_EQ(set.sum(), 0u);

    layout.certainExtents(0, set);
    // The first gap may end as late as 12 + 10 = 22 and the last as late as 351 + 10 = 361, so
    // certain data resumes there.
    EXPECT_EQ(pairs(set), (Extents{{0, 10}, {22, 100}, {200, 250}, {300, 350}, {361, 400}}));
    // Index 4 = 1 + 3 x 1: choice 1 in the first section and choice 1 in the last.
    layout.extentsForPermutation(0, set, 4);
    EXPECT_EQ(pairs(set), (Extents{{0, 11}, {21, 100}, {200, 250}, {300, 351}, {361, 400}}));

    // This settles the gaps at 10 and 350, which makes the layout complete and lets extents()
    // return data.
    layout.defineGapsAtFirstPossibility();
    ASSERT_TRUE(layout.isComplete());
    layout.extents(0, set);
    EXPECT_EQ(pairs(set), (Extents{{0, 10}, {20, 100}, {200, 250}, {300, 350}, {360, 400}}));
    EXPECT_EQ(set.sum(), layout.logicalLength());
    // The two walks exclude each other: extents() is empty for an incomplete layout and
    // certainExtents() for a complete one. A caller has to choose by isComplete() and cannot read
    // an empty set as a file without data.
    layout.certainExtents(0, set);
    EXPECT_TRUE(set.isEmpty()) << "complete";

    // A contiguous section is used by its bounds whatever its gap list holds.
    FileLayout contiguous;
    FileLayoutSection whole = FileLayoutSection::fromLength(0, 0, 100);
    // The section's length equals its span, so the open gap takes nothing away and does not make
    // extents() come back empty as it did above.
    whole.addGap(Gap(10, 10, 30));
    contiguous.appendSection(whole);
    contiguous.extents(0, set);
    EXPECT_EQ(pairs(set), (Extents{{0, 100}}));
}

TEST(FileLayout, Descriptions)
{
    // A gap with equal bounds is printed with one offset, any other with both bounds, and an
    // unknown bound as Invalid.
    EXPECT_EQ(describe(Gap(16, 32, 32)), "[FileLayoutSectionGap: Length=16 Offset=32]");
    EXPECT_EQ(describe(Gap(16, kUnknown, 32)),
              "[FileLayoutSectionGap: Length=16 OffsetPossibilityBegin=Invalid OffsetPossibilityEnd=32]");
    FileLayoutSection s = FileLayoutSection::withGaps(0, 100, 0, 60);
    s.setGapAlignment(16);
    s.addGap(Gap(16, 16, 48));
    EXPECT_EQ(describe(s),
              "[FileLayoutSection: ParentBegin=0 ParentEnd=60 LogicalLength=60 SourceBegin=0 "
              "SourceEnd=100 Permutations=3 GapAlignment=16 DefinedGapSum=16 UndefinedGapSum=24 "
              "DefinedAndUndefinedGapSum=40 Gaps=[(list:1) [FileLayoutSectionGap: Length=16 "
              "OffsetPossibilityBegin=16 OffsetPossibilityEnd=48]]]");
    // Without sections there are no source bounds to report, but the length is an empty sum and so
    // a plain 0.
    EXPECT_EQ(describe(FileLayout()),
              "[FileLayout: SourceBegin=Invalid SourceEnd=Invalid LogicalLength=0 Sections=[(list:0)]]");
}

}  // namespace KxFileLayoutTest
