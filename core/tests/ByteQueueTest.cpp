/*
 * Tests Utils::ByteQueue, which takes bytes in at the back and gives them out at the front while
 * holding them in separate chunks. Bytes enter by append, by pushChunk or by reserve followed by
 * truncate, and leave by consume, take or takeLine; peek offers a contiguous look at a range even
 * where it spans chunks. Fixed cases come first, then a long random run against a std::deque, then
 * the splitting into lines.
 */
#include "Utils/ByteQueue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

using Utils::ByteQueue;

namespace
{

std::string contents(ByteQueue& queue)
{
    // peek gives null for a length of 0, and a string must not be built from that pointer.
    if (queue.empty())
        return {};
    const uint8_t* bytes = queue.peek(0, queue.size());
    return std::string(reinterpret_cast<const char*>(bytes), queue.size());
}

void appendText(ByteQueue& queue, const std::string& text)
{
    queue.append(text.data(), text.size());
}

}  // namespace

TEST(ByteQueue, ReserveTruncateAndPeekAcrossChunks)
{
    ByteQueue queue;
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_EQ(queue.peek(0, 1), nullptr);

    // A read straight into the queue that delivers less than reserved.
    uint8_t* space = queue.reserve(100);
    std::memcpy(space, "0123456789", 10);
    EXPECT_EQ(queue.size(), 100u);
    // reserve counts all 100 bytes as content at once, so the 90 that were not written have to be
    // cut off before anyone reads them.
    queue.truncate(10);
    EXPECT_EQ(contents(queue), "0123456789");
    queue.truncate(50);  // not below the size: nothing happens
    EXPECT_EQ(queue.size(), 10u);

    // Separate chunks, then a peek that spans them.
    queue.pushChunk({'a', 'b', 'c'});
    appendText(queue, std::string(5000, 'x'));
    queue.pushChunk({});
    EXPECT_EQ(queue.size(), 10u + 3 + 5000);
    // The range takes 89 from the first bytes, abc from the pushed chunk and one x from the
    // appended text.
    const uint8_t* joined = queue.peek(8, 6);
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(joined), 6), "89abcx");
    // The queue holds 5013 bytes, so 5012 is the last valid offset.
    EXPECT_EQ(queue.peek(5013, 1), nullptr);
    EXPECT_EQ(queue.peek(5012, 1)[0], 'x');
    EXPECT_EQ(queue.peek(3, 0), nullptr);
    // SIZE_MAX + 2 wraps to 1, so a check on the sum of offset and length would accept this.
    EXPECT_EQ(queue.peek(SIZE_MAX, 2), nullptr);

    // Removes the ten digits and then a and b, leaving c in front.
    queue.consume(12);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(queue.peek(0, 2)), 2), "cx");
    // consume removes from the front, while truncate keeps the front and drops the back.
    queue.truncate(3);
    EXPECT_EQ(contents(queue), "cxx");
    // Asking for more than is held empties the queue, which can then be filled again.
    queue.consume(100);
    EXPECT_TRUE(queue.empty());
    appendText(queue, "again");
    EXPECT_EQ(contents(queue), "again");
    queue.clear();
    EXPECT_EQ(queue.size(), 0u);
}

