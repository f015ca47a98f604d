#include "Utils/DataView.h"
#include "Utils/DataViewDelegate.h"
#include "Utils/SubsetDataView.h"

#include "MemoryDataView.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using KxViewTest::MemoryDataView;
using KxViewTest::naiveSearch;
using Utils::DataView;
using Utils::SubsetDataView;

namespace
{
constexpr uint64_t AllOnes = ~uint64_t(0);

std::vector<uint8_t> randomBytes(std::mt19937_64& rng, size_t count, int alphabet)
{
    std::uniform_int_distribution<int> byte(0, alphabet - 1);
    std::vector<uint8_t> bytes(count);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(byte(rng));
    return bytes;
}
}  // namespace

TEST(SearchBytes, EdgesOfTheRange)
{
    std::vector<uint8_t> bytes(4096, 0);
    const uint8_t pattern[] = {0xFF, 0xD8, 0xFF, 0xE1};
    std::memcpy(bytes.data() + 1022, pattern, 4);  // across the first segment boundary
    std::memcpy(bytes.data() + 4092, pattern, 4);  // ends at the last byte
    MemoryDataView view(bytes, 512, 1024);
    const struct { uint64_t begin, end, expected; uint32_t length; } cases[] = {
        {0, AllOnes, 1022, 4},
        {0, 1026, 1022, 4},        // the occurrence ends exactly at the end
        {0, 1025, AllOnes, 4},     // one byte short
        {1023, AllOnes, 4092, 4},  // begin past the first occurrence
        {4092, 4096, 4092, 4},     // the last four bytes
        {4093, AllOnes, AllOnes, 4},
        {4092, 8000, 4092, 4},     // an end past the view is lowered, never wrapped
        {2000, 1000, AllOnes, 4},  // begin above end
        {100, 102, AllOnes, 4},    // pattern longer than the range
        {5000, AllOnes, AllOnes, 4},
        {0, AllOnes, 1022, 1},     // a one-byte pattern
        {0, 0, AllOnes, 0},        // an empty pattern in an empty range
        {7, AllOnes, 7, 0},        // an empty pattern occurs at begin
    };
    for (const auto& c : cases)
        EXPECT_EQ(view.searchBytes(pattern, c.length, c.begin, c.end), c.expected)
            << c.begin << ".." << c.end << " length " << c.length;
}

TEST(SearchBytes, WindowStartingMidSegmentFindsPatternAcrossTheChunkBoundary)
{
    // A window at offset 1000 of a device view with 1 MiB segments; the pattern straddles the
    // device's first chunk boundary. The window's first segment wraps below its offset 0.
    const uint32_t chunk = 1048576;
    std::vector<uint8_t> bytes(3 * chunk, 0x55);
    const uint8_t pattern[] = {'m', 'o', 'o', 'v'};
    std::memcpy(bytes.data() + chunk - 2, pattern, 4);
    MemoryDataView device(bytes, 512, chunk);
    SubsetDataView window(&device, 1000, 3 * chunk);
    ASSERT_EQ(window.segmentStart(0), uint64_t(0) - 1000);
    EXPECT_EQ(window.searchBytes(pattern, 4, 0, AllOnes), chunk - 2 - 1000);
    // Through a delegate over the window the base search runs on forwarded calls.
    Utils::DataViewDelegate delegate(&window);
    EXPECT_EQ(delegate.scanFor(pattern, 4, 0, AllOnes), chunk - 2 - 1000);
    EXPECT_EQ(delegate.scanFor(pattern, 4, chunk - 1000, AllOnes), AllOnes);
}

TEST(SearchBytes, PatternLongerThanASegment)
{
    auto bytes = KxViewTest::countingBytes(8192);
    std::vector<uint8_t> pattern(bytes.begin() + 1500, bytes.begin() + 1500 + 700);
    MemoryDataView view(bytes, 256, 256);
    // Counting bytes repeat every 256, so the first occurrence is at 1500 % 256.
    EXPECT_EQ(view.searchBytes(pattern.data(), 700, 0, AllOnes), 1500u % 256);
    EXPECT_EQ(view.searchBytes(pattern.data(), 700, 1500, AllOnes), 1500u);
    EXPECT_EQ(view.searchBytes(pattern.data(), 700, 7400, AllOnes), AllOnes);
}

TEST(SearchBytes, AFailedFetchEndsTheSearchWithNotFound)
{
    std::vector<uint8_t> bytes(4096, 0);
    const uint8_t pattern[] = {1, 2, 3};
    std::memcpy(bytes.data() + 3000, pattern, 3);
    MemoryDataView view(bytes, 512, 1024);
    view.failRange(1500, 1501);
    EXPECT_EQ(view.searchBytes(pattern, 3, 0, AllOnes), AllOnes);
    EXPECT_EQ(view.searchBytes(pattern, 3, 2048, AllOnes), 3000u);
    view.clearFailures();
    EXPECT_EQ(view.searchBytes(pattern, 3, 0, AllOnes), 3000u);
}

