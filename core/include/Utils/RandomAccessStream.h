#pragma once
// A positioned stream of bytes with a size: files and memory blocks.

#include "Utils/SequentialDuplexStream.h"

#include <cstdint>

namespace Utils
{

/// The origins of RandomAccessStream::seek.
enum ESeekWhence : int
{
    swBegin = 0,    ///< offset from the start
    swCurrent = 1,  ///< offset from the current position
    swEnd = 2,      ///< offset from the end (size + offset)
};

/// A stream with a position and a size. Positions and sizes are 64-bit; all ones
/// (kUnknownPosition) means the value could not be determined.
class RandomAccessStream : public SequentialDuplexStream
{
public:
    static constexpr uint64_t kUnknownPosition = ~uint64_t(0);

    /// True when position() is below size().
    [[nodiscard]] bool hasMore() override;
    /// Seeks forward by count from the current position and returns the distance moved
    /// (0 when the position cannot be determined).
    uint32_t skip(uint32_t count) override;

    [[nodiscard]] bool canWrite() override = 0;
    /// The current position, or kUnknownPosition.
    [[nodiscard]] virtual uint64_t position() = 0;
    /// The size in bytes, or kUnknownPosition.
    [[nodiscard]] virtual uint64_t size() = 0;
    /// Moves the position (whence is an ESeekWhence) and returns the new position, or
    /// kUnknownPosition when the seek failed (the position is then unchanged).
    virtual uint64_t seek(int64_t offset, int whence) = 0;
    /// Changes the size; the position ends at the new size.
    [[nodiscard]] virtual bool setSize(uint64_t size) = 0;
    /// The system error number (errno) that the most recent operation ended with, 0 after
    /// success. Platform::resultFromErrno turns it into a result code.
    [[nodiscard]] virtual uint32_t lastError() = 0;

    /// Seeks to the start; true when the position is then 0.
    bool rewind();
};

}  // namespace Utils
