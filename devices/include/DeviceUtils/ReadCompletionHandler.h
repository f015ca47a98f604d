#pragma once
// Told about every range of blocks that the block reader cache read successfully.

#include <cstdint>

namespace DeviceUtils
{

/// Implemented by the owner of a BlockReaderCacheNew (the recovery engine). Called on reader
/// threads, possibly on several at once, never with a cache lock held.
class ReadCompletionHandler
{
public:
    virtual ~ReadCompletionHandler() = default;
    /// Blocks firstBlock .. firstBlock + blockCount - 1 of the cache's reader were read.
    virtual void readCompleted(uint64_t firstBlock, uint32_t blockCount) = 0;
};

}  // namespace DeviceUtils
