#pragma once
// A device view of a few head bytes followed by a long run of zeros (wiped space) that takes no
// memory for the zeros, and remembers the furthest byte anyone asked for: tests use it to show
// that a lone file head does not make a recognizer read the whole device behind it.

#include "Utils/DataView.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace KxCarveTest
{

class ZeroTailView : public Utils::DataView
{
public:
    static constexpr uint32_t kSegment = 65536;

    ZeroTailView(std::vector<uint8_t> head, uint64_t size, uint32_t blockSize = 512)
        : FHead(std::move(head)), FSize(size), FBlockSize(blockSize), FBuffer(kSegment, 0)
    {
    }

    uint64_t absolutePosition(uint64_t offset) const override { return offset; }
    uint32_t blockSize() const override { return FBlockSize; }
    uint64_t blockCount() const override { return (FSize + FBlockSize - 1) / FBlockSize; }
    uint32_t segmentLength() const override { return kSegment; }
    uint64_t segmentStart(uint64_t offset) const override { return offset / kSegment * kSegment; }
    const uint8_t* getData(uint64_t offset, uint32_t length) override
    {
        if (length == 0 || length > kSegment || offset >= FSize || length > FSize - offset)
            return nullptr;
        if (offset / kSegment != (offset + length - 1) / kSegment)
            return nullptr;
        FFurthest = std::max(FFurthest, offset + length);
        std::fill(FBuffer.begin(), FBuffer.begin() + length, 0);
        if (offset < FHead.size())
            std::memcpy(FBuffer.data(), FHead.data() + offset,
                        std::min<uint64_t>(length, FHead.size() - offset));
        return FBuffer.data();
    }

    /// The end of the furthest byte range handed out.
    uint64_t furthestRead() const { return FFurthest; }

private:
    std::vector<uint8_t> FHead;
    uint64_t FSize;
    uint32_t FBlockSize;
    std::vector<uint8_t> FBuffer;
    uint64_t FFurthest = 0;
};

}  // namespace KxCarveTest
