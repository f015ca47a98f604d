#pragma once
// The layout of a reassembled file: its sections in file order, with the lowest source begin,
// the highest source end and the total logical length of them. A layout whose sections are
// all contiguous or have all their gaps defined is complete and yields one list of source
// extents; an incomplete one yields one list per placement of its open gaps.
//
// Extents are handed out as source positions plus a caller's base (the analyzer's start), so
// callers receive absolute positions of the scanned view; a sum past 2^64 - 1 stays all ones.

#include "ContentRecognition/FileLayoutSection.h"

#include <cstdint>
#include <vector>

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

class FileLayout
{
public:
    static constexpr uint64_t Unknown = ~uint64_t(0);
    /// A permutation count at or above this is too many to enumerate.
    static constexpr uint64_t TooManyPermutations = 0xFFFFFF;

    const std::vector<FileLayoutSection>& sections() const { return FSections; }
    std::vector<FileLayoutSection>& sections() { return FSections; }
    uint64_t sourceBegin() const { return FSourceBegin; }
    uint64_t sourceEnd() const { return FSourceEnd; }
    uint64_t logicalLength() const { return FLogicalLength; }

    /// Appends a copy; the bounds widen to it (an unknown end wins, an unknown begin loses) and
    /// the logical length grows by its length.
    void appendSection(const FileLayoutSection& section);
    /// Every section contiguous or with all gaps defined; true for an empty layout.
    bool isComplete() const;
    /// The product of the sections' counts; Unknown when a factor is Unknown, the product
    /// needs more than 32 bits, or it reaches TooManyPermutations.
    uint64_t permutationCount() const;

    /// Offers the extent (source positions) to every section whose span it overlaps; true when
    /// a gap was defined.
    bool fixGapsFromAllocation(const Utils::Extent& extent);
    /// The file's extents; empty unless the layout is complete.
    void extents(uint64_t base, Utils::ExtentSet& extents) const;
    /// The extents that belong to the file wherever its open gaps lie; empty when complete.
    void certainExtents(uint64_t base, Utils::ExtentSet& extents) const;
    /// The extents of one placement of the open gaps, index taken mixed-radix over the
    /// sections' permutation counts, the first section least significant.
    void extentsForPermutation(uint64_t base, Utils::ExtentSet& extents, uint64_t index) const;
    /// Every open gap of every section takes its lowest possible start.
    void defineGapsAtFirstPossibility();

    /// SourceBegin, SourceEnd ("Invalid" when unknown), LogicalLength, Sections (all shown).
    void describe(Log::ObjectDescriber& describer) const;

private:
    std::vector<FileLayoutSection> FSections;
    uint64_t FSourceBegin = Unknown;
    uint64_t FSourceEnd = Unknown;
    uint64_t FLogicalLength = 0;
};

}  // namespace ContentRecognition
