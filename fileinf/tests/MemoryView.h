#pragma once
// A Utils::DataView over bytes held in memory, for the framework tests: block size of choice,
// reads past the end answer null, and a range can be made unreadable to imitate a bad sector.
// Give it whole blocks where a test searches: the view's size is rounded up to them.

#include "Utils/DataView.h"

#include <cstdint>
#include <vector>

namespace KxTest
{

class MemoryView : public Utils::DataView
{
public:
    explicit MemoryView(std::vector<uint8_t> bytes, uint32_t blockSize = 512)
        : FBytes(std::move(bytes)), FBlockSize(blockSize)
    {
    }

    uint64_t absolutePosition(uint64_t offset) const override { return FBase + offset; }
    uint32_t blockSize() const override { return FBlockSize; }
    uint64_t blockCount() const override { return (FBytes.size() + FBlockSize - 1) / FBlockSize; }
    uint32_t segmentLength() const override { return 4096; }
    uint64_t segmentStart(uint64_t offset) const override { return offset - offset % 4096; }

    const uint8_t* getData(uint64_t offset, uint32_t length) override
    {
        ++FRequests;
        if (offset > FBytes.size() || length > FBytes.size() - offset)
            return nullptr;
        if (offset < FBadEnd && offset + length > FBadBegin)
            return nullptr;
        return FBytes.data() + offset;
    }

    /// Reads touching [begin, end) fail.
    void makeUnreadable(uint64_t begin, uint64_t end) { FBadBegin = begin, FBadEnd = end; }

    std::vector<uint8_t> FBytes;
    uint32_t FBlockSize;
    uint64_t FBase = 0;  ///< absolute position of offset 0
    uint64_t FBadBegin = 0;
    uint64_t FBadEnd = 0;
    int FRequests = 0;
};

}  // namespace KxTest