TEST(SearchBytes, ViewWithoutSegmentsFindsNothing)
{
    MemoryDataView view({}, 512, 0);
    const uint8_t pattern[] = {0};
    EXPECT_EQ(view.blockCount(), 0u);
    EXPECT_EQ(view.searchBytes(pattern, 1, 0, AllOnes), AllOnes);
    EXPECT_EQ(view.scanFor(pattern, 1, 0, AllOnes), AllOnes);
}

// The plain search against a naive one on random data: windows that start mid-segment,
// patterns planted across segment boundaries, ends at the last byte and all ones.
TEST(SearchBytes, RandomisedAgainstNaiveSearch)
{
    std::mt19937_64 rng(20240517);
    for (int round = 0; round < 300; ++round) {
        const uint32_t blockSize = std::uniform_int_distribution<uint32_t>(0, 2)(rng) == 0 ? 1 : 64;
        const uint32_t segment = blockSize * std::uniform_int_distribution<uint32_t>(1, 40)(rng);
        const size_t size = std::uniform_int_distribution<size_t>(1, 6000)(rng);
        // A small alphabet makes partial matches and repeated prefixes common.
        auto bytes = randomBytes(rng, size, round % 3 == 0 ? 2 : 4);
        MemoryDataView device(bytes, blockSize, segment);
        std::vector<uint8_t> all(device.bytes(), device.bytes() + device.size());

        const uint64_t windowBegin = std::uniform_int_distribution<uint64_t>(0, all.size())(rng);
        const uint64_t windowEnd =
            std::uniform_int_distribution<uint64_t>(windowBegin, all.size())(rng);
        SubsetDataView window(&device, windowBegin, windowEnd);
        std::vector<uint8_t> windowBytes;
        for (uint64_t o = 0; o < window.size(); ++o) {
            const uint8_t* p = window.getData(o, 1);
            ASSERT_NE(p, nullptr);
            windowBytes.push_back(*p);
        }

        for (int query = 0; query < 20; ++query) {
            const uint32_t length = std::uniform_int_distribution<uint32_t>(1, 24)(rng);
            std::vector<uint8_t> pattern;
            if (query % 2 == 0 && all.size() >= length) {
                // Cut the pattern out of the data around a segment boundary when possible.
                uint64_t at = std::uniform_int_distribution<uint64_t>(0, all.size() - length)(rng);
                const uint64_t boundary = (at / segment + 1) * segment;
                if (boundary > length / 2 && boundary - length / 2 + length <= all.size())
                    at = boundary - length / 2;
                pattern.assign(all.begin() + at, all.begin() + at + length);
            } else {
                pattern = randomBytes(rng, length, round % 3 == 0 ? 2 : 4);
            }
            const uint64_t begin =
                std::uniform_int_distribution<uint64_t>(0, windowBytes.size() + 2)(rng);
            const int endKind = query % 4;
            const uint64_t end = endKind == 0   ? AllOnes
                                 : endKind == 1 ? windowBytes.size()
                                                : std::uniform_int_distribution<uint64_t>(
                                                      0, windowBytes.size() + 10)(rng);
            const uint64_t expected = naiveSearch(windowBytes, pattern, begin, end);
            ASSERT_EQ(window.searchBytes(pattern.data(), length, begin, end), expected)
                << "round " << round << " window " << windowBegin << ".." << windowEnd
                << " begin " << begin << " end " << end << " length " << length;
            // The device view itself, over the same range shifted.
            const uint64_t deviceEnd = end == AllOnes ? AllOnes : end + windowBegin;
            const uint64_t deviceExpected =
                naiveSearch(all, pattern, begin + windowBegin, deviceEnd);
            ASSERT_EQ(device.searchBytes(pattern.data(), length, begin + windowBegin, deviceEnd),
                      deviceExpected);
        }
    }
}

// Data that matches the pattern's first and last bytes almost everywhere (runs of one value,
// two-symbol noise) takes the search's linear-time path part-way through a segment; the
// occurrence is swept across the region where that happens.
TEST(SearchBytes, DegenerateDataKeepsTheFirstOccurrence)
{
    std::mt19937_64 rng(7);
    const uint32_t segment = 1 << 15;
    for (int kind = 0; kind < 2; ++kind) {
        const std::vector<uint8_t> noise =
            kind == 0 ? std::vector<uint8_t>(2 * segment, 'a') : randomBytes(rng, 2 * segment, 2);
        for (uint64_t at = 0; at < 5 * segment / 4; at += 97) {
            const uint32_t length = 3 + uint32_t(at % 29);
            std::vector<uint8_t> pattern(length, kind == 0 ? 'a' : 0);
            pattern[length / 2] = 'b';
            std::vector<uint8_t> bytes = noise;
            std::copy(pattern.begin(), pattern.end(), bytes.begin() + at);
            MemoryDataView view(bytes, 512, segment);
            const uint64_t begin = at % 3 == 0 ? 0 : at / 2;
            ASSERT_EQ(view.searchBytes(pattern.data(), length, begin, AllOnes),
                      naiveSearch(bytes, pattern, begin, AllOnes))
                << "kind " << kind << " at " << at << " length " << length;
        }
    }
}
