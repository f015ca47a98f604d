/*
 * Tests the checked reads that DataView builds on its basic access, and the byteEntropy function.
 * A throwing read reports a range it cannot serve as a DataAccessError with the requested offset
 * and length, while getUInt32Array answers null. The remaining view checks concern products that
 * overflow, in an array's byte length and in the view's total size.
 */
#include "Utils/ByteEntropy.h"
#include "Utils/DataAccessError.h"
#include "Utils/DataView.h"

#include "MemoryDataView.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using KxViewTest::MemoryDataView;
using KxViewTest::countingBytes;

TEST(DataViewReaders, ThrowingReadsCarryTheFailedRequest)
{
    // The 1024 bytes form two segments of 512, and a read has to lie within one of them. The last
    // failing request wraps: the highest offset plus 8 is 7.
    MemoryDataView view(countingBytes(1024), 512, 512);
    EXPECT_EQ(view.getDataOrThrow(10, 4), view.bytes() + 10);
    const struct { uint64_t offset; uint32_t length; } failing[] = {
        {1024, 1}, {510, 4} /* crosses a segment */, {~uint64_t(0), 8}};
    for (const auto& f : failing) {
        try {
            (void)view.getDataOrThrow(f.offset, f.length);
            ADD_FAILURE() << "no exception for " << f.offset;
        } catch (const Utils::DataAccessError& e) {
            EXPECT_EQ(e.offset, f.offset);
            EXPECT_EQ(e.length, f.length);
        }
    }
    const auto record = view.readOrThrow<std::array<uint8_t, 8>>(100);
    EXPECT_EQ(record[0], 100);
    EXPECT_EQ(record[7], 107);
    // The record would end at 1028, four bytes after the end of the view.
    try {
        (void)view.readOrThrow<std::array<uint8_t, 8>>(1020);
        ADD_FAILURE() << "no exception";
    } catch (const Utils::DataAccessError& e) {
        EXPECT_EQ(e.offset, 1020u);
        EXPECT_EQ(e.length, 8u);
    }
}

TEST(DataViewReaders, UInt32ArraysRefuseCountsWhoseByteLengthWraps)
{
    // A single segment of 1024 bytes keeps segment boundaries from being the reason for a refusal.
    MemoryDataView view(countingBytes(1024), 512, 1024);
    EXPECT_EQ(view.getUInt32Array(8, 4), view.bytes() + 8);
    EXPECT_EQ(view.getUInt32Array(0, 0x40000001), nullptr);  // 4 x count wraps to 4
    // 257 values take 1028 bytes: no wrap here, just four bytes too many.
    EXPECT_EQ(view.getUInt32Array(0, 257), nullptr);
}

TEST(DataViewReaders, SizeSaturatesForHostileBlockCounts)
{
    struct HugeView : MemoryDataView
    {
        using MemoryDataView::MemoryDataView;
        // About 2^63 blocks of 512 bytes do not fit in 64 bits, so size() must stop at the largest
        // value instead of wrapping to a small one.
        uint64_t blockCount() const override { return ~uint64_t(0) / 2; }
    } view(countingBytes(16), 512, 512);
    EXPECT_EQ(view.size(), ~uint64_t(0));
}

TEST(ByteEntropy, KnownDistributions)
{
    std::vector<uint8_t> all(512);
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<uint8_t>(i);
    const std::vector<uint8_t> four = {0, 1, 2, 3};
    const std::vector<uint8_t> same(1000, 0xAA);
    const std::vector<uint8_t> skewed = {7, 7, 7, 9};  // p = 3/4 and 1/4
    // Results are in bits per byte: four equally frequent values give log2(4) = 2, and a single
    // repeated value gives 0. A length of 0 must also give 0, although there is no count to divide
    // by.
    const struct { const std::vector<uint8_t>* data; uint32_t length; double expected; } cases[] = {
        {&four, 4, 2.0},
        {&same, 1000, 0.0},
        {&all, 512, 8.0},
        {&four, 0, 0.0},
        {&skewed, 4, -(0.75 * std::log2(0.75) + 0.25 * std::log2(0.25))},
        {&four, 3, std::log2(3.0)},  // a length that leaves a remainder after groups of four
    };
    for (const auto& c : cases)
        EXPECT_NEAR(Utils::byteEntropy(c.data->data(), c.length), c.expected, 1e-12)
            << c.length;
}