TEST(ByteQueue, BehavesLikeADequeUnderRandomOperations)
{
    // A model check: every operation on the queue is mirrored on a std::deque.
    std::mt19937 random(12345);
    // The generator's seed is fixed, so the step number in a failure message leads to the same
    // operations on the next run.
    ByteQueue queue;
    std::deque<uint8_t> model;
    // The values count up and wrap after 255, so lost, repeated or swapped bytes show up as a
    // mismatch.
    uint8_t next = 0;
    for (int step = 0; step < 20000; ++step) {
        const int operation = random() % 7;
        // About a third of the sizes range up to 19999 and the others stay below 300, which mixes
        // large blocks with small pieces.
        const size_t n = random() % 3 == 0 ? random() % 20000 : random() % 300;
        switch (operation) {
        case 0: {
            std::vector<uint8_t> bytes(n);
            for (auto& b : bytes)
                model.push_back(b = next++);
            queue.append(bytes.data(), n);
            break;
        }
        case 1: {
            const size_t used = n == 0 ? 0 : random() % (n + 1);
            uint8_t* space = queue.reserve(n);
            for (size_t i = 0; i < used; ++i)
                model.push_back(space[i] = next++);
            // The model has grown by the used bytes alone, so its size is the length at which the
            // unwritten rest of the reservation is cut off.
            queue.truncate(model.size());
            break;
        }
        case 2: {
            std::vector<uint8_t> bytes(n);
            for (auto& b : bytes)
                model.push_back(b = next++);
            queue.pushChunk(std::move(bytes));
            break;
        }
        case 3: {
            // consume accepts more than is held, but erasing past the end of the deque is
            // undefined, so the count is limited for the model.
            const size_t count = std::min(n, model.size());
            queue.consume(n);
            model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(count));
            break;
        }
        case 4: {
            std::vector<uint8_t> out(n);
            const size_t taken = queue.take(out.data(), n);
            ASSERT_EQ(taken, std::min(n, model.size()));
            for (size_t i = 0; i < taken; ++i) {
                ASSERT_EQ(out[i], model.front());
                model.pop_front();
            }
            break;
        }
        case 5: {
            // An empty model would mean a modulo by zero. Otherwise the offset is a valid index,
            // and the length is then limited to what follows it.
            const size_t offset = model.empty() ? 0 : random() % model.size();
            const size_t length = std::min<size_t>(n, model.size() - offset);
            const uint8_t* bytes = queue.peek(offset, length);
            if (length == 0) {
                ASSERT_EQ(bytes, nullptr);
                break;
            }
            ASSERT_NE(bytes, nullptr);
            for (size_t i = 0; i < length; ++i)
                ASSERT_EQ(bytes[i], model[offset + i]) << "step " << step;
            break;
        }
        case 6:
            // truncate ignores a size that is not smaller, whereas resize would lengthen the model
            // with zeros.
            if (n < model.size()) {
                queue.truncate(n);
                model.resize(n);
            }
            break;
        }
        ASSERT_EQ(queue.size(), model.size()) << "step " << step;
    }
}

TEST(ByteQueue, TakesLines)
{
    // LF, CR and CR LF each end a line, and the terminator is not part of the result. Bytes
    // without a terminator stay in the queue as the rest.
    const struct { std::vector<std::string> pieces; std::vector<std::string> lines;
                   std::string rest; } cases[] = {
        {{"P6\n640 480\n255\n"}, {"P6", "640 480", "255"}, ""},
        {{"a\r\nb\rc\n"}, {"a", "b", "c"}, ""},
        {{"\n\n"}, {"", ""}, ""},
        {{"no end"}, {}, "no end"},
        // CR LF split over two chunks is one terminator.
        {{"a\r", "\nb\n"}, {"a", "b"}, ""},
        {{"x", "y", "z\n", "tail"}, {"xyz"}, "tail"},
    };
    for (const auto& c : cases) {
        ByteQueue queue;
        // A piece becomes a chunk of its own, so lines and terminators that span pieces also span
        // chunks.
        for (const auto& piece : c.pieces)
            queue.pushChunk(std::vector<uint8_t>(piece.begin(), piece.end()));
        std::vector<std::string> lines;
        // The marker shows that takeLine leaves its output alone when there is no complete line.
        std::string line = "unchanged";
        while (queue.takeLine(line))
            lines.push_back(line);
        EXPECT_EQ(lines, c.lines) << c.pieces[0];
        EXPECT_EQ(contents(queue), c.rest) << c.pieces[0];
        if (lines.empty()) {
            EXPECT_EQ(line, "unchanged");
        }
    }

    // A line that arrives in parts: complete only once its terminator is there.
    ByteQueue queue;
    std::string line;
    appendText(queue, "P6\n640 480");
    EXPECT_TRUE(queue.takeLine(line));
    EXPECT_EQ(line, "P6");
    // The unfinished 640 480 stays queued, so the rest that is appended next completes it.
    EXPECT_FALSE(queue.takeLine(line));
    EXPECT_EQ(line, "P6");
    appendText(queue, "\n255\n");
    EXPECT_TRUE(queue.takeLine(line));
    EXPECT_EQ(line, "640 480");

    // A CR held last counts as a whole line; an LF after it later is a line of its own.
    ByteQueue split;
    appendText(split, "a\r");
    // In the table's split CR LF both chunks were queued before the first takeLine. Here the CR is
    // consumed before the LF exists, so the two cannot be joined.
    EXPECT_TRUE(split.takeLine(line));
    EXPECT_EQ(line, "a");
    appendText(split, "\n");
    EXPECT_TRUE(split.takeLine(line));
    EXPECT_EQ(line, "");
    EXPECT_FALSE(split.takeLine(line));
}
