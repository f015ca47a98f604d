#pragma once
// Range arithmetic shared by the block readers and writers: every product and sum is checked,
// so a hostile block number can neither wrap into range nor turn into a short byte count.

#include "ErrorCodes/EResult.h"

#include <cstdint>

namespace Utils::BlockRange
{

/// True when blocks [first, first + count) lie inside [0, blockCount).
inline bool inside(uint64_t first, uint32_t count, uint64_t blockCount)
{
    return first <= blockCount && count <= blockCount - first;
}

/// The byte offset and byte count of a block range; false when either does not fit 64 bits.
inline bool bytes(uint64_t first, uint32_t count, uint32_t blockSize, uint64_t& offset,
                  uint64_t& length)
{
    return !__builtin_mul_overflow(first, uint64_t(blockSize), &offset) &&
           !__builtin_mul_overflow(uint64_t(count), uint64_t(blockSize), &length);
}

/// Checks a request for blocks [first, first + count) of a source or target of blockCount
/// blocks: resOutOfBounds when the range is not inside it or its bytes do not fit 64 bits,
/// resInvalidParameter for a null buffer with bytes to move, else resOK with the byte offset
/// and byte count of the range (a count of 0 moves nothing).
[[nodiscard]] inline ErrorCodes::EResult checkRequest(uint64_t first, uint32_t count,
                                                      uint64_t blockCount, uint32_t blockSize,
                                                      const void* buffer, uint64_t& offset,
                                                      uint64_t& length)
{
    if (!inside(first, count, blockCount) || !bytes(first, count, blockSize, offset, length))
        return ErrorCodes::resOutOfBounds;
    if (length != 0 && !buffer)
        return ErrorCodes::resInvalidParameter;
    return ErrorCodes::resOK;
}

}  // namespace Utils::BlockRange
