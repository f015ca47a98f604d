#pragma once
// Where the allocation units of a file system lie on the scanned device. Files of a file system
// start on its cluster grid, so a reassembly handler accepts a file start only there, and the
// gaps of a file it rebuilds are whole units of that grid.

#include <cstdint>

namespace Log
{
class ObjectDescriber;
}

namespace ContentRecognition
{

struct AllocationGeometry
{
    /// Device byte range [FBegin, FEnd) the entry covers.
    uint64_t FBegin = 0;
    uint64_t FEnd = 0;
    /// Bytes per allocation unit: a power of two from 512 B to 32 MiB.
    uint32_t FUnit = DefaultUnit;
    /// A device byte offset on the grid (a unit starts there); the grid may extend below it.
    uint64_t FOrigin = 0;

    /// The grid where no entry covers an offset.
    static constexpr uint32_t DefaultUnit = 4096;
    static constexpr uint32_t MinimumUnit = 512;
    static constexpr uint32_t MaximumUnit = uint32_t(32) << 20;

    /// A non-empty range and a power-of-two unit within the bounds.
    bool isValid() const
    {
        return FBegin < FEnd && FUnit >= MinimumUnit && FUnit <= MaximumUnit &&
               (FUnit & (FUnit - 1)) == 0;
    }
    bool covers(uint64_t offset) const { return offset >= FBegin && offset < FEnd; }
    /// Whether a unit starts at the offset. The unit is a power of two, so the wrapped
    /// difference has the right remainder also below the origin.
    bool isUnitStart(uint64_t offset) const { return ((offset - FOrigin) & (FUnit - 1)) == 0; }

    /// Begin, End, Unit and Origin, in hexadecimal.
    void describe(Log::ObjectDescriber& describer) const;

    friend bool operator==(const AllocationGeometry&, const AllocationGeometry&) = default;
};

}  // namespace ContentRecognition
