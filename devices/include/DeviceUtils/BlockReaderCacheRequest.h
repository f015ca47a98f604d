#pragma once
// A reader's wait for the cache's worker: a chunk that was not in the cache, or blocks to be
// read again one at a time. It lives on the waiting reader's stack; the worker fills it in and
// wakes the reader.

#include "ErrorCodes/EResult.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace DeviceUtils
{

class BlockReaderCacheChunk;

struct BlockReaderCacheRequest
{
    /// Blocks to read again into a reader's buffer (BlockReaderCacheNew::rereadBlocks).
    struct Reread
    {
        uint64_t FFirstBlock = 0;
        uint32_t FBlockCount = 0;
        uint8_t* FBuffer = nullptr;   ///< FBlockCount blocks
        std::vector<bool>* FRead = nullptr;  ///< one flag per block, set when it was read
        std::chrono::steady_clock::time_point FDeadline;
    };

    explicit BlockReaderCacheRequest(uint64_t chunkIndex) : FChunkIndex(chunkIndex) {}
    explicit BlockReaderCacheRequest(const Reread& reread) : FReread(std::make_unique<Reread>(reread)) {}

    uint64_t FChunkIndex = 0;
    std::unique_ptr<Reread> FReread;  ///< set for a reread, which asks for no chunk
    bool FDone = false;  ///< guarded by FMutex
    ErrorCodes::EResult FResult = ErrorCodes::resOK;
    std::shared_ptr<BlockReaderCacheChunk> FChunk;  ///< set by the worker before FDone
    std::mutex FMutex;
    std::condition_variable FDoneSignal;
};

}  // namespace DeviceUtils
