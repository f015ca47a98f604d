/*
 * Hands out pointers to device bytes held in cache chunks, so that callers need not know where
 * chunks end. A range inside one chunk is normally served straight from the chunk the view holds;
 * one that crosses a border comes from a joined copy of both neighbours. Either may be replaced by
 * the next getData, so a returned pointer should be relied on only until then. Asking which blocks
 * are unread looks at both first and leaves them in place.
 */
#include "DeviceUtils/BlockReaderCacheViewNew.h"

#include "DeviceUtils/BlockReaderCacheChunk.h"
#include "DeviceUtils/BlockReaderCacheNew.h"
#include "Utils/BlockReader.h"

#include <algorithm>
#include <cstring>

namespace DeviceUtils
{

// FBlocksPerChunk is worked out from FBlockSize and FChunkSize, so both must be declared before
// it. A block size of 0 makes it 0, which getData and unreadBlocks test before they divide.
BlockReaderCacheViewNew::BlockReaderCacheViewNew(BlockReaderCacheNew* cache)
    : FCache(cache),
      FBlockSize(cache->reader().getBlockSize()),
      FBlockCount(cache->reader().getBlockCount()),
      FChunkSize(cache->FChunkSize),
      FChunkCount(cache->FChunkCount),
      FBlocksPerChunk(FBlockSize ? FChunkSize / FBlockSize : 0)
{
    FJoin.reserve(4096);
}

BlockReaderCacheViewNew::~BlockReaderCacheViewNew() = default;

uint64_t BlockReaderCacheViewNew::segmentStart(uint64_t offset) const
{
    return FChunkSize ? offset - offset % FChunkSize : 0;
}

const uint8_t* BlockReaderCacheViewNew::getData(uint64_t offset, uint32_t length)
{
    if (FCancelled.load(std::memory_order_relaxed) || length == 0 || FBlocksPerChunk == 0)
        return nullptr;
    // Up to the end of the last chunk, which may lie past the device's end.
    uint64_t limit = FChunkCount * FChunkSize;
    // Length is compared first so that limit - length can't wrap below zero.
    if (length > limit || offset > limit - length)
        return nullptr;

    uint64_t firstBlock = offset / FBlockSize;
    uint64_t endBlock = (offset + length + FBlockSize - 1) / FBlockSize;
    // Whole blocks count here: with 512-byte blocks and 4096-byte chunks, 4096 bytes from offset
    // 100 touch 9 blocks, or 4608 bytes, and are refused.
    if ((endBlock - firstBlock) * FBlockSize > FChunkSize)
        return nullptr;  // so a range touches at most two chunks

    // The join spans two whole chunks, so it also serves ranges that lie in just one of them.
    if (firstBlock >= FJoinedFirstBlock && endBlock <= FJoinedEndBlock) {
        if (!passedOverIn(FJoinedUnread, firstBlock, endBlock))
            return FJoin.data() + (offset - FJoinedFirstBlock * FBlockSize);
        FJoinedEndBlock = FJoinedFirstBlock;  // blocks of it are to be tried again: joined anew
    }

    uint64_t firstChunk = firstBlock / FBlocksPerChunk;
    uint64_t endChunk = (endBlock + FBlocksPerChunk - 1) / FBlocksPerChunk;
    // With 16 blocks to a chunk, blocks 14 to 17 give endBlock 18, endChunk 2 and split 16: the
    // first chunk is asked for 14 and 15, the second for 16 and 17.
    const uint64_t split = std::min(endBlock, (firstChunk + 1) * FBlocksPerChunk);

    if (!FHeldChunk || FHeldChunk->chunkIndex() != firstChunk ||
        passedOverIn(FHeldChunk->unreadRuns(), firstBlock, split)) {
        FHeldChunk.reset();  // let the cache evict it before it reads the next one
        FHeldChunk = FCache->getChunk(firstChunk, firstBlock, split);
    }
    if (!FHeldChunk)
        return nullptr;

    if (endChunk - firstChunk == 1)
        return FHeldChunk->data() + (offset - firstChunk * FChunkSize);
    if (endChunk - firstChunk != 2)
        return nullptr;

    std::shared_ptr<BlockReaderCacheChunk> second = FCache->getChunk(firstChunk + 1, split, endBlock);
    if (!second)
        return nullptr;
    FJoin.resize(size_t(FChunkSize) * 2);
    std::memcpy(FJoin.data(), FHeldChunk->data(), FChunkSize);
    std::memcpy(FJoin.data() + FChunkSize, second->data(), FChunkSize);
    // Runs carry block numbers counted across the whole device, so the two lists join without any
    // shift.
    FJoinedUnread = FHeldChunk->unreadRuns();
    FJoinedUnread.insert(FJoinedUnread.end(), second->unreadRuns().begin(), second->unreadRuns().end());
    FJoinedFirstBlock = firstChunk * FBlocksPerChunk;
    FJoinedEndBlock = endChunk * FBlocksPerChunk;
    return FJoin.data() + (offset - FJoinedFirstBlock * FBlockSize);
}

std::vector<UnreadBlockRun> BlockReaderCacheViewNew::unreadBlocks(uint64_t offset, uint64_t length)
{
    std::vector<UnreadBlockRun> found;
    const uint64_t limit = FChunkCount * FChunkSize;
    if (length == 0 || FBlocksPerChunk == 0 || offset >= limit)
        return found;
    // Unlike in getData, a range that runs past the last chunk is cut short, not refused.
    const uint64_t end = offset + std::min(length, limit - offset);
    const uint64_t firstBlock = offset / FBlockSize;
    const uint64_t endBlock = end / FBlockSize + (end % FBlockSize != 0);
    for (uint64_t chunk = firstBlock / FBlocksPerChunk; chunk * FBlocksPerChunk < endBlock; ++chunk) {
        const uint64_t needFirst = std::max(firstBlock, chunk * FBlocksPerChunk);
        const uint64_t needEnd = std::min(endBlock, (chunk + 1) * FBlocksPerChunk);
        auto collect = [&](const std::vector<UnreadBlockRun>& runs) {
            for (const UnreadBlockRun& run : runs) {
                const uint64_t begin = std::max(run.FFirstBlock, needFirst);
                const uint64_t end = std::min(run.FFirstBlock + run.FBlockCount, needEnd);
                if (begin < end)
                    found.push_back({begin, uint32_t(end - begin), run.FLost});
            }
        };
        // The chunks this view holds answer when they need nothing tried again; otherwise the
        // cache settles the blocks, and the chunks held (whose bytes a caller may be using)
        // stay as they are.
        if (FHeldChunk && FHeldChunk->chunkIndex() == chunk &&
            !passedOverIn(FHeldChunk->unreadRuns(), needFirst, needEnd)) {
            collect(FHeldChunk->unreadRuns());
        } else if (needFirst >= FJoinedFirstBlock && needEnd <= FJoinedEndBlock &&
                   !passedOverIn(FJoinedUnread, needFirst, needEnd)) {
            collect(FJoinedUnread);
        } else if (std::shared_ptr<BlockReaderCacheChunk> other = FCache->getChunk(chunk, needFirst, needEnd)) {
            collect(other->unreadRuns());
        }
    }
    return found;
}

bool BlockReaderCacheViewNew::isUnreadable(uint64_t offset, uint64_t length)
{
    // Once cancelled, the answer is false without asking the cache, so false doesn't prove that
    // the blocks were read.
    return !FCancelled.load(std::memory_order_relaxed) && !unreadBlocks(offset, length).empty();
}

}  // namespace DeviceUtils
