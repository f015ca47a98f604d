/*
 * Models one run of a file as a source range, its place in the file and an ordered list of gaps,
 * the source ranges inside the run that hold other data. A section comes from one of the factory
 * functions, which return a default section when the input is bad. A gap may start out with a
 * range of possible offsets. The alignment methods narrow that range to a grid, and the fixing
 * methods settle on one offset. The walk then turns the section into extents of file data. The
 * sentinel Unknown runs through the arithmetic, so sums saturate instead of wrapping.
 */
#include "ContentRecognition/FileLayoutSection.h"

#include "ContentRecognition/AllocationBlockSize.h"
#include "DescribeKnown.h"
#include "Log/ObjectDescriber.h"
#include "Utils/Extent.h"
#include "Utils/ExtentSet.h"
#include "Utils/Saturate.h"

#include <algorithm>
#include <bit>

namespace ContentRecognition
{

namespace
{
// A sum that overflows stops at the largest 64-bit value, which is also Unknown, so overflow and
// an Unknown operand give the same result.
uint64_t addSat(uint64_t a, uint64_t b) { return Utils::saturatingAdd(a, b); }

/// The smallest multiple of the power of two not below the value; Unknown past 2^64 - 1.
uint64_t roundUp(uint64_t value, uint64_t alignment)
{
    // For alignment 4096, 5000 is raised to 9095 and masked to 8192, while 4096 is raised to 8191
    // and stays 4096.
    const uint64_t raised = addSat(value, alignment - 1);
    // The test has to come before the mask, which would clear the low bits of Unknown and leave an
    // ordinary large number.
    return raised == FileLayoutSection::Unknown ? raised : raised & ~(alignment - 1);
}

// The mask works for powers of two only. Unknown would lose its low bits here, so setGapAlignment
// tests for it first.
uint64_t roundDown(uint64_t value, uint64_t alignment) { return value & ~(alignment - 1); }

// Zero needs its own test, because 0 & (0 - 1) is 0 as well.
bool isPowerOfTwo(uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

/// The end of a span of length from begin, or Unknown when it would pass MaximumEnd.
uint64_t endOf(uint64_t begin, uint64_t length)
{
    const uint64_t end = addSat(begin, length);
    return end > FileLayoutSection::MaximumEnd ? FileLayoutSection::Unknown : end;
}
}  // namespace

FileLayoutSection::FileLayoutSection() : FGapAlignment(allocationBlockSize()) {}

// Bad input, a zero length or an end past MaximumEnd gives the default section, whose FSourceBegin
// is Unknown; the overload with a parent offset relies on that to notice the refusal.
FileLayoutSection FileLayoutSection::fromLength(uint64_t sourceBegin, uint64_t length)
{
    FileLayoutSection section;
    if (sourceBegin == Unknown || length == Unknown || length == 0 ||
        endOf(sourceBegin, length) == Unknown)
        return section;
    section.FSourceBegin = sourceBegin;
    section.FSourceEnd = sourceBegin + length;
    section.FLogicalLength = length;
    return section;
}

FileLayoutSection FileLayoutSection::fromLength(uint64_t sourceBegin, uint64_t parentBegin,
                                                uint64_t length)
{
    if (parentBegin == Unknown)
        return FileLayoutSection();
    FileLayoutSection section = fromLength(sourceBegin, length);
    if (section.FSourceBegin != Unknown)
        section.FParentBegin = parentBegin;
    return section;
}

// Leaves source end and logical length open. Add the gaps next and call setSourceEnd last, since
// that call works out the logical length from both.
FileLayoutSection FileLayoutSection::openEnded(uint64_t sourceBegin, uint64_t parentBegin)
{
    FileLayoutSection section;
    if (sourceBegin == Unknown || parentBegin == Unknown)
        return section;
    section.FSourceBegin = sourceBegin;
    section.FParentBegin = parentBegin;
    return section;
}

// Here the logical length is known but the source end is not. A later setSourceEnd replaces this
// length with the one it computes.
FileLayoutSection FileLayoutSection::openEnded(uint64_t sourceBegin, uint64_t parentBegin,
                                               uint64_t length)
{
    FileLayoutSection section;
    if (sourceBegin == Unknown || parentBegin == Unknown || length == Unknown || length == 0)
        return section;
    section.FSourceBegin = sourceBegin;
    section.FParentBegin = parentBegin;
    section.FLogicalLength = length;
    return section;
}

// The length must be smaller than the source span, so that at least one byte is left for gaps: a
// span of 12288 with length 8192 leaves 4096. The order of begin and end is tested before the
// subtraction, which could otherwise wrap.
FileLayoutSection FileLayoutSection::withGaps(uint64_t sourceBegin, uint64_t sourceEnd,
                                              uint64_t parentBegin, uint64_t length)
{
    FileLayoutSection section;
    if (sourceBegin == Unknown || sourceEnd == Unknown || parentBegin == Unknown ||
        length == Unknown || sourceBegin >= sourceEnd || length == 0 ||
        length >= sourceEnd - sourceBegin)
        return section;
    section.FSourceBegin = sourceBegin;
    section.FSourceEnd = sourceEnd;
    section.FParentBegin = parentBegin;
    section.FLogicalLength = length;
    return section;
}

uint64_t FileLayoutSection::parentEnd() const
{
    return FParentBegin == Unknown ? Unknown : addSat(FParentBegin, FLogicalLength);
}

// Counts the length of each listed gap, whether or not its offset is settled.
uint64_t FileLayoutSection::definedGapSum() const
{
    uint64_t sum = 0;
    for (const FileLayoutSectionGap& gap : FGaps)
        sum = addSat(sum, gap.length());
    return sum;
}

uint64_t FileLayoutSection::totalGapLength() const
{
    // A span shorter than the logical length is refused here, as the subtraction below would wrap.
    if (FSourceBegin == Unknown || FSourceEnd == Unknown || FParentBegin == Unknown ||
        FLogicalLength == Unknown || FSourceEnd < FSourceBegin ||
        FSourceEnd - FSourceBegin < FLogicalLength)
        return Unknown;
    return FSourceEnd - FSourceBegin - FLogicalLength;
}

// The gap bytes the list does not yet account for: with a total of 12288 and 4096 listed, 8192
// remain. A list that exceeds the total gives 0.
uint64_t FileLayoutSection::undefinedGapSum() const
{
    const uint64_t defined = definedGapSum();
    const uint64_t total = totalGapLength();
    if (total == Unknown)
        return ~defined;
    return total > defined ? total - defined : 0;
}

bool FileLayoutSection::isContiguous() const
{
    return FSourceBegin != Unknown && FSourceEnd != Unknown && FSourceBegin <= FSourceEnd &&
           FSourceEnd - FSourceBegin == FLogicalLength;
}

// True for a section without gaps.
bool FileLayoutSection::allGapsDefined() const
{
    return std::all_of(FGaps.begin(), FGaps.end(),
                       [](const FileLayoutSectionGap& gap) { return gap.isDefined(); });
}

// Multiplies the number of places each gap may take: gaps with 5 and 3 places give 15, and no gaps
// give 1. A product above 2^32 is reported as Unknown; exactly 2^32 still passes.
uint64_t FileLayoutSection::permutationCount() const
{
    constexpr uint64_t limit = uint64_t(1) << 32;
    uint64_t product = 1;
    for (const FileLayoutSectionGap& gap : FGaps) {
        const uint64_t factor = gap.possibilityCount(FGapAlignment);
        if (factor == Unknown || __builtin_mul_overflow(product, factor, &product) ||
            product > limit)
            return Unknown;
    }
    return product;
}

// Keeps the list sorted by lowest possible offset. A gap that overlaps or merely touches a
// neighbour is dropped without notice, so a caller that must know compares the gap count
// afterwards, as JpegAssembler::scanSection does.
void FileLayoutSection::addGap(const FileLayoutSectionGap& gap)
{
    if (!gap.isValid())
        return;
    const uint64_t begin = gap.offsetPossibilityBegin();
    auto it = FGaps.begin();
    for (; it != FGaps.end() && it->offsetPossibilityBegin() < begin; ++it) {
        // The earlier gap, even at its lowest place, reaches the new gap's lowest start.
        if (addSat(it->offsetPossibilityBegin(), it->length()) >= begin)
            return;
    }
    // Towards the next gap the new one is taken at its highest place: a gap of 4096 that may start
    // anywhere from 4096 to 8192 can reach 12288, so one already listed at 12288 blocks it.
    if (it != FGaps.end() &&
        it->offsetPossibilityBegin() <= addSat(gap.offsetPossibilityEnd(), gap.length()))
        return;
    FGaps.insert(it, gap);
}

// Closes the section and derives the logical length as span less gaps: begin 0, end 20480 and one
// gap of 4096 give 16384. Gaps added afterwards would not be subtracted. A refused end leaves both
// fields as they were.
void FileLayoutSection::setSourceEnd(uint64_t end)
{
    if (end == Unknown)
        return;
    const uint64_t defined = definedGapSum();
    const uint64_t lowest = addSat(FSourceBegin, defined);
    if (lowest == Unknown || end < lowest)
        return;
    FSourceEnd = end;
    FLogicalLength = end - FSourceBegin - defined;
}

// Lowers the candidate, a power of two, until each gap has a place on the grid. Going gap by gap
// is enough, because an offset on a coarse grid also lies on the finer ones. The result is
// returned, not stored.
uint32_t FileLayoutSection::fitGapAlignment(uint32_t candidate) const
{
    uint32_t a = candidate;
    for (const FileLayoutSectionGap& gap : FGaps)
        a = fitAlignment(gap, a);
    return a;
}

uint32_t FileLayoutSection::fitAlignment(const FileLayoutSectionGap& gap, uint32_t candidate)
{
    uint32_t a = candidate;
    const uint64_t begin = gap.offsetPossibilityBegin();
    const uint64_t end = gap.offsetPossibilityEnd();
    // Halve until a multiple lies in the range: for 5120 to 7168, 4096 rounds up to 8192 and
    // fails, while 2048 gives 6144 and fits.
    while (a > 1 && roundUp(begin, a) > end)
        a >>= 1;
    while (a > 1 && roundDown(end, a) < begin)
        a >>= 1;
    const uint64_t length = gap.length();
    // The length must be a multiple of the alignment too: 12288 has 12 trailing zero bits and
    // allows at most 4096. The cap of 31 keeps the shift within 32 bits, and a zero length forces
    // alignment 1.
    const int zeros = length == 0 ? 0 : std::min(std::countr_zero(length), 31);
    if ((uint64_t(1) << zeros) < a)
        a = uint32_t(1) << zeros;
    return a;
}

// Shrinks each range inward to the grid: 5000 to 13000 becomes 8192 to 12288 at 4096. If no
// multiple lies inside, the bounds cross; a value from fitGapAlignment avoids that. Other than
// powers of two are ignored.
void FileLayoutSection::setGapAlignment(uint32_t alignment)
{
    if (!isPowerOfTwo(alignment))
        return;
    FGapAlignment = alignment;
    for (FileLayoutSectionGap& gap : FGaps) {
        const uint64_t begin = gap.offsetPossibilityBegin();
        const uint64_t end = gap.offsetPossibilityEnd();
        gap.setBounds(begin == Unknown ? Unknown : roundUp(begin, alignment),
                      end == Unknown ? Unknown : roundDown(end, alignment));
    }
}

// Uses an extent known to belong to another file to settle at most one open gap, and returns true
// if it did.
bool FileLayoutSection::fixGapsFromAllocation(const Utils::Extent& extent)
{
    if (extent.isEmpty())
        return false;
    // Another file owns whole units: widen the extent to the grid.
    const uint64_t a = FGapAlignment;
    // On a 4096 grid an extent from 5000 to 9000 widens to 4096 to 12288, a size of 8192.
    const uint64_t xb = roundDown(extent.begin(), a);
    const uint64_t xe = roundUp(extent.end(), a);
    const uint64_t size = xe - xb;
    for (FileLayoutSectionGap& gap : FGaps) {
        const uint64_t begin = gap.offsetPossibilityBegin();
        const uint64_t end = gap.offsetPossibilityEnd();
        const uint64_t length = gap.length();
        if (gap.isDefined()) {
            // The extent lies inside a gap already placed: it says nothing about later gaps.
            if (begin <= xb && xe <= addSat(begin, length))
                return false;
            continue;
        }
        // An extent as long as the gap settles it at any possible offset, a shorter one only at
        // the first or last. For a gap of 8192 that may start from 4096 to 16384, a 4096 extent at
        // 8192 decides nothing, but one at 4096 does.
        if (begin <= xb && xb <= end && size <= length &&
            (size == length || xb == begin || xb == end)) {
            gap.setOffset(xb);
            return true;
        }
    }
    return false;
}

// Settles open gaps at the place the Data walk already assumes for them, which is also permutation
// 0.
void FileLayoutSection::defineGapsAtFirstPossibility()
{
    for (FileLayoutSectionGap& gap : FGaps) {
        if (!gap.isDefined())
            gap.setOffset(gap.offsetPossibilityBegin());
    }
}

// Moves a cursor from source begin to end and appends the stretches between gaps, shifted by base.
// Take a section from 0 to 40960 and a gap of 4096 that may start from 8192 to 16384. Data skips
// 8192 to 12288, Certain skips 8192 to 20480, and Permutation 1 on a 4096 grid skips 12288 to
// 16384. A section without a known begin and end yields nothing.
void FileLayoutSection::walk(EWalk kind, uint64_t base, Utils::ExtentSet& extents,
                             uint64_t index) const
{
    const uint64_t end = FSourceEnd;
    if (FSourceBegin == Unknown || end == Unknown || FSourceBegin >= end)
        return;
    uint64_t cursor = FSourceBegin;
    for (const FileLayoutSectionGap& gap : FGaps) {
        if (cursor >= end)
            return;
        uint64_t position = gap.offsetPossibilityBegin();
        if (kind == EWalk::Permutation && !gap.isDefined()) {
            // The index is a mixed-radix number whose first open gap changes fastest: with counts
            // 3 and 2, index 4 gives choices 1 and 1. possibilityCount returns at least 1, so the
            // division is defined.
            const uint64_t count = gap.possibilityCount(FGapAlignment);
            const uint64_t choice = index % count;
            index /= count;
            position = addSat(position, Utils::saturatingProduct(FGapAlignment, choice));
        }
        // A gap that starts past the section end, or at an Unknown offset, is cut off at the end.
        const uint64_t stop = std::min(position, end);
        if (stop > cursor)
            extents.append(addSat(base, cursor), addSat(base, stop));
        const uint64_t after = kind == EWalk::Certain
                                   ? addSat(gap.offsetPossibilityEnd(), gap.length())
                                   : addSat(position, gap.length());
        // Gaps whose places overlap never move the cursor back over bytes handed out.
        cursor = std::max(cursor, after);
    }
    if (cursor < end)
        extents.append(addSat(base, cursor), addSat(base, end));
}

void FileLayoutSection::appendDataExtents(uint64_t base, Utils::ExtentSet& extents) const
{
    walk(EWalk::Data, base, extents, 0);
}

// Yields the bytes that belong to the file wherever its open gaps turn out to lie.
void FileLayoutSection::appendCertainExtents(uint64_t base, Utils::ExtentSet& extents) const
{
    walk(EWalk::Certain, base, extents, 0);
}

// Indexes from 0 to permutationCount() - 1 give the different placements; larger ones repeat them,
// since walk works with remainders.
void FileLayoutSection::appendPermutationExtents(uint64_t base, Utils::ExtentSet& extents,
                                                 uint64_t index) const
{
    walk(EWalk::Permutation, base, extents, index);
}

void FileLayoutSection::describe(Log::ObjectDescriber& describer) const
{
    describeKnown(describer, "FParentBegin", FParentBegin);
    if (FParentBegin == Unknown)
        describer.field("ParentEnd", "Invalid");
    else
        describer.field("ParentEnd", parentEnd());
    describer.field("FLogicalLength", FLogicalLength);
    describer.field("FSourceBegin", FSourceBegin);
    describeKnown(describer, "FSourceEnd", FSourceEnd);
    describer.field("Permutations", permutationCount());
    describer.field("FGapAlignment", FGapAlignment);
    describer.field("DefinedGapSum", definedGapSum());
    // Without these three values totalGapLength cannot give a number, so both sums are shown as
    // invalid.
    if (FParentBegin != Unknown && FSourceBegin != Unknown && FSourceEnd != Unknown) {
        describer.field("UndefinedGapSum", undefinedGapSum());
        describer.field("DefinedAndUndefinedGapSum", totalGapLength());
    } else {
        describer.field("DefinedAndUndefinedGapSum", "Invalid");
        describer.field("UndefinedGapSum", "Invalid");
    }
    describer.field("FGaps", FGaps);
}

}  // namespace ContentRecognition
