#pragma once
// A reader's wait for a chunk that was not in the cache. It lives on the waiting reader's
// stack; the cache's worker fills it in and wakes the reader.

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
    explicit BlockReaderCacheRequest(uint64_t chunkIndex) : FChunkIndex(chunkIndex) {}

    uint64_t FChunkIndex;
    bool FDone = false;  ///< guarded by FMutex
    ErrorCodes::EResult FResult = ErrorCodes::resOK;
    std::shared_ptr<BlockReaderCacheChunk> FChunk;  ///< set by the worker before FDone
    std::mutex FMutex;
    std::condition_variable FDoneSignal;
};

}  // namespace DeviceUtils
