#pragma once
// The chunk buffers of one block reader cache. Buffers are cut from blocks of whole huge pages
// (Platform::mapHugePages), so that the first pass over a device does not pay a page fault for
// every 4 KiB of cache; a buffer given back (its ChunkBuffer destroyed: an evicted chunk, a
// failed read) is the next one handed out. Memory goes back to the system only with the pool,
// so the pool holds as many buffers as the cache ever held at once. Any thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace DeviceUtils
{

class ChunkBufferPool;

/// Gives the buffer back to the pool it came from.
struct ChunkBufferDelete
{
    ChunkBufferPool* FPool = nullptr;
    void operator()(uint8_t* buffer) const;
};
/// A buffer of the pool's size, aligned to 4096 bytes for direct I/O, contents undefined.
using ChunkBuffer = std::unique_ptr<uint8_t[], ChunkBufferDelete>;

class ChunkBufferPool
{
public:
    /// Buffers of bufferSize bytes (at least 1). The pool must outlive every buffer it gave.
    explicit ChunkBufferPool(uint32_t bufferSize);
    ~ChunkBufferPool();
    ChunkBufferPool(const ChunkBufferPool&) = delete;
    ChunkBufferPool& operator=(const ChunkBufferPool&) = delete;

    /// The buffer given back last, else a new one. Throws std::bad_alloc when the system has
    /// no memory for a new block.
    ChunkBuffer take();

    uint32_t bufferSize() const { return FBufferSize; }
    /// Buffers made so far (each only once; given back ones are handed out again).
    std::size_t buffersMade() const;
    /// Buffers given back and not yet handed out again.
    std::size_t buffersFree() const;

private:
    friend struct ChunkBufferDelete;
    void giveBack(uint8_t* buffer);

    struct Block
    {
        uint8_t* FStart;
        std::size_t FBytes;
    };

    const uint32_t FBufferSize;
    const std::size_t FStride;           ///< bufferSize rounded up to 4096
    const std::size_t FBuffersPerBlock;
    mutable std::mutex FMutex;
    std::vector<Block> FBlocks;
    std::size_t FUnusedInLastBlock = 0;  ///< buffers of the newest block not yet handed out
    std::vector<uint8_t*> FFree;
};

}  // namespace DeviceUtils
