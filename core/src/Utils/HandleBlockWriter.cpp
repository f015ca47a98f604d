#include "Utils/HandleBlockWriter.h"

#include "BlockRange.h"
#include "Platform/Errno.h"
#include "Platform/PositionalIO.h"

namespace Utils
{

HandleBlockWriter::HandleBlockWriter(int handle, uint32_t blockSize, uint64_t blockCount,
                                     uint32_t optimalBlockCount)
    : FHandle(handle), FBlockSize(blockSize), FBlockCount(blockCount),
      FOptimalBlockCount(optimalBlockCount)
{
}

HandleBlockWriter::~HandleBlockWriter()
{
    if (FHandle < 0)
        return;
    (void)Platform::flushDescriptor(FHandle);
    Platform::closeDescriptor(FHandle);
}

ErrorCodes::EResult HandleBlockWriter::writeBlocks(uint64_t first, uint32_t count,
                                                   const void* buffer)
{
    uint64_t offset, length;
    if (!BlockRange::inside(first, count, FBlockCount) ||
        !BlockRange::bytes(first, count, FBlockSize, offset, length))
        return ErrorCodes::resOutOfBounds;
    if (length == 0)
        return ErrorCodes::resOK;
    if (!buffer)
        return ErrorCodes::resInvalidParameter;
    const Platform::Transfer transfer = Platform::writeAt(FHandle, buffer, length, offset);
    if (transfer.FError != 0)
        return Platform::resultFromErrno(transfer.FError);
    return transfer.FBytes < length ? ErrorCodes::resIncompleteIO : ErrorCodes::resOK;
}

}  // namespace Utils
