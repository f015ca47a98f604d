#pragma once
// A reader's wait for the cache's worker: a chunk that was not in the cache, or one that holds
// passed-over blocks the reader needs. It lives on the waiting reader's stack; the worker fills
// it in and wakes the reader.

#include "ErrorCodes/EResult.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace DeviceUtils
{

class BlockReaderCacheChunk;

struct BlockReaderCacheRequest
{
    BlockReaderCacheRequest(uint64_t chunkIndex, uint64_t needFirst, uint64_t needEnd)
        : FChunkIndex(chunkIndex), FNeedFirst(needFirst), FNeedEnd(needEnd)
    {
    }

    uint64_t FChunkIndex = 0;
    /// The blocks the reader needs; their passed-over blocks are tried again first.
    uint64_t FNeedFirst = 0;
    uint64_t FNeedEnd = 0;
    bool FDone = false;  ///< guarded by FMutex
    ErrorCodes::EResult FResult = ErrorCodes::resOK;
    std::shared_ptr<BlockReaderCacheChunk> FChunk;  ///< set by the worker before FDone
    std::mutex FMutex;
    std::condition_variable FDoneSignal;
};

}  // namespace DeviceUtils
