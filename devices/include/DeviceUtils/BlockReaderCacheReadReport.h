#pragma once
// One device read of the block reader cache, waiting to be told to the owner's handlers.

#include "ErrorCodes/EResult.h"

#include <cstdint>

namespace DeviceUtils
{

struct BlockReaderCacheReadReport
{
    ErrorCodes::EResult FResult = ErrorCodes::resOK;  ///< resOK: read; otherwise a defect
    uint64_t FFirstBlock = 0;                         ///< in the reader's blocks
    uint32_t FBlockCount = 0;
};

}  // namespace DeviceUtils
