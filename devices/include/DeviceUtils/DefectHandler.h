#pragma once
// Told about every range of blocks that the block reader cache could not read.

#include "ErrorCodes/EResult.h"

#include <cstdint>

namespace DeviceUtils
{

/// Implemented by the owner of a BlockReaderCacheNew (the recovery engine). Called on reader
/// threads, possibly on several at once, never with a cache lock held.
class DefectHandler
{
public:
    virtual ~DefectHandler() = default;
    /// Blocks firstBlock .. firstBlock + blockCount - 1 could not be read; result is the
    /// block reader's answer. The cache hands these blocks out as zeros.
    virtual void defect(ErrorCodes::EResult result, uint64_t firstBlock, uint32_t blockCount) = 0;
};

}  // namespace DeviceUtils
