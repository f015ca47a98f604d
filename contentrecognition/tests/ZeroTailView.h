#pragma once
// A device view of a few head bytes followed by a long run of zeros (wiped space), with a few
// more byte strings placed in it, that takes no memory for the zeros and remembers the furthest
// byte anyone asked for: tests use it to show that a lone file head does not make a recognizer
// read the whole device behind it, and to place a marker tens of MiB away cheaply.

#include "Utils/DataView.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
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
        overlay(offset, length, 0, FHead);
        // Placed strings start less than a segment before the request (they are short).
        for (auto it = FPlaced.lower_bound(offset >= kSegment ? offset - kSegment : 0);
             it != FPlaced.end() && it->first < offset + length; ++it)
            overlay(offset, length, it->first, it->second);
        return FBuffer.data();
    }

    /// Puts bytes (shorter than a segment) at offset, over the zeros.
    void place(uint64_t offset, std::vector<uint8_t> bytes) { FPlaced[offset] = std::move(bytes); }

    /// The end of the furthest byte range handed out.
    uint64_t furthestRead() const { return FFurthest; }

private:
    /// Copies the part of bytes (lying at at) that falls into [offset, offset + length).
    void overlay(uint64_t offset, uint32_t length, uint64_t at, const std::vector<uint8_t>& bytes)
    {
        const uint64_t begin = std::max(offset, at);
        const uint64_t end = std::min<uint64_t>(offset + length, at + bytes.size());
        if (begin < end)
            std::memcpy(FBuffer.data() + (begin - offset), bytes.data() + (begin - at), end - begin);
    }

    std::vector<uint8_t> FHead;
    std::map<uint64_t, std::vector<uint8_t>> FPlaced;
    uint64_t FSize;
    uint32_t FBlockSize;
    std::vector<uint8_t> FBuffer;
    uint64_t FFurthest = 0;
};

}  // namespace KxCarveTest
