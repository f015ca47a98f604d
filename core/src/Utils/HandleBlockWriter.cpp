/*
 * Writes whole blocks through a file descriptor at explicit offsets, after the same kind of
 * request check that turns block numbers into bytes. A successful writeBlocks() does not yet mean
 * the data is on the medium, since flushing is left to the destructor, which also closes the
 * descriptor.
 */
#include "Utils/HandleBlockWriter.h"

#include "BlockRange.h"
#include "Log/Log.h"
#include "Log/ObjectDescriber.h"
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
    // Without an open descriptor there is nothing to flush or close.
    if (!FHandle.isOpen())
        return;
    // Written blocks that never reach the medium are lost data: say so, since a destructor
    // has no other way to report it.
    if (const int error = Platform::flushDescriptor(FHandle.get()); error != 0) {
        KX_LOG_THIS(Log::llError) << "Flushing written blocks failed: "
                                  << Platform::errnoText(error);
    }
    // The close follows even when flushing failed, and it must come second because the flush needs
    // the open descriptor.
    if (const int error = FHandle.close(); error != 0) {
        KX_LOG_THIS(Log::llError) << "Closing the device failed: " << Platform::errnoText(error);
    }
}

void HandleBlockWriter::describe(Log::ObjectDescriber& describer) const
{
    describer.field("FHandle", FHandle.get());
    describer.field("FBlockSize", FBlockSize);
    describer.field("FBlockCount", FBlockCount);
    describer.field("FOptimalBlockCount", FOptimalBlockCount);
}

ErrorCodes::EResult HandleBlockWriter::writeBlocks(uint64_t first, uint32_t count,
                                                   const void* buffer)
{
    uint64_t offset, length;
    const ErrorCodes::EResult check =
        BlockRange::checkRequest(first, count, FBlockCount, FBlockSize, buffer, offset, length);
    // A rejected request returns its error before anything is written, and an empty one returns
    // resOK.
    if (check != ErrorCodes::resOK || length == 0)
        return check;
    const Platform::Transfer transfer = Platform::writeAt(FHandle.get(), buffer, length, offset);
    return Platform::transferResult(transfer, length);
}

}  // namespace Utils
