#pragma once
// A device view over bytes in memory for the carver's tests. Like the block cache's view it
// serves only spans inside one segment (so segment boundaries are exercised), reads as zeros
// past the data up to the last segment's end, can be told to fail reads of a range, and counts
// the bytes it hands out.

#include "Utils/DataView.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace KxCarveTest
{

/// The block size of the tests' devices.
inline constexpr uint32_t kBlock = 512;

class TestView : public Utils::DataView
{
public:
    TestView(std::vector<uint8_t> bytes, uint32_t blockSize = 512, uint32_t segment = 65536)
        : FBlockSize(blockSize), FSegment(segment)
    {
        FBlockCount = (bytes.size() + blockSize - 1) / blockSize;
        FBytes = std::move(bytes);
        FBytes.resize((FBlockCount * blockSize + segment - 1) / segment * segment, 0);
    }

    uint64_t absolutePosition(uint64_t offset) const override { return offset; }
    uint32_t blockSize() const override { return FBlockSize; }
    uint64_t blockCount() const override { return FBlockCount; }
    uint32_t segmentLength() const override { return FSegment; }
    uint64_t segmentStart(uint64_t offset) const override { return offset / FSegment * FSegment; }
    const uint8_t* getData(uint64_t offset, uint32_t length) override
    {
        if (length == 0 || offset >= FBytes.size() || length > FBytes.size() - offset)
            return nullptr;
        if (offset / FSegment != (offset + length - 1) / FSegment)
            return nullptr;
        if (offset < FFailEnd && FFailBegin < offset + length)
            return nullptr;
        FBytesRead += length;
        return FBytes.data() + offset;
    }

    void failRange(uint64_t begin, uint64_t end) { FFailBegin = begin, FFailEnd = end; }

    std::vector<uint8_t> FBytes;
    uint64_t FBytesRead = 0;

private:
    uint32_t FBlockSize;
    uint32_t FSegment;
    uint64_t FBlockCount;
    uint64_t FFailBegin = 0;
    uint64_t FFailEnd = 0;
};

}  // namespace KxCarveTest
