#pragma once
// A data view over bytes in memory for the view and search tests. Like the device cache view,
// it serves only spans that lie inside one segment, so tests see every segment boundary; it
// can also be told to fail reads of chosen ranges and counts its getData calls.

#include "Utils/DataView.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace KxViewTest
{

class MemoryDataView : public Utils::DataView
{
public:
    MemoryDataView(std::vector<uint8_t> bytes, uint32_t blockSize, uint32_t segmentLength)
        : FBytes(std::move(bytes)), FBlockSize(blockSize), FSegmentLength(segmentLength)
    {
        // Like the cache, the last segment reads as zeros past the data.
        const uint64_t blocks = (FBytes.size() + blockSize - 1) / blockSize;
        FBlockCount = blocks;
        const uint64_t segments =
            segmentLength ? (blocks * blockSize + segmentLength - 1) / segmentLength : 0;
        FPadded = FBytes;
        FPadded.resize(segments * segmentLength, 0);
    }

    uint64_t absolutePosition(uint64_t offset) const override { return offset; }
    uint32_t blockSize() const override { return FBlockSize; }
    uint64_t blockCount() const override { return FBlockCount; }
    uint32_t segmentLength() const override { return FSegmentLength; }
    uint64_t segmentStart(uint64_t offset) const override
    {
        return FSegmentLength ? offset / FSegmentLength * FSegmentLength : offset;
    }
    const uint8_t* getData(uint64_t offset, uint32_t length) override
    {
        ++FCalls;
        if (length == 0 || offset >= FPadded.size() || length > FPadded.size() - offset)
            return nullptr;
        if (offset / FSegmentLength != (offset + length - 1) / FSegmentLength &&
            (!FJoinsSegments || length > FSegmentLength))
            return nullptr;
        for (const auto& [begin, end] : FFailing)
            if (offset < end && begin < offset + length)
                return nullptr;
        return FPadded.data() + offset;
    }

    /// Like the cache view's join buffer: also serve spans up to one segment long that cross
    /// one segment boundary.
    bool FJoinsSegments = false;

    void failRange(uint64_t begin, uint64_t end) { FFailing.emplace_back(begin, end); }
    void clearFailures() { FFailing.clear(); }
    const uint8_t* bytes() const { return FPadded.data(); }
    uint64_t calls() const { return FCalls; }

private:
    std::vector<uint8_t> FBytes;
    std::vector<uint8_t> FPadded;
    uint32_t FBlockSize;
    uint32_t FSegmentLength;
    uint64_t FBlockCount;
    std::vector<std::pair<uint64_t, uint64_t>> FFailing;
    uint64_t FCalls = 0;
};

/// Bytes 0, 1, 2, ... 255, 0, 1, ... so that every offset's content is known.
inline std::vector<uint8_t> countingBytes(size_t count)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(i);
    return bytes;
}

/// The naive answer: first p in [begin, end - length] with the pattern at p, else all ones.
inline uint64_t naiveSearch(const std::vector<uint8_t>& data, const std::vector<uint8_t>& pattern,
                            uint64_t begin, uint64_t end)
{
    end = std::min<uint64_t>(end, data.size());
    if (begin > end || pattern.size() > end - begin)
        return ~uint64_t(0);
    for (uint64_t p = begin; p + pattern.size() <= end; ++p)
        if (std::equal(pattern.begin(), pattern.end(), data.begin() + p))
            return p;
    return ~uint64_t(0);
}

}  // namespace KxViewTest
