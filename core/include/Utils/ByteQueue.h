#pragma once
// A first-in first-out queue of bytes kept in chunks: the buffer behind a child process's
// output and the output of the compression streams.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace Utils
{

/// Bytes appended at the back and taken from the front. Appending writes straight into
/// the queue's own storage (reserve), and a run of bytes can be looked at in one piece
/// (peek) wherever the chunk borders lie. No lock: one thread uses a queue.
class ByteQueue
{
public:
    /// The usual size of a new chunk.
    static constexpr size_t kChunkSize = 4096;

    ByteQueue() = default;
    ByteQueue(const ByteQueue&) = delete;
    ByteQueue& operator=(const ByteQueue&) = delete;
    ByteQueue(ByteQueue&&) noexcept = default;
    ByteQueue& operator=(ByteQueue&&) noexcept = default;

    /// The bytes held.
    [[nodiscard]] size_t size() const { return FCount; }
    [[nodiscard]] bool empty() const { return FCount == 0; }

    /// Makes room for n contiguous bytes at the back and returns where to write them. They
    /// count as held at once; truncate gives back what was not filled.
    uint8_t* reserve(size_t n);
    /// Keeps the first n bytes and drops the rest; nothing happens when n is not below the
    /// size.
    void truncate(size_t n);
    /// n contiguous bytes starting offset bytes from the front, joining chunks when they
    /// span several; null when n is 0 or fewer than offset + n bytes are held. The pointer
    /// is valid until the queue next changes.
    [[nodiscard]] const uint8_t* peek(size_t offset, size_t n);
    /// Drops n bytes from the front; n at or above the size empties the queue.
    void consume(size_t n);
    /// Drops every byte.
    void clear();
    /// Appends a filled buffer as a chunk of its own, without copying.
    void pushChunk(std::vector<uint8_t> bytes);
    /// Appends a copy of the bytes.
    void append(const void* data, size_t n);

    /// Copies up to n bytes from the front into buffer and drops them; returns how many.
    size_t take(void* buffer, size_t n);

    /// Removes one complete line from the front and stores it without its terminator. CR LF,
    /// LF and a lone CR end a line (a CR that is the last byte held counts as a whole
    /// terminator). False, with nothing removed and line unchanged, when no terminator is
    /// held.
    [[nodiscard]] bool takeLine(std::string& line);

private:
    struct Chunk
    {
        std::vector<uint8_t> FBuffer;  // its size is the capacity
        size_t FRead = 0;
        size_t FWrite = 0;

        size_t held() const { return FWrite - FRead; }
        void compact();
    };

    size_t FCount = 0;
    std::deque<std::unique_ptr<Chunk>> FChunks;
};

}  // namespace Utils
