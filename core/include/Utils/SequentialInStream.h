#pragma once
// A source of bytes read front to back.

#include <cstdint>

namespace Utils
{

/// Bytes read in order. An implementation serves one thread at a time and never owns what it
/// reads from; the creator keeps that alive.
class SequentialInStream
{
public:
    virtual ~SequentialInStream() = default;

    /// Whether at least one more byte can be read.
    [[nodiscard]] virtual bool hasMore() = 0;
    /// Copies up to count bytes into buffer and returns how many were copied. Fewer than count
    /// means the end was reached or the read failed (see the implementation's error report).
    [[nodiscard]] virtual uint32_t read(void* buffer, uint32_t count) = 0;
    /// Passes over up to count bytes and returns how many were passed over.
    virtual uint32_t skip(uint32_t count) = 0;

protected:
    SequentialInStream() = default;
    SequentialInStream(const SequentialInStream&) = default;
    SequentialInStream& operator=(const SequentialInStream&) = default;
};

}  // namespace Utils
