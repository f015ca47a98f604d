#pragma once
// One gap of foreign bytes inside a section of a reassembled file: its length is known, its
// start is a range of possible source positions [begin, end] (both inclusive) until something
// decides it. A gap whose two bounds are equal is defined, and that value is its offset.
//
// Positions and lengths are unsigned 64-bit; all ones (Unknown) means not known.

#include <cstdint>

namespace Log
{
class ObjectDescriber;
}

namespace ContentRecognition
{

class FileLayoutSectionGap
{
public:
    static constexpr uint64_t Unknown = ~uint64_t(0);

    FileLayoutSectionGap() = default;
    FileLayoutSectionGap(uint64_t length, uint64_t begin, uint64_t end)
        : FLength(length), FOffsetPossibilityBegin(begin), FOffsetPossibilityEnd(end)
    {
    }

    uint64_t length() const { return FLength; }
    uint64_t offsetPossibilityBegin() const { return FOffsetPossibilityBegin; }
    uint64_t offsetPossibilityEnd() const { return FOffsetPossibilityEnd; }
    /// The offset of a defined gap (its lowest possible start otherwise).
    uint64_t offset() const { return FOffsetPossibilityBegin; }

    /// Both bounds become the offset: the gap is defined.
    void setOffset(uint64_t offset) { FOffsetPossibilityBegin = FOffsetPossibilityEnd = offset; }
    void setBounds(uint64_t begin, uint64_t end)
    {
        FOffsetPossibilityBegin = begin;
        FOffsetPossibilityEnd = end;
    }

    bool isDefined() const { return FOffsetPossibilityBegin == FOffsetPossibilityEnd; }
    /// A length, both bounds known, begin not above end.
    bool isValid() const
    {
        return FLength != 0 && FOffsetPossibilityBegin != Unknown &&
               FOffsetPossibilityEnd != Unknown && FOffsetPossibilityBegin <= FOffsetPossibilityEnd;
    }
    /// The number of aligned places the gap may start at: (alignment + end - begin) / alignment,
    /// all ones when that sum passes 2^64 - 1. A defined gap, one with an unknown bound (or
    /// reversed bounds) counts 1.
    uint64_t possibilityCount(uint64_t alignment) const;

    /// Length, then Offset when defined, else both bounds ("Invalid" when unknown).
    void describe(Log::ObjectDescriber& describer) const;

private:
    uint64_t FLength = 0;
    uint64_t FOffsetPossibilityBegin = Unknown;
    uint64_t FOffsetPossibilityEnd = Unknown;
};

}  // namespace ContentRecognition
