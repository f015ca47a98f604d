// The extent set against a plain bitmap of bytes: random adds, subtractions and mappings must
// leave both describing the same bytes, and the set in its sorted, merged form.

#include "Utils/ExtentSet.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using Utils::Extent;
using Utils::ExtentSet;

namespace
{

constexpr uint64_t kUniverse = 4096;

// Rebuilds a bitmap from the extents and compares it with the model, then checks count and sum
// against the walk. A failed ASSERT leaves just this helper; the calling loop goes on.
void expectSameBytes(const ExtentSet& set, const std::vector<bool>& bitmap, int step)
{
    std::vector<bool> fromSet(kUniverse, false);
    uint64_t sum = 0;
    std::size_t count = 0;
    uint64_t previousEnd = 0;
    bool first = true;
    for (const Extent& extent : set)
    {
        ASSERT_FALSE(extent.isEmpty()) << step;
        // The comparison is strict because touching extents must be merged: [0,5) followed by
        // [5,9) fails here, as the set should hold [0,9).
        ASSERT_TRUE(first || extent.begin() > previousEnd) << "unsorted or touching at step " << step;
        for (uint64_t i = extent.begin(); i < extent.end(); ++i)
            fromSet[i] = true;
        sum += extent.size();
        previousEnd = extent.end();
        first = false;
        ++count;
    }
    ASSERT_EQ(set.count(), count) << step;
    ASSERT_EQ(fromSet, bitmap) << step;
    ASSERT_EQ(set.sum(), sum) << step;
}

Extent randomExtent(std::mt19937_64& random)
{
    const uint64_t begin = random() % kUniverse;
    // About one extent in four may be up to 600 bytes long, the rest up to 40. The end is cut at
    // kUniverse: begin 4090 with length 40 gives [4090,4096). As begin is at most 4095, no extent
    // is empty.
    const uint64_t length = 1 + random() % (random() % 4 == 0 ? 600 : 40);
    return Extent(begin, std::min(kUniverse, begin + length));
}

}  // namespace

TEST(ExtentSetRandom, MatchesABitmapModel)
{
    // The seeds are fixed, and the messages name seed and step, so a failing sequence can be found
    // again.
    for (uint64_t seed = 1; seed <= 20; ++seed)
    {
        std::mt19937_64 random(seed);
        ExtentSet set;
        std::vector<bool> bitmap(kUniverse, false);
        for (int step = 0; step < 400; ++step)
        {
            const Extent extent = randomExtent(random);
            switch (random() % 5)
            {
            case 0:
            case 1:
                set.add(extent);
                for (uint64_t i = extent.begin(); i < extent.end(); ++i)
                    bitmap[i] = true;
                break;
            case 2:
            {
                // The cuts may overlap and merge in their own set. Clearing the merged result in
                // the bitmap gives the same bytes as clearing each cut.
                ExtentSet cuts;
                const int n = 1 + static_cast<int>(random() % 3);
                for (int i = 0; i < n; ++i)
                    cuts.add(randomExtent(random));
                set.subtract(cuts);
                for (const Extent& cut : cuts)
                    for (uint64_t i = cut.begin(); i < cut.end(); ++i)
                        bitmap[i] = false;
                break;
            }
            case 3:
                // The start often lies in a gap or behind the last extent, so indexOf must give a
                // usable position there too.
                set.subtractAt(set.indexOf(extent.begin()), extent);
                for (uint64_t i = extent.begin(); i < extent.end(); ++i)
                    bitmap[i] = false;
                break;
            case 4:
            {
                // One missing byte is enough for contains to answer false; overlapping an extent
                // doesn't count.
                bool inside = true;
                for (uint64_t i = extent.begin(); i < extent.end(); ++i)
                    inside = inside && bitmap[i];
                ASSERT_EQ(set.contains(extent), inside) << seed << "/" << step;
                break;
            }
            }
            expectSameBytes(set, bitmap, step);

            // mapRange against the bytes of the bitmap laid end to end.
            std::vector<uint64_t> logical;
            for (uint64_t i = 0; i < kUniverse; ++i)
                if (bitmap[i])
                    logical.push_back(i);
            // The start may lie up to 9 bytes past the end, and the added 10 also keeps the
            // divisor above zero when the set is empty.
            const uint64_t b = random() % (logical.size() + 10);
            const uint64_t e = b + random() % 700;
            ExtentSet mapped;
            const bool result = set.mapRange(Extent(b, e), mapped);
            // An empty logical range is the extent [0,0).
            const uint64_t effectiveBegin = e > b ? b : 0;
            // Just the start decides success. With 100 stored bytes, [90,300) succeeds and maps
            // the last 10, while [105,200) fails.
            ASSERT_EQ(result, effectiveBegin < logical.size()) << seed << "/" << step;
            if (!result)
                continue;
            std::vector<uint64_t> bytes;
            for (const Extent& piece : mapped)
                for (uint64_t i = piece.begin(); i < piece.end(); ++i)
                    bytes.push_back(i);
            // An empty range expects no bytes, yet counts as success as long as the set holds
            // anything, because its start is taken as 0.
            const uint64_t last = e > b ? std::min<uint64_t>(e, logical.size()) : 0;
            const std::vector<uint64_t> expected(logical.begin() + static_cast<std::ptrdiff_t>(effectiveBegin),
                                                 logical.begin() + static_cast<std::ptrdiff_t>(last));
            ASSERT_EQ(bytes, expected) << seed << "/" << step;
            ASSERT_EQ(mapped.sum(), expected.size());
        }
    }
}

TEST(ExtentSetRandom, IndexedAccessAgreesWithIteration)
{
    std::mt19937_64 random(99);
    ExtentSet set;
    for (int i = 0; i < 5000; ++i)
        set.add(random() % 1000000, random() % 1000000);
    std::size_t index = 0;
    for (const Extent& extent : set)
    {
        ASSERT_EQ(set[index], extent);
        // Extents don't overlap, so a begin belongs to exactly one of them and indexOf has a
        // single right answer.
        ASSERT_EQ(set.indexOf(extent.begin()), index);
        ++index;
    }
    EXPECT_EQ(index, set.count());
}
