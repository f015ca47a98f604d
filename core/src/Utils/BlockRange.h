#pragma once
// Range arithmetic shared by the block readers and writers: every product and sum is checked,
// so a hostile block number can neither wrap into range nor turn into a short byte count.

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

}  // namespace Utils::BlockRange
