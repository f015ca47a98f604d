#include "DeviceUtils/ChunkBufferPool.h"

#include "Platform/PageMemory.h"

#include <algorithm>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

namespace DeviceUtils
{

namespace
{

constexpr std::size_t kBufferAlignment = 4096;
#if defined(__SANITIZE_ADDRESS__)
// A poisoned gap behind each buffer, as the heap's red zones would give: reading past a
// chunk's end is caught, and so is reading a buffer that went back to the pool.
constexpr std::size_t kRedZone = kBufferAlignment;
#else
constexpr std::size_t kRedZone = 0;
#endif

std::size_t strideFor(uint32_t bufferSize)
{
    const std::size_t size = std::max<uint32_t>(bufferSize, 1);
    return (size + kBufferAlignment - 1) / kBufferAlignment * kBufferAlignment + kRedZone;
}

}  // namespace

void ChunkBufferDelete::operator()(uint8_t* buffer) const
{
    if (FPool)
        FPool->giveBack(buffer);
}

ChunkBufferPool::ChunkBufferPool(uint32_t bufferSize)
    : FBufferSize(std::max<uint32_t>(bufferSize, 1)), FStride(strideFor(bufferSize)),
      // One huge page holds several small buffers; a buffer larger than one gets whole pages.
      FBuffersPerBlock(std::max<std::size_t>(Platform::HugePageBytes / FStride, 1))
{
}

ChunkBufferPool::~ChunkBufferPool()
{
    for (const Block& block : FBlocks) {
        // The same addresses may come back from the system for anything else.
        ASAN_UNPOISON_MEMORY_REGION(block.FStart, block.FBytes);
        Platform::unmapHugePages(block.FStart, block.FBytes);
    }
}

ChunkBuffer ChunkBufferPool::take()
{
    std::lock_guard<std::mutex> lock(FMutex);
    if (!FFree.empty()) {
        uint8_t* buffer = FFree.back();
        FFree.pop_back();
        ASAN_UNPOISON_MEMORY_REGION(buffer, FBufferSize);
        return ChunkBuffer(buffer, ChunkBufferDelete{this});
    }
    if (FUnusedInLastBlock == 0) {
        const std::size_t bytes = FStride * FBuffersPerBlock;
        FBlocks.reserve(FBlocks.size() + 1);
        // Room for every buffer to come back, so that giving one back (in a deleter) never
        // allocates.
        FFree.reserve((FBlocks.size() + 1) * FBuffersPerBlock);
        auto* start = static_cast<uint8_t*>(Platform::mapHugePages(bytes));
        if (!start)
            throw std::bad_alloc();
        FBlocks.push_back({start, bytes});
        FUnusedInLastBlock = FBuffersPerBlock;
        ASAN_POISON_MEMORY_REGION(start, bytes);
    }
    const Block& block = FBlocks.back();
    uint8_t* buffer = block.FStart + (FBuffersPerBlock - FUnusedInLastBlock) * FStride;
    --FUnusedInLastBlock;
    ASAN_UNPOISON_MEMORY_REGION(buffer, FBufferSize);
    return ChunkBuffer(buffer, ChunkBufferDelete{this});
}

void ChunkBufferPool::giveBack(uint8_t* buffer)
{
    std::lock_guard<std::mutex> lock(FMutex);
    ASAN_POISON_MEMORY_REGION(buffer, FBufferSize);
    FFree.push_back(buffer);
}

std::size_t ChunkBufferPool::buffersMade() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    return FBlocks.size() * FBuffersPerBlock - FUnusedInLastBlock;
}

std::size_t ChunkBufferPool::buffersFree() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    return FFree.size();
}

}  // namespace DeviceUtils
