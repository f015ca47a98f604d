#pragma once
// Blocks of a byte range of a stream: how an image file opened as a device is read.

#include "Utils/BlockReader.h"

namespace Utils
{

class RandomAccessStream;

class RandomAccessStreamBlockReader : public BlockReader
{
public:
    /// Blocks of [begin, end) of the stream; an end of 0 means the stream's size now. The
    /// stream is not owned. The last block may be partial: it reads as the data followed by
    /// zeros.
    RandomAccessStreamBlockReader(RandomAccessStream* stream, uint32_t blockSize,
                                  uint32_t optimalBlockCount, uint64_t begin, uint64_t end);

    uint64_t getBlockCount() const override { return FBlockCount; }
    uint32_t getBlockSize() const override { return FBlockSize; }
    uint32_t getOptimalBlockCount() const override { return FOptimalBlockCount; }

    /// resOutOfBounds for a range outside the blocks; otherwise seek and read, with the part
    /// past the end of the data zero-filled. A failed seek or a short read answers the result
    /// of the stream's lastError (resInternalError when it recorded none).
    [[nodiscard]] ErrorCodes::EResult readBlocks(uint64_t first, uint32_t count,
                                                 void* buffer) override;

private:
    RandomAccessStream* FStream;
    uint32_t FOptimalBlockCount;
    uint32_t FBlockSize;
    uint64_t FBlockCount;
    uint64_t FBegin;
    uint64_t FEnd;
    uint64_t FLength;
};

}  // namespace Utils
