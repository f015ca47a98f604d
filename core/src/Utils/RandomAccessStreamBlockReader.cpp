/*
 * Serves fixed-size blocks from a byte range of a stream. The constructor turns the range into a
 * length and a block count; readBlocks checks a request against them, seeks, reads the bytes that
 * exist and pads a partial last block with zeros.
 */
#include "Utils/RandomAccessStreamBlockReader.h"

#include "BlockRange.h"
#include "Platform/Errno.h"
#include "Utils/RandomAccessStream.h"

#include <algorithm>
#include <cstring>

namespace Utils
{

RandomAccessStreamBlockReader::RandomAccessStreamBlockReader(RandomAccessStream* stream,
                                                             uint32_t blockSize,
                                                             uint32_t optimalBlockCount,
                                                             uint64_t begin, uint64_t end)
    : FStream(stream), FOptimalBlockCount(optimalBlockCount), FBlockSize(blockSize),
      FBlockCount(0), FBegin(begin), FEnd(end), FLength(0)
{
    // An end of 0 stands for the end of the stream; if the stream can't tell its size, the range
    // stays empty.
    if (FEnd == 0) {
        const uint64_t size = stream->size();
        FEnd = size == RandomAccessStream::kUnknownPosition ? 0 : size;
    }
    FLength = FEnd > FBegin ? FEnd - FBegin : 0;
    // Rounds up so that a partial last block counts: 1000 bytes in blocks of 512 give 1 + 1 = 2.
    if (FBlockSize != 0)
        FBlockCount = FLength / FBlockSize + (FLength % FBlockSize != 0 ? 1 : 0);
}

ErrorCodes::EResult RandomAccessStreamBlockReader::readBlocks(uint64_t first, uint32_t count,
                                                              void* buffer)
{
    uint64_t position, length;
    const ErrorCodes::EResult check =
        BlockRange::checkRequest(first, count, FBlockCount, FBlockSize, buffer, position, length);
    if (check != ErrorCodes::resOK || length == 0)
        return check;

    auto* out = static_cast<uint8_t*>(buffer);
    const auto streamResult = [this]() {
        return Platform::resultFromErrno(static_cast<int>(FStream->lastError()));
    };
    // position < FLength here: the range check leaves no block that starts past the data.
    const uint64_t start = FBegin + position;
    // seek takes a signed offset, so a larger start would turn negative in the cast.
    if (start > uint64_t(INT64_MAX))
        return ErrorCodes::resOutOfBounds;
    if (FStream->seek(static_cast<int64_t>(start), 0) != start)
        return streamResult();

    // With 1000 bytes and 512-byte blocks, block 1 starts at 512: 488 bytes are read and the
    // memset below clears the other 24.
    const uint64_t present = std::min(length, FLength - position);
    uint64_t done = 0;
    while (done < present) {
        const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(present - done, 1u << 30));
        const uint32_t got = FStream->read(out + done, piece);
        done += got;
        if (got < piece)
            return streamResult();
    }
    std::memset(out + present, 0, length - present);
    return ErrorCodes::resOK;
}

}  // namespace Utils
