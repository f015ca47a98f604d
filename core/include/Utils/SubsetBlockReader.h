#pragma once
// A range of another block reader, seen with a block size of its own: the engine narrows a
// device to a range and gives it the block size the analysis wants.

#include "Utils/BlockReader.h"

#include <vector>

namespace Utils
{

class SubsetBlockReader : public BlockReader
{
public:
    /// The window [begin, end) of inner, counted in inner blocks, in blocks of blockSize
    /// bytes. inner is not owned; the creator keeps it alive. The block count is the window's
    /// bytes divided by blockSize, rounded down (0 when end is not above begin).
    SubsetBlockReader(BlockReader* inner, uint32_t blockSize, uint64_t begin, uint64_t end);

    uint64_t getBlockCount() const override { return FBlockCount; }
    uint32_t getBlockSize() const override { return FBlockSize; }
    uint32_t getOptimalBlockCount() const override { return FOptimalBlockCount; }

    /// resOutOfBounds for a range outside this subset (never the neighbour's bytes). Aligned
    /// whole inner blocks go to the inner reader in one call straight into the buffer; a piece
    /// that starts or ends inside an inner block is read through a one-block scratch buffer.
    /// The first inner failure is returned at once.
    [[nodiscard]] ErrorCodes::EResult readBlocks(uint64_t first, uint32_t count,
                                                 void* buffer) override;

private:
    BlockReader* FInner;
    uint64_t FBlockCount;
    uint32_t FBlockSize;
    uint32_t FOptimalBlockCount;
    uint64_t FBegin;
    uint64_t FEnd;
    std::vector<uint8_t> FScratch;  ///< one inner block; reused so reads do not allocate
};

}  // namespace Utils
