/*
 * Each handle counts as one reference to a cached chunk, and the cache neither evicts nor drops a
 * chunk while its count is above zero.
 */
#include "DeviceUtils/BlockReaderCacheChunk.h"

#include "DeviceUtils/BlockReaderCacheChunkData.h"
#include "DeviceUtils/BlockReaderCacheNew.h"

#include <mutex>

namespace DeviceUtils
{

BlockReaderCacheChunk::BlockReaderCacheChunk(BlockReaderCacheChunkData* data, bool* firstUse)
    : FData(data)
{
    std::lock_guard<std::mutex> lock(FData->FMutex);
    // The use count is not lowered with the references, so only the first handle ever made reports
    // true.
    if (firstUse)
        *firstUse = FData->FUseCount == 0;
    ++FData->FUseCount;
    ++FData->FReferenceCount;
}

BlockReaderCacheChunk::~BlockReaderCacheChunk()
{
    std::lock_guard<std::mutex> lock(FData->FMutex);
    // releaseChunk() only queues the chunk for eviction, and needs this mutex held while it
    // changes the release sequence.
    if (--FData->FReferenceCount == 0)
        FData->FOwner->releaseChunk(FData);
}

const uint8_t* BlockReaderCacheChunk::data() const
{
    return FData->FData.get();
}

uint64_t BlockReaderCacheChunk::chunkIndex() const
{
    return FData->FChunkIndex;
}

ErrorCodes::EResult BlockReaderCacheChunk::readResult() const
{
    return FData->FResult;
}

const std::vector<UnreadBlockRun>& BlockReaderCacheChunk::unreadRuns() const
{
    return FData->FUnread;
}

}  // namespace DeviceUtils
