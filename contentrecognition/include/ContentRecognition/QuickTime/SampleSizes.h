#pragma once
// The sample sizes of a track: one size per sample, or one constant size for all of them. A
// constant-size table keeps its sample count, so the collection knows where the track ends.

#include <cstdint>
#include <vector>

namespace Log
{
class ObjectDescriber;
}

namespace ContentRecognition::QuickTime
{

class SampleSizes
{
public:
    /// Every sample has this size; count samples.
    void setFixedSize(uint32_t size, uint32_t count = 0)
    {
        FFixedSize = size;
        FFixedCount = count;
        FDynamicSize.clear();
    }
    void setSizes(std::vector<uint32_t> sizes)
    {
        FDynamicSize = std::move(sizes);
        FFixedSize = 0;
        FFixedCount = 0;
    }
    void clear() { setSizes({}); }

    bool isFixed() const { return FDynamicSize.empty(); }
    /// The number of samples the table describes.
    uint64_t count() const { return isFixed() ? FFixedCount : FDynamicSize.size(); }
    /// The size of sample i; std::out_of_range past a per-sample table.
    uint32_t sizeOf(uint64_t i) const { return isFixed() ? FFixedSize : FDynamicSize.at(i); }

    /// FFixedSize when constant, else FDynamicSize.
    void describe(Log::ObjectDescriber& describer) const;

    std::vector<uint32_t> FDynamicSize;
    uint32_t FFixedSize = 0;
    uint32_t FFixedCount = 0;
};

}  // namespace ContentRecognition::QuickTime
