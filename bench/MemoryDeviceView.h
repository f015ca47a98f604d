#pragma once
// A device view over bytes in memory for the benchmarks, served in 1 MiB segments the way the
// block cache's view serves them, and the random bytes the benchmarks fill their devices with.

#include "Utils/DataView.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace KxBench
{

class MemoryDeviceView : public Utils::DataView
{
public:
    static constexpr uint32_t Chunk = 1 << 20;

    /// Which spans are served: those within one segment always; with spAcrossOneBoundary also
    /// those up to one segment long across one boundary (the cache joins two chunks for them).
    enum ESpans
    {
        spWithinSegment,
        spAcrossOneBoundary,
    };

    MemoryDeviceView(const std::vector<uint8_t>& bytes, ESpans spans)
        : FBytes(bytes), FJoinsBoundaries(spans == spAcrossOneBoundary)
    {
    }

    uint64_t absolutePosition(uint64_t offset) const override { return offset; }
    uint32_t blockSize() const override { return 512; }
    uint64_t blockCount() const override { return FBytes.size() / 512; }
    uint32_t segmentLength() const override { return Chunk; }
    uint64_t segmentStart(uint64_t offset) const override { return offset / Chunk * Chunk; }
    const uint8_t* getData(uint64_t offset, uint32_t length) override
    {
        if (length == 0 || offset >= FBytes.size() || length > FBytes.size() - offset)
            return nullptr;
        const bool crosses = offset / Chunk != (offset + length - 1) / Chunk;
        if (crosses && !(FJoinsBoundaries && length <= Chunk))
            return nullptr;
        return FBytes.data() + offset;
    }

private:
    const std::vector<uint8_t>& FBytes;
    bool FJoinsBoundaries;
};

/// Fills the whole 8-byte words of [p, p + n) with a fixed random sequence of seed.
inline void fillRandom(uint8_t* p, size_t n, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    for (size_t i = 0; i + 8 <= n; i += 8) {
        const uint64_t v = rng();
        std::memcpy(p + i, &v, 8);
    }
}

}  // namespace KxBench
