#include "Utils/HandleBlockReader.h"

#include "BlockRange.h"
#include "Log/Log.h"
#include "Log/ObjectDescriber.h"
#include "Platform/Errno.h"
#include "Platform/PositionalIO.h"

namespace Utils
{

HandleBlockReader::HandleBlockReader(int handle, uint32_t blockSize, uint64_t blockCount,
                                     uint32_t optimalBlockCount)
    : FHandle(handle), FBlockSize(blockSize), FBlockCount(blockCount),
      FOptimalBlockCount(optimalBlockCount)
{
}

HandleBlockReader::~HandleBlockReader()
{
    if (FHandle >= 0)
        Platform::closeDescriptor(FHandle);
}

void HandleBlockReader::describe(Log::ObjectDescriber& describer) const
{
    describer.field("FHandle", FHandle);
    describer.field("FBlockSize", FBlockSize);
    describer.field("FBlockCount", FBlockCount);
    describer.field("FOptimalBlockCount", FOptimalBlockCount);
}

ErrorCodes::EResult HandleBlockReader::readBlocks(uint64_t first, uint32_t count, void* buffer)
{
    uint64_t offset, length;
    if (!BlockRange::inside(first, count, FBlockCount) ||
        !BlockRange::bytes(first, count, FBlockSize, offset, length))
        return ErrorCodes::resOutOfBounds;
    if (length == 0)
        return ErrorCodes::resOK;
    if (!buffer)
        return ErrorCodes::resInvalidParameter;
    const Platform::Transfer transfer = Platform::readAt(FHandle, buffer, length, offset);
    if (transfer.FError != 0)
        return Platform::resultFromErrno(transfer.FError);
    return transfer.FBytes < length ? ErrorCodes::resIncompleteIO : ErrorCodes::resOK;
}

}  // namespace Utils
