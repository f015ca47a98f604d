#pragma once
// A reader's hold on one cached chunk: while any handle exists the chunk is neither evicted
// nor changed. Always made with std::make_shared and passed around as a shared pointer.

#include "ErrorCodes/EResult.h"

#include <cstdint>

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

    /// The chunk's bytes (the cache's chunk size), or null when they could not be read.
    const uint8_t* data() const;
    uint64_t chunkIndex() const;
    ErrorCodes::EResult readResult() const;

private:
    BlockReaderCacheChunkData* FData;
};

}  // namespace DeviceUtils
