/*
 * Presents a window of another reader's blocks, from begin up to but not including end, as a
 * reader with a block size of its own. The constructor derives the block count from the bytes of
 * the window. readBlocks turns a request into a byte position, walks the inner blocks it touches
 * and copies partial ones through FScratch, which the calls on one reader share.
 */
#include "Utils/SubsetBlockReader.h"

#include "BlockRange.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Utils
{

SubsetBlockReader::SubsetBlockReader(BlockReader* inner, uint32_t blockSize, uint64_t begin,
                                     uint64_t end)
    : FInner(inner), FBlockCount(0), FBlockSize(blockSize), FOptimalBlockCount(0),
      FBegin(begin), FEnd(end)
{
    const uint32_t innerBlockSize = inner->getBlockSize();
    // Leaves before the divisions by blockSize below; the count stays 0.
    if (blockSize == 0)
        return;
    if (end > begin) {
        // Bytes of the window in 128 bits, capped so that every byte offset of the subset
        // still fits 64 bits.
        const unsigned __int128 bytes = (unsigned __int128)(end - begin) * innerBlockSize;
        const uint64_t capped = bytes > std::numeric_limits<uint64_t>::max()
                                    ? std::numeric_limits<uint64_t>::max()
                                    : static_cast<uint64_t>(bytes);
        // Rounds down, so a remainder too short for a whole block can't be reached: ten inner
        // blocks of 512 give 5120 / 4096 = 1 block.
        FBlockCount = capped / blockSize;
    }
    const uint64_t optimal = uint64_t(inner->getOptimalBlockCount()) * innerBlockSize / blockSize;
    FOptimalBlockCount = static_cast<uint32_t>(std::min<uint64_t>(optimal, UINT32_MAX));
}

ErrorCodes::EResult SubsetBlockReader::readBlocks(uint64_t first, uint32_t count, void* buffer)
{
    uint64_t position, remaining;
    const ErrorCodes::EResult check = BlockRange::checkRequest(first, count, FBlockCount,
                                                               FBlockSize, buffer, position, remaining);
    if (check != ErrorCodes::resOK || remaining == 0)
        return check;

    auto* out = static_cast<uint8_t*>(buffer);
    // Take inner blocks of 4096, own blocks of 512, first 7 and count 10: position 3584, remaining
    // 5120. Counted from FBegin, the first pass copies the last 512 bytes of inner block 0, the
    // second reads block 1 straight into the buffer and the third copies the first 512 bytes of
    // block 2.
    while (remaining > 0) {
        const uint32_t innerBlockSize = FInner->getBlockSize();
        // The size is asked for again in each pass, so a 0 has to be caught before the division.
        if (innerBlockSize == 0)
            return ErrorCodes::resInvalidParameter;
        const uint64_t innerBlock = FBegin + position / innerBlockSize;
        const uint64_t within = position % innerBlockSize;
        // The block count keeps reads inside the window; this holds it to the window's end
        // even when the inner reader's block size is no longer the one it was counted with.
        if (innerBlock >= FEnd)
            return ErrorCodes::resOutOfBounds;
        uint64_t delivered;
        if (within != 0 || remaining < innerBlockSize) {
            FScratch.resize(innerBlockSize);
            const ErrorCodes::EResult result = FInner->readBlocks(innerBlock, 1, FScratch.data());
            if (result != ErrorCodes::resOK)
                return result;
            delivered = std::min<uint64_t>(innerBlockSize - within, remaining);
            std::memcpy(out, FScratch.data() + within, delivered);
        } else {
            const uint32_t blocks = static_cast<uint32_t>(
                std::min<uint64_t>({remaining / innerBlockSize, FEnd - innerBlock, UINT32_MAX}));
            const ErrorCodes::EResult result = FInner->readBlocks(innerBlock, blocks, out);
            if (result != ErrorCodes::resOK)
                return result;
            delivered = uint64_t(blocks) * innerBlockSize;
        }
        position += delivered;
        remaining -= delivered;
        out += delivered;
    }
    return ErrorCodes::resOK;
}

}  // namespace Utils
