/*
 * Checks a seekable stream over a fixed memory block, and the copy routine that moves bytes from
 * an input stream to an output stream. The recording streams log the size of each request, so the
 * copy tests can pin how the work is cut into pieces as well as which bytes arrive. Test data
 * counts upward and wraps after 255, so a byte's value tells its offset modulo 256.
 */
#include "Utils/CopyStream.h"
#include "Utils/PointerRandomAccessStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

using Utils::PointerRandomAccessStream;

namespace
{

// iota wraps in uint8_t: index 255 holds 255 and index 256 holds 0 again.
std::vector<uint8_t> counting(size_t n)
{
    std::vector<uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), uint8_t(0));
    return bytes;
}

/// An output that records every write and accepts at most FLimit bytes in total.
class RecordingOut : public Utils::SequentialOutStream
{
public:
    uint32_t write(const void* buffer, uint32_t count) override
    {
        // Logs the size asked for, before the limit cuts it, so FCalls shows the caller's requests
        // and FData what was accepted.
        FCalls.push_back(count);
        // FData never grows past FLimit, so the subtraction cannot wrap. With a limit of 5000 and
        // 4096 bytes held, a write of 4096 takes 904.
        const uint32_t taken = std::min<uint64_t>(count, FLimit - FData.size());
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        FData.insert(FData.end(), bytes, bytes + taken);
        return taken;
    }
    bool canWrite() override { return FWritable; }

    std::vector<uint8_t> FData;
    std::vector<uint32_t> FCalls;
    // All ones means no practical limit.
    uint64_t FLimit = ~uint64_t(0);
    bool FWritable = true;
};

/// An input of FSize counting bytes that records the size of every read request.
class RecordingIn : public Utils::SequentialInStream
{
public:
    explicit RecordingIn(uint64_t size) : FSize(size) {}
    bool hasMore() override { return FPos < FSize; }
    uint32_t read(void* buffer, uint32_t count) override
    {
        FCalls.push_back(count);
        const uint32_t taken = std::min<uint64_t>(count, FSize - FPos);
        auto* bytes = static_cast<uint8_t*>(buffer);
        // Values follow the stream position, not the buffer index, so pieces that are lost,
        // repeated or swapped show up in the copied data.
        for (uint32_t i = 0; i < taken; ++i)
            bytes[i] = static_cast<uint8_t>(FPos + i);
        FPos += taken;
        return taken;
    }
    uint32_t skip(uint32_t) override { return 0; }

    uint64_t FSize;
    uint64_t FPos = 0;
    std::vector<uint32_t> FCalls;
};

}  // namespace

TEST(PointerRandomAccessStream, ReadsAndClampsToTheBlock)
{
    const auto bytes = counting(100);
    PointerRandomAccessStream stream(bytes.data(), bytes.size());
    EXPECT_TRUE(stream.hasMore());
    EXPECT_FALSE(stream.canWrite());

    uint8_t buffer[64];
    ASSERT_EQ(stream.read(buffer, 64), 64u);
    EXPECT_EQ(0, std::memcmp(buffer, bytes.data(), 64));
    // Only 36 of the 100 bytes are left. They land at the start of the buffer, so buffer[0] is now
    // 64.
    ASSERT_EQ(stream.read(buffer, 64), 36u);
    EXPECT_EQ(buffer[0], 64);
    EXPECT_EQ(stream.position(), 100u);
    EXPECT_FALSE(stream.hasMore());
    EXPECT_EQ(stream.read(buffer, 64), 0u);

    EXPECT_EQ(stream.write(buffer, 10), 0u);
    EXPECT_FALSE(stream.setSize(10));
    EXPECT_EQ(stream.size(), 100u);
    // Refusing a write or a resize is not recorded as an error.
    EXPECT_EQ(stream.lastError(), 0u);
}

TEST(PointerRandomAccessStream, SeekNeverLeavesTheBlock)
{
    const auto bytes = counting(100);
    // Each case first moves to start, then applies the second seek. Targets outside the block are
    // clamped to 0 or 100, even where adding INT64_MAX to 50 would overflow. An unknown whence
    // leaves the position at 50.
    const struct { uint64_t start; int64_t offset; int whence; uint64_t expected; } cases[] = {
        {50, -5, Utils::swBegin, 0},
        {50, 110, Utils::swBegin, 100},
        {50, 20, Utils::swBegin, 20},
        {50, 10, Utils::swCurrent, 60},
        {50, -60, Utils::swCurrent, 0},
        {50, INT64_MAX, Utils::swCurrent, 100},
        {50, INT64_MIN, Utils::swCurrent, 0},
        {50, -10, Utils::swEnd, 90},
        {50, 0, Utils::swEnd, 100},
        {50, 7, 7, 50},
        {50, 7, -1, 50},
    };
    for (const auto& c : cases) {
        PointerRandomAccessStream stream(bytes.data(), bytes.size());
        ASSERT_EQ(stream.seek(static_cast<int64_t>(c.start), Utils::swBegin), c.start);
        EXPECT_EQ(stream.seek(c.offset, c.whence), c.expected)
            << "offset " << c.offset << " whence " << c.whence;
        EXPECT_EQ(stream.position(), c.expected);
    }
}

