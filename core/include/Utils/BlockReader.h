#pragma once
// A source of fixed-size blocks addressed by a 64-bit block number: a disk, a volume, an image
// file, or a window onto another reader. The block cache and the backup job read every device
// through this interface.

#include "ErrorCodes/EResult.h"

#include <cstdint>

namespace Utils
{

/// Readers hold no locks: calls on one reader must not overlap. Readers never own what they
/// wrap unless their own documentation says so (the handle readers own their descriptor).
class BlockReader
{
public:
    virtual ~BlockReader() = default;

    /// Number of blocks of the source.
    virtual uint64_t getBlockCount() const = 0;
    /// Bytes per block.
    virtual uint32_t getBlockSize() const = 0;
    /// Blocks per transfer that the source handles best.
    virtual uint32_t getOptimalBlockCount() const = 0;

    /// Fills buffer (count x block size bytes) with blocks first .. first + count - 1.
    /// resOK; resOutOfBounds when the range is not inside the source (buffer untouched);
    /// resIncompleteIO for a short transfer; otherwise the result of the system error.
    /// An empty request at the block count succeeds and transfers nothing.
    [[nodiscard]] virtual ErrorCodes::EResult readBlocks(uint64_t first, uint32_t count,
                                                         void* buffer) = 0;
};

}  // namespace Utils
