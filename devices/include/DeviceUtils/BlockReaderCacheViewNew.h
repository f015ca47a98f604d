#pragma once
// The data view through which a scan reads its device: byte ranges become chunk requests to a
// BlockReaderCacheNew, answered with pointers into cached memory. A range inside one chunk
// points straight into that chunk; a range across a chunk boundary is served from a copy of
// the two chunks. The chunk of the last answer stays pinned until the next request. Blocks the
// device did not supply read as zeros; unreadBlocks and isUnreadable tell which they are. Every
// block a caller asks about, through any of the three, is read or lost first: blocks that the
// cache passed over in a bad area are tried again for it (BlockReaderCacheNew::getChunk).

#include "DeviceUtils/UnreadBlockRun.h"
#include "Utils/DataView.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace DeviceUtils
{

class BlockReaderCacheChunk;
class BlockReaderCacheNew;

/// Serves one thread at a time; the cache must outlive the view.
class BlockReaderCacheViewNew : public Utils::DataView
{
public:
    explicit BlockReaderCacheViewNew(BlockReaderCacheNew* cache);
    ~BlockReaderCacheViewNew() override;

    uint64_t absolutePosition(uint64_t offset) const override { return offset; }
    void hint(uint64_t) override {}
    uint32_t blockSize() const override { return FBlockSize; }
    uint64_t blockCount() const override { return FBlockCount; }
    uint32_t segmentLength() const override { return FChunkSize; }
    uint64_t segmentStart(uint64_t offset) const override;
    bool isCancelled() const override { return FCancelled.load(std::memory_order_relaxed); }
    /// Null when cancelled, for an empty range, a range past the last chunk, a range wider
    /// than one chunk's worth of whole blocks, or a chunk the cache cannot supply. The bytes
    /// past the device's end up to the end of the last chunk read as zeros, as do blocks the
    /// device did not supply.
    const uint8_t* getData(uint64_t offset, uint32_t length) override;
    /// The blocks without device data among those [offset, offset + length) touches, in block
    /// order, each run cut to those blocks; all lost. Answered from the chunks of the last
    /// getData when they hold the range (so the pointer it gave stays valid), else from the
    /// cache.
    std::vector<UnreadBlockRun> unreadBlocks(uint64_t offset, uint64_t length);
    bool isUnreadable(uint64_t offset, uint64_t length) override;

    /// Set by the owner to cancel a scan; never cleared. Any thread may set it.
    std::atomic<bool> FCancelled{false};

private:
    BlockReaderCacheNew* FCache;
    std::shared_ptr<BlockReaderCacheChunk> FHeldChunk;
    std::vector<uint8_t> FJoin;  // copies of two adjacent chunks
    std::vector<UnreadBlockRun> FJoinedUnread;  // of both chunks of the join
    uint32_t FBlockSize;
    uint64_t FBlockCount;
    uint32_t FChunkSize;
    uint64_t FChunkCount;
    uint32_t FBlocksPerChunk;
    uint64_t FJoinedFirstBlock = 0;
    uint64_t FJoinedEndBlock = 0;  // exclusive; equal to the first block when nothing is joined
};

}  // namespace DeviceUtils
