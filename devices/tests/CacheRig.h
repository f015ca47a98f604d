#pragma once
// A block reader cache over a fake reader with a recording handler, set up as the engine sets
// up its scan cache. Small chunks (8 blocks of 512 bytes) keep the tests quick; the engine's
// 1 MiB chunks behave the same.

#include "DeviceUtils/BlockReaderCacheNew.h"
#include "FakeBlockReader.h"
#include "RecordingHandler.h"

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace KxTest
{

struct CacheRig
{
    static constexpr uint32_t kBlockSize = 512;
    static constexpr uint32_t kBlocksPerChunk = 8;
    static constexpr uint32_t kChunkSize = kBlockSize * kBlocksPerChunk;

    CacheRig(uint64_t blockCount, uint32_t readAheadChunks, uint32_t memoryLimit = 0x1000000)
        : FReader(std::make_shared<FakeBlockReader>(kBlockSize, blockCount)),
          FCache(std::make_shared<DeviceUtils::BlockReaderCacheNew>(FReader, kChunkSize))
    {
        FCache->FMemoryLimit = memoryLimit;
        FCache->FReadAheadChunks = readAheadChunks;
        FCache->FReadCompletionHandler = &FHandler;
        FCache->FDefectHandler = &FHandler;
    }

    /// The chunks the device was asked for, in order (whole-chunk reads only).
    std::vector<uint64_t> chunkReads() const
    {
        std::vector<uint64_t> chunks;
        for (const auto& read : FReader->reads())
            if (read.FCount > 1 || kBlocksPerChunk == 1)
                chunks.push_back(read.FFirst / kBlocksPerChunk);
        return chunks;
    }

    /// Waits until the device saw count reads, then a moment longer so that a read too many
    /// would show up too.
    void settle(size_t count)
    {
        FReader->waitForReads(count);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }

    /// Destroys the cache (views must be gone), which delivers the reports still pending.
    void destroyCache() { FCache.reset(); }

    RecordingHandler FHandler;  // outlives the cache
    std::shared_ptr<FakeBlockReader> FReader;
    std::shared_ptr<DeviceUtils::BlockReaderCacheNew> FCache;
};

}  // namespace KxTest
