#pragma once
// One section of a reassembled file: a stretch [FSourceBegin, FSourceEnd) of the source that
// holds FLogicalLength consecutive bytes of the file (starting at file offset FParentBegin),
// interrupted by gaps of foreign bytes whose lengths are known and whose positions may still
// be open. The gaps are kept in ascending order of their lowest possible start.
//
// Positions are source positions (offsets in the analyzer's view, 0 = the candidate's first
// byte); all ones (Unknown) means not known. Arithmetic never wraps: sums, ends, roundings and
// counts that would pass 2^64 - 1 become Unknown, and walks never hand out bytes outside the
// section.

#include "ContentRecognition/FileLayoutSectionGap.h"

#include <cstdint>
#include <deque>

namespace Log
{
class ObjectDescriber;
}

namespace Utils
{
class Extent;
class ExtentSet;
}

namespace ContentRecognition
{

class FileLayoutSection
{
public:
    static constexpr uint64_t Unknown = ~uint64_t(0);
    /// The highest section end: all ones is reserved for Unknown.
    static constexpr uint64_t MaximumEnd = ~uint64_t(0) - 1;

    /// An empty section: all four values unknown, no gaps. Every section starts with the
    /// current allocation block size as its gap alignment.
    FileLayoutSection();

    /// [begin, begin + length), parent unknown; empty unless both are known, the length is not
    /// 0 and the end stays at or below MaximumEnd.
    static FileLayoutSection fromLength(uint64_t sourceBegin, uint64_t length);
    /// [begin, begin + length) at file offset parentBegin; the same checks.
    static FileLayoutSection fromLength(uint64_t sourceBegin, uint64_t parentBegin, uint64_t length);
    /// A section whose end and length are not known yet.
    static FileLayoutSection openEnded(uint64_t sourceBegin, uint64_t parentBegin);
    /// A section whose length is known but whose end is still open.
    static FileLayoutSection openEnded(uint64_t sourceBegin, uint64_t parentBegin, uint64_t length);
    /// A section that must contain gaps: all known, begin below end, length not 0 and below
    /// end - begin.
    static FileLayoutSection withGaps(uint64_t sourceBegin, uint64_t sourceEnd,
                                      uint64_t parentBegin, uint64_t length);

    /// A copy of the section's bounds, lengths and alignment without its gaps.
    FileLayoutSection withoutGaps() const
    {
        FileLayoutSection copy(*this);
        copy.FGaps.clear();
        return copy;
    }

    uint64_t sourceBegin() const { return FSourceBegin; }
    uint64_t sourceEnd() const { return FSourceEnd; }
    uint64_t parentBegin() const { return FParentBegin; }
    uint64_t logicalLength() const { return FLogicalLength; }
    uint32_t gapAlignment() const { return FGapAlignment; }
    const std::deque<FileLayoutSectionGap>& gaps() const { return FGaps; }

    /// FParentBegin + FLogicalLength; Unknown when the parent offset is unknown.
    uint64_t parentEnd() const;
    /// The sum of the gaps' lengths (open ones included).
    uint64_t definedGapSum() const;
    /// FSourceEnd - FLogicalLength - FSourceBegin when begin, end and parent are known and the
    /// span holds the length; Unknown otherwise.
    uint64_t totalGapLength() const;
    /// totalGapLength - definedGapSum (0 when the gaps already exceed it); without a total,
    /// the complement of definedGapSum.
    uint64_t undefinedGapSum() const;
    /// Both bounds known and the span holds exactly the logical length: no foreign bytes.
    bool isContiguous() const;
    /// Every gap defined (true without gaps).
    bool allGapsDefined() const;
    /// The product of the gaps' possibility counts; Unknown when a factor is Unknown or the
    /// product passes 2^32.
    uint64_t permutationCount() const;

    /// Inserts the gap at its ordered place. Ignored: length 0, an unknown bound, begin above
    /// end, or a gap that could overlap its neighbours (an earlier gap at its lowest place
    /// reaches the new gap's lowest start; the new gap at its highest place reaches the next
    /// gap's lowest start).
    void addGap(const FileLayoutSectionGap& gap);
    /// Places the stretch at a file offset (Unknown leaves it unplaced).
    void setParentBegin(uint64_t parentBegin) { FParentBegin = parentBegin; }
    /// Sets the end and recomputes the length (end - begin - definedGapSum). Ignored when the
    /// end is unknown or below begin + definedGapSum.
    void setSourceEnd(uint64_t end);
    /// The largest power of two, not above the candidate, under which every gap can still be
    /// placed and every gap length is a multiple.
    uint32_t fitGapAlignment(uint32_t candidate) const;
    /// The same for one gap: the largest power of two, not above the candidate, that divides
    /// its length and has a multiple in its range.
    static uint32_t fitAlignment(const FileLayoutSectionGap& gap, uint32_t candidate);
    /// Rounds every gap's lowest start up and its highest start down to the alignment, a
    /// power of two (any other value is ignored).
    void setGapAlignment(uint32_t alignment);

    /// Another file owns the source extent: a gap it must be part of gets defined. True when a
    /// gap was defined.
    bool fixGapsFromAllocation(const Utils::Extent& extent);
    /// Every open gap takes its lowest possible start.
    void defineGapsAtFirstPossibility();

    /// The data extents with every gap at its lowest possible start, plus base, appended in
    /// ascending order.
    void appendDataExtents(uint64_t base, Utils::ExtentSet& extents) const;
    /// Only the bytes that belong to the file wherever the open gaps lie.
    void appendCertainExtents(uint64_t base, Utils::ExtentSet& extents) const;
    /// The data extents of one placement of the open gaps: index is a mixed-radix number over
    /// the open gaps' possibility counts, the first open gap least significant.
    void appendPermutationExtents(uint64_t base, Utils::ExtentSet& extents, uint64_t index) const;

    /// ParentBegin, ParentEnd, LogicalLength, SourceBegin, SourceEnd, Permutations,
    /// GapAlignment, DefinedGapSum, the two undefined sums, Gaps.
    void describe(Log::ObjectDescriber& describer) const;

private:
    enum class EWalk
    {
        Data,
        Certain,
        Permutation
    };
    void walk(EWalk kind, uint64_t base, Utils::ExtentSet& extents, uint64_t index) const;

    std::deque<FileLayoutSectionGap> FGaps;
    uint32_t FGapAlignment;
    uint64_t FSourceBegin = Unknown;
    uint64_t FSourceEnd = Unknown;
    uint64_t FParentBegin = Unknown;
    uint64_t FLogicalLength = Unknown;
};

}  // namespace ContentRecognition
