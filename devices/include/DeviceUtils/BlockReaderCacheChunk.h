#pragma once
// A reader's hold on one cached chunk: while any handle exists the chunk is neither evicted
// nor changed. Always made with std::make_shared and passed around as a shared pointer.

#include "DeviceUtils/UnreadBlockRun.h"
#include "ErrorCodes/EResult.h"

#include <cstdint>
#include <vector>

namespace DeviceUtils
{

class BlockReaderCacheChunkData;

class BlockReaderCacheChunk
{
public:
    /// Takes a reference on the chunk; *firstUse (when given) tells whether this is the first
    /// handle ever made for it.
    explicit BlockReaderCacheChunk(BlockReaderCacheChunkData* data, bool* firstUse = nullptr);
    /// Drops the reference; the last one puts the chunk into the cache's release order.
    ~BlockReaderCacheChunk();
    BlockReaderCacheChunk(const BlockReaderCacheChunk&) = delete;
    BlockReaderCacheChunk& operator=(const BlockReaderCacheChunk&) = delete;

    /// The chunk's bytes (the cache's chunk size). Blocks the device did not supply are zeros.
    const uint8_t* data() const;
    uint64_t chunkIndex() const;
    ErrorCodes::EResult readResult() const;
    /// The blocks without device data, in block order; empty for a chunk read whole.
    const std::vector<UnreadBlockRun>& unreadRuns() const;

private:
    BlockReaderCacheChunkData* FData;
};

}  // namespace DeviceUtils
