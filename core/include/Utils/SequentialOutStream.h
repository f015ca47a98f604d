#pragma once
// A sink of bytes written front to back.

#include <cstdint>

namespace Utils
{

/// Bytes written in order. An implementation serves one thread at a time.
class SequentialOutStream
{
public:
    virtual ~SequentialOutStream() = default;

    /// Writes up to count bytes from buffer and returns how many were written; fewer than
    /// count means the write failed or the sink is full.
    [[nodiscard]] virtual uint32_t write(const void* buffer, uint32_t count) = 0;
    /// Whether the stream was opened for writing. A stream that can write may still fail a
    /// write; the count that write returns is what tells.
    [[nodiscard]] virtual bool canWrite() = 0;

protected:
    SequentialOutStream() = default;
    SequentialOutStream(const SequentialOutStream&) = default;
    SequentialOutStream& operator=(const SequentialOutStream&) = default;
};

}  // namespace Utils
