#pragma once
// A block reader over bytes in memory for the reader tests. It records every request and can
// fail chosen blocks or leave the buffer untouched (for requests too large to back).

#include "Utils/BlockReader.h"

#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace KxViewTest
{

class MemoryBlockReader : public Utils::BlockReader
{
public:
    MemoryBlockReader(std::vector<uint8_t> bytes, uint32_t blockSize, uint32_t optimal = 64)
        : FBlockCount(bytes.size() / blockSize), FBlockSize(blockSize), FBytes(std::move(bytes)),
          FOptimal(optimal)
    {
    }

    uint64_t getBlockCount() const override { return FBlockCount; }
    uint32_t getBlockSize() const override { return FBlockSize; }
    uint32_t getOptimalBlockCount() const override { return FOptimal; }

    ErrorCodes::EResult readBlocks(uint64_t first, uint32_t count, void* buffer) override
    {
        FCalls.emplace_back(first, count);
        if (first > FBlockCount || count > FBlockCount - first)
            return ErrorCodes::resOutOfBounds;
        for (uint64_t b = first; b < first + count; ++b)
            if (FFailing.count(b))
                return ErrorCodes::resIOError;
        if (!FDry)
            std::memcpy(buffer, FBytes.data() + first * FBlockSize, size_t(count) * FBlockSize);
        return ErrorCodes::resOK;
    }

    std::vector<std::pair<uint64_t, uint32_t>> FCalls;
    std::set<uint64_t> FFailing;
    bool FDry = false;           ///< record requests without copying
    uint64_t FBlockCount;        ///< may be raised above the bytes held, together with FDry
    uint32_t FBlockSize;         ///< may be lowered to model a reader whose geometry changed

private:
    std::vector<uint8_t> FBytes;
    uint32_t FOptimal;
};

}  // namespace KxViewTest
