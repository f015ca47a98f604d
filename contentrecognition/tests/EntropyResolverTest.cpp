// The entropy resolver over blocks of chosen entropy: a block of k distinct byte values, each
// equally often, has an entropy of exactly log2(k) bits per byte.

#include "ContentRecognition/EntropyResolver.h"
#include "ContentRecognition/FileLayout.h"
#include "Utils/ExtentSet.h"

#include "KxTest/LogCapture.h"
#include "TestView.h"

#include <gtest/gtest.h>

namespace KxEntropyResolverTest
{

using ContentRecognition::EntropyResolver;
using ContentRecognition::FileLayout;
using ContentRecognition::FileLayoutSection;
using Gap = ContentRecognition::FileLayoutSectionGap;
using KxCarveTest::TestView;

// Builds views from strings with one letter per 4096-byte unit and lays sections with movable gaps
// on the same grid. The resolver has to find each gap by comparing the units it may cover with the
// file's units before it; the tests check its result, the offsets it settles on, its warnings and
// how much it reads. Result 0 means that no gap is left open, 1 that one is, 2 that resolving
// failed. Gap(length, first, last) takes the lowest and highest start, so Gap(U, 8 * U, 10 * U)
// can cover three units.
constexpr uint64_t U = 4096;

/// 'D' file data (8 bits per byte), 'Z' zeros (0), 'H' half the values (7 bits).
std::vector<uint8_t> blocks(const std::string& kinds)
{
    std::vector<uint8_t> bytes;
    for (char kind : kinds) {
        // 4096 is a multiple of both counts, so each value occurs 16 times in a 'D' unit and 32
        // times in an 'H' unit, which keeps the entropies exact.
        const unsigned values = kind == 'D' ? 256 : kind == 'H' ? 128 : 1;
        for (uint64_t i = 0; i < U; ++i)
            bytes.push_back(kind == 'Z' ? 0 : static_cast<uint8_t>(i % values));
    }
    return bytes;
}

/// [0, blocks) on the unit grid holding the blocks less the gaps.
FileLayoutSection section(uint64_t blockCount, const std::vector<Gap>& gaps)
{
    uint64_t sum = 0;
    for (const Gap& g : gaps)
        sum += g.length();
    // The file bytes are the span less the gap lengths: 13 blocks with a one-unit gap hold 12
    // units, wherever the gap ends up.
    FileLayoutSection s = FileLayoutSection::withGaps(0, blockCount * U, 0, blockCount * U - sum);
    s.setGapAlignment(U);
    for (const Gap& g : gaps)
        s.addGap(g);
    return s;
}

std::vector<uint64_t> offsets(const FileLayoutSection& s)
{
    std::vector<uint64_t> out;
    // All ones stands for an open gap, so one vector comparison covers placed and open gaps alike.
    for (const Gap& g : s.gaps())
        out.push_back(g.isDefined() ? g.offset() : ~uint64_t(0));
    return out;
}

bool logged(const KxLogTest::ScopedCapture& log, const std::string& part)
{
    for (const auto& line : log.lines())
        if (line->message().find(part) != std::string::npos)
            return true;
    return false;
}

TEST(EntropyResolver, TheBandOfThePrefix)
{
    // The band reaches 2.1 times the largest deviation to either side of the mean: 7.95 - 2.1 *
    // 0.05 = 7.845.
    const EntropyResolver::EntropyValueStat stat = EntropyResolver::EntropyValueStat::of({7.90, 7.95, 8.00});
    EXPECT_DOUBLE_EQ(stat.Mean, 7.95);
    EXPECT_NEAR(stat.MaxDeviation, 0.05, 1e-12);
    EXPECT_NEAR(stat.MinAcceptable, 7.845, 1e-12);
    EXPECT_NEAR(stat.MaxAcceptable, 8.055, 1e-12);
    EXPECT_FALSE(stat.accepts(7.80));
    // Equal values leave no deviation, so the band shrinks to that one value, its edges included.
    const auto flat = EntropyResolver::EntropyValueStat::of({6.5, 6.5});
    EXPECT_TRUE(flat.accepts(6.5));
    EXPECT_FALSE(flat.accepts(6.5000001));
    EXPECT_EQ(EntropyResolver::EntropyValueStat::of({}).MaxAcceptable, 0.0);
}

TEST(EntropyResolver, AGapAreaOfThreeUnits)
{
    // Eight units of the file, then the three units a one-unit gap may cover.
    struct Case
    {
        const char* area;
        uint64_t offset;  ///< all ones: left open
    };
    // The prefix is flat at 8 bits, so even the 7 bits of 'H' fall outside its band. A gap is
    // placed only when exactly one unit stands out; none ("DDD") or two ("ZZD") leave a one-unit
    // gap open.
    const Case cases[] = {
        {"DZD", 9 * U}, {"ZDD", 8 * U}, {"DDZ", 10 * U}, {"DDD", ~uint64_t(0)},
        {"ZZD", ~uint64_t(0)}, {"DHD", 9 * U},
    };
    for (const Case& c : cases) {
        TestView view(blocks(std::string("DDDDDDDD") + c.area + "DD"));
        const FileLayoutSection s = section(13, {Gap(U, 8 * U, 10 * U)});
        FileLayout out;
        EntropyResolver resolver(view, false);
        const uint8_t result = resolver.resolve({s}, out);
        EXPECT_EQ(result, c.offset == ~uint64_t(0) ? 1 : 0) << c.area;
        ASSERT_EQ(out.sections().size(), 1u);
        EXPECT_EQ(offsets(out.sections()[0]), std::vector<uint64_t>{c.offset}) << c.area;
        EXPECT_EQ(out.sections()[0].gapAlignment(), U);
        EXPECT_EQ(out.logicalLength(), s.logicalLength());
    }
}

TEST(EntropyResolver, ADecidedGapIsLeftOutOfTheNextPrefix)
{
    // The first gap's foreign unit (zeros) would widen the second gap's band to everything.
    TestView view(blocks("DDDDDDDD" "DZD" "DDD" "ZDD" "DDD"));
    // With unit 9 counted in, thirteen units of 8 bits and one of 0 have a mean of about 7.43 and
    // a deviation as large, so the band would accept the zeros at unit 14 too.
    const FileLayoutSection s = section(20, {Gap(U, 8 * U, 10 * U), Gap(U, 14 * U, 16 * U)});
    FileLayout out;
    EntropyResolver resolver(view, true);
    EXPECT_EQ(resolver.resolve({s}, out), 0);
    EXPECT_EQ(offsets(out.sections()[0]), (std::vector<uint64_t>{9 * U, 14 * U}));
    EXPECT_TRUE(out.isComplete());
}

TEST(EntropyResolver, FailuresAndGapsLeftOpen)
{
    KxLogTest::ScopedCapture log(Log::llWarning);
    TestView view(blocks("DDDDDDDDDDDDDDDD"));
    struct Case
    {
        const char* what;
        std::vector<Gap> gaps;
        uint8_t result;
        const char* message;
    };
    // The movable range counts together with the gap's own length: 4096 units of movement plus one
    // make an area of 4097.
    const Case cases[] = {
        {"length off the grid", {Gap(U / 2, 8 * U, 8 * U + U / 2)}, 2, "Gap not divisible by block size. "},
        {"movability off the grid", {Gap(U, 8 * U, 8 * U + U / 2)}, 2, "Gap Movability not divisble by block size. "},
        {"gap at the section's start", {Gap(U, 0, 2 * U)}, 1, "Not enough prefix blocks for entropy evaluation. "},
        {"two units before the gap", {Gap(U, 2 * U, 4 * U)}, 1, "Not enough prefix blocks for entropy evaluation. "},
        {"area past 4096 units", {Gap(U, 8 * U, 8 * U + 4096 * U)}, 1, "Gap area too large for entropy evaluation. "},
        {"unreadable area", {Gap(U, 8 * U, 10 * U)}, 2, "Could not read gap block data. "},
    };
    for (const Case& c : cases) {
        view.failRange(0, 0);
        if (std::string(c.what) == "unreadable area")
            view.failRange(9 * U, 9 * U + 1);
        // Built by hand because the span must hold the 4097-unit area, far more than the 16 units
        // the view has.
        FileLayoutSection s = FileLayoutSection::withGaps(0, 8200 * U, 0, 8000 * U);
        s.setGapAlignment(U);
        for (const Gap& g : c.gaps)
            s.addGap(g);
        ASSERT_EQ(s.gaps().size(), c.gaps.size()) << c.what;
        const uint64_t before = view.FBytesRead;
        FileLayout out;
        EntropyResolver resolver(view, false);
        EXPECT_EQ(resolver.resolve({s}, out), c.result) << c.what;
        EXPECT_TRUE(logged(log, c.message)) << c.what;
        // Eight prefix units and a three-unit area fit well within this bound, while reading the
        // oversized area would not.
        EXPECT_LE(view.FBytesRead - before, 20 * U) << c.what << ": the reads stay bounded";
    }

    // Every gap defined: copied, nothing read.
    const uint64_t before = view.FBytesRead;
    // Equal lowest and highest starts define the gap from the outset.
    FileLayoutSection defined = section(16, {Gap(U, 8 * U, 8 * U)});
    FileLayout out;
    EntropyResolver resolver(view, false);
    EXPECT_EQ(resolver.resolve({defined, FileLayoutSection::fromLength(0, 16, U)}, out), 0);
    EXPECT_EQ(out.sections().size(), 2u);
    EXPECT_EQ(view.FBytesRead, before);
}

TEST(EntropyResolver, FillBuffer)
{
    KxLogTest::ScopedCapture log(Log::llWarning);
    TestView view(blocks("DD"));
    EntropyResolver resolver(view, false);
    Utils::ExtentSet extents;
    extents.append(100, 200);
    extents.append(4000, 4100);  // crosses nothing, but two pieces
    std::vector<uint8_t> buffer(200);
    ASSERT_TRUE(resolver.fillBuffer(buffer, extents));
    EXPECT_EQ(buffer[0], 100);
    // The first piece fills 100 bytes, so the second begins at index 100; view offset 4000 holds
    // 4000 % 256 = 160.
    EXPECT_EQ(buffer[100], 4000 % 256);
    std::vector<uint8_t> small(199);
    EXPECT_FALSE(resolver.fillBuffer(small, extents));
    EXPECT_TRUE(logged(log, "Buffer not sized to match extents. "));
    // A piece the view cannot supply fails the fill.
    view.failRange(U + 20000 % U, U + 20000 % U + 1);
    Utils::ExtentSet unreadable;
    unreadable.append(U, 2 * U);
    std::vector<uint8_t> unit(U);
    EXPECT_FALSE(resolver.fillBuffer(unit, unreadable));
}

}  // namespace KxEntropyResolverTest
