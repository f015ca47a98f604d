#pragma once
// One cached chunk of a BlockReaderCacheNew: its bytes and the bookkeeping that decides when
// it may be evicted. Owned by the cache's chunk map; readers reach it through
// BlockReaderCacheChunk handles.

#include "DeviceUtils/ChunkBufferPool.h"
#include "DeviceUtils/UnreadBlockRun.h"
#include "ErrorCodes/EResult.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace DeviceUtils
{

class BlockReaderCacheNew;

class BlockReaderCacheChunkData
{
public:
    BlockReaderCacheChunkData(BlockReaderCacheNew* owner, ErrorCodes::EResult result,
                              uint32_t chunkSize, uint64_t chunkIndex, ChunkBuffer data,
                              std::vector<UnreadBlockRun> unread = {})
        : FOwner(owner), FResult(result), FChunkSize(chunkSize), FChunkIndex(chunkIndex),
          FData(std::move(data)), FUnread(std::move(unread))
    {
    }
    BlockReaderCacheChunkData(const BlockReaderCacheChunkData&) = delete;
    BlockReaderCacheChunkData& operator=(const BlockReaderCacheChunkData&) = delete;

    BlockReaderCacheNew* const FOwner;
    const ErrorCodes::EResult FResult;
    const uint32_t FChunkSize;
    const uint64_t FChunkIndex;
    /// The chunk's bytes; null only when no buffer could be had. Fixed while any handle
    /// exists.
    ChunkBuffer FData;
    /// The blocks of the chunk without device data (zeros in FData), in block order. Fixed.
    const std::vector<UnreadBlockRun> FUnread;

    // Guarded by FMutex.
    uint32_t FReferenceCount = 0;   ///< live handles
    uint32_t FUseCount = 0;         ///< handles ever created
    uint64_t FReleaseSequence = 0;  ///< key of this chunk's release-order entry, 0 for none
    std::mutex FMutex;
};

}  // namespace DeviceUtils