TEST(PointerRandomAccessStream, EmptyBlock)
{
    // A null block is fine with length 0: reads and skips give 0, and seeks clamp to 0.
    PointerRandomAccessStream stream(nullptr, 0);
    uint8_t byte;
    EXPECT_FALSE(stream.hasMore());
    EXPECT_EQ(stream.read(&byte, 1), 0u);
    for (int whence : {0, 1, 2})
        EXPECT_EQ(stream.seek(5, whence), 0u);
    EXPECT_EQ(stream.skip(10), 0u);
    EXPECT_TRUE(stream.rewind());
}

TEST(PointerRandomAccessStream, SkipStopsAtTheEnd)
{
    auto bytes = counting(100);
    PointerRandomAccessStream stream(bytes.data(), bytes.size(), true);
    stream.seek(70, Utils::swBegin);
    // skip() returns the distance really moved: from 70 to the end at 100 is 30.
    EXPECT_EQ(stream.skip(100), 30u);
    EXPECT_EQ(stream.position(), 100u);
    EXPECT_EQ(stream.skip(1), 0u);
    EXPECT_TRUE(stream.rewind());
    EXPECT_EQ(stream.skip(10), 10u);
}

TEST(CopyStream, CopiesInPiecesAndStopsAtTheInputEnd)
{
    // Pieces are at most 4096 bytes, so 10000 becomes 4096 + 4096 + 1808. A read that returns less
    // than asked ends the copy: with 5000 bytes the second read gives 904. With 8192 bytes and a
    // count of 10000, both full reads succeed, so a third read of 1808 is needed to find the end.
    const struct { uint64_t inputSize; uint32_t count; uint32_t copied;
                   std::vector<uint32_t> reads; } cases[] = {
        {20000, 10000, 10000, {4096, 4096, 1808}},
        {5000, 10000, 5000, {4096, 4096}},
        {8192, 8192, 8192, {4096, 4096}},
        {8192, 10000, 8192, {4096, 4096, 1808}},
        {100, 0, 0, {}},
    };
    for (const auto& c : cases) {
        RecordingIn input(c.inputSize);
        RecordingOut output;
        EXPECT_EQ(Utils::copyStream(output, input, c.count), c.copied) << c.count;
        EXPECT_EQ(input.FCalls, c.reads) << c.count;
        ASSERT_EQ(output.FData.size(), c.copied);
        for (size_t i = 0; i < output.FData.size(); ++i)
            ASSERT_EQ(output.FData[i], static_cast<uint8_t>(i));
    }
}

TEST(CopyStream, StopsWhenTheOutputRefuses)
{
    RecordingIn input(10000);
    RecordingOut readOnly;
    readOnly.FWritable = false;
    EXPECT_EQ(Utils::copyStream(readOnly, input, 10000), 0u);
    // Writability is checked before the first read, so a refused copy consumes no input.
    EXPECT_TRUE(input.FCalls.empty());

    RecordingIn input2(10000);
    RecordingOut full;
    full.FLimit = 5000;
    EXPECT_EQ(Utils::copyStream(full, input2, 10000), 5000u);
    // The second write takes 904 of 4096 bytes and ends the copy. The input has then advanced by
    // 8192 bytes though only 5000 were written, so a caller cannot resume from the input's
    // position.
    EXPECT_EQ(full.FCalls, (std::vector<uint32_t>{4096, 4096}));
}

TEST(CopyStream, BetweenMemoryStreams)
{
    const auto bytes = counting(300);
    PointerRandomAccessStream input(bytes.data(), bytes.size());
    RecordingOut output;
    input.seek(100, Utils::swBegin);
    // Copying starts at the input's current position, so 300 - 100 = 200 bytes arrive.
    EXPECT_EQ(Utils::copyStream(output, input, 1000), 200u);
    EXPECT_EQ(output.FData, std::vector<uint8_t>(bytes.begin() + 100, bytes.end()));
}
