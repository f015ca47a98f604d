#pragma once
// A sink of fixed-size blocks addressed by a 64-bit block number; the wipe job writes devices
// through it.

#include "ErrorCodes/EResult.h"

#include <cstdint>

namespace Utils
{

/// Writers hold no locks: calls on one writer must not overlap.
class BlockWriter
{
public:
    virtual ~BlockWriter() = default;

    /// Number of blocks of the target.
    virtual uint64_t getBlockCount() const = 0;
    /// Bytes per block.
    virtual uint32_t getBlockSize() const = 0;
    /// Blocks per transfer that the target handles best.
    virtual uint32_t getOptimalBlockCount() const = 0;

    /// Writes count blocks from buffer (count x block size bytes) at block first.
    /// resOK; resOutOfBounds when the range is not inside the target (nothing written);
    /// resIncompleteIO for a short transfer; otherwise the result of the system error.
    [[nodiscard]] virtual ErrorCodes::EResult writeBlocks(uint64_t first, uint32_t count,
                                                          const void* buffer) = 0;
};

}  // namespace Utils
