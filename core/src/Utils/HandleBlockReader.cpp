/*
 * Reads whole blocks through a file descriptor at explicit offsets. readBlocks() has
 * BlockRange::checkRequest() test the request against the block count and turn it into a byte
 * offset and length, then passes the transfer's outcome on as a result code.
 */
#include "Utils/HandleBlockReader.h"

#include "BlockRange.h"
#include "Log/ObjectDescriber.h"
#include "Platform/PositionalIO.h"

namespace Utils
{

HandleBlockReader::HandleBlockReader(int handle, uint32_t blockSize, uint64_t blockCount,
                                     uint32_t optimalBlockCount)
    : FHandle(handle), FBlockSize(blockSize), FBlockCount(blockCount),
      FOptimalBlockCount(optimalBlockCount)
{
}

void HandleBlockReader::describe(Log::ObjectDescriber& describer) const
{
    describer.field("FHandle", FHandle.get());
    describer.field("FBlockSize", FBlockSize);
    describer.field("FBlockCount", FBlockCount);
    describer.field("FOptimalBlockCount", FOptimalBlockCount);
}

ErrorCodes::EResult HandleBlockReader::readBlocks(uint64_t first, uint32_t count, void* buffer)
{
    uint64_t offset, length;
    const ErrorCodes::EResult check =
        BlockRange::checkRequest(first, count, FBlockCount, FBlockSize, buffer, offset, length);
    // The length is looked at only once the check has passed; a valid request for no bytes ends
    // here with resOK and reads nothing.
    if (check != ErrorCodes::resOK || length == 0)
        return check;
    const Platform::Transfer transfer = Platform::readAt(FHandle.get(), buffer, length, offset);
    return Platform::transferResult(transfer, length);
}

}  // namespace Utils
