/*
 * Keeps the sections of a file in order and turns them into extents of file data. Section
 * positions are relative to the file's start, and a base is added when extents are produced. A
 * complete layout gives its data through extents(), an incomplete one its settled part through
 * certainExtents(), and extentsForPermutation() gives one numbered placement of the open gaps.
 */
#include "ContentRecognition/FileLayout.h"

#include "DescribeKnown.h"
#include "Log/ObjectDescriber.h"
#include "Utils/Extent.h"
#include "Utils/ExtentSet.h"
#include "Utils/Saturate.h"

#include <algorithm>

namespace ContentRecognition
{

void FileLayout::appendSection(const FileLayoutSection& section)
{
    // The first section sets the bounds outright, so their earlier values never enter the min and
    // max.
    if (FSections.empty()) {
        FSourceBegin = section.sourceBegin();
        FSourceEnd = section.sourceEnd();
        FLogicalLength = section.logicalLength();
    } else {
        FSourceBegin = std::min(FSourceBegin, section.sourceBegin());
        FSourceEnd = std::max(FSourceEnd, section.sourceEnd());
        FLogicalLength = Utils::saturatingAdd(FLogicalLength, section.logicalLength());
    }
    FSections.push_back(section);
}

bool FileLayout::isComplete() const
{
    return std::all_of(FSections.begin(), FSections.end(), [](const FileLayoutSection& section) {
        return section.isContiguous() || section.allGapsDefined();
    });
}

uint64_t FileLayout::permutationCount() const
{
    uint64_t product = 1;
    for (const FileLayoutSection& section : FSections) {
        const uint64_t factor = section.permutationCount();
        // The count is given up as Unknown once it overflows, needs more than 32 bits or reaches
        // TooManyPermutations. Sections with 3 and 4 placements give 12.
        if (factor == Unknown || __builtin_mul_overflow(product, factor, &product) ||
            (product >> 32) != 0 || product >= TooManyPermutations)
            return Unknown;
    }
    return product;
}

bool FileLayout::fixGapsFromAllocation(const Utils::Extent& extent)
{
    bool fixed = false;
    for (FileLayoutSection& section : FSections) {
        // Both ranges are half-open, so an extent that only touches a section is skipped.
        if (extent.end() > section.sourceBegin() && extent.begin() < section.sourceEnd())
            fixed = section.fixGapsFromAllocation(extent) || fixed;
    }
    return fixed;
}

namespace
{
void appendSpan(const FileLayoutSection& section, uint64_t base, Utils::ExtentSet& extents)
{
    // Saturation keeps an all-ones end at that value; plain addition of base 4096 would wrap it to
    // 4095.
    extents.append(Utils::saturatingAdd(base, section.sourceBegin()),
                   Utils::saturatingAdd(base, section.sourceEnd()));
}
}  // namespace

void FileLayout::extents(uint64_t base, Utils::ExtentSet& extents) const
{
    extents.clear();
    if (!isComplete())
        return;
    for (const FileLayoutSection& section : FSections) {
        if (section.isContiguous())
            appendSpan(section, base, extents);
        else
            section.appendDataExtents(base, extents);
    }
}

void FileLayout::certainExtents(uint64_t base, Utils::ExtentSet& extents) const
{
    // Cleared before the check, so a complete layout yields an empty set.
    extents.clear();
    if (isComplete())
        return;
    for (const FileLayoutSection& section : FSections) {
        if (section.isContiguous())
            appendSpan(section, base, extents);
        else if (section.allGapsDefined())
            section.appendDataExtents(base, extents);
        else
            section.appendCertainExtents(base, extents);
    }
}

// The index must be below permutationCount(). It is read as mixed-radix digits, the first open
// section varying fastest: with counts 3 and 4, index 7 gives placement 7 % 3 = 1, then 7 / 3 = 2
// for the second.
void FileLayout::extentsForPermutation(uint64_t base, Utils::ExtentSet& extents,
                                       uint64_t index) const
{
    extents.clear();
    for (const FileLayoutSection& section : FSections) {
        if (section.isContiguous()) {
            appendSpan(section, base, extents);
            continue;
        }
        const uint64_t count = section.permutationCount();
        if (count == 1) {
            section.appendDataExtents(base, extents);
        } else {
            section.appendPermutationExtents(base, extents, index % count);
            index /= count;
        }
    }
}

void FileLayout::defineGapsAtFirstPossibility()
{
    for (FileLayoutSection& section : FSections) {
        // Gaps of settled sections keep their positions.
        if (!section.allGapsDefined())
            section.defineGapsAtFirstPossibility();
    }
}

void FileLayout::describe(Log::ObjectDescriber& describer) const
{
    describeKnown(describer, "FSourceBegin", FSourceBegin);
    describeKnown(describer, "FSourceEnd", FSourceEnd);
    describer.field("FLogicalLength", FLogicalLength);
    describer.field("FSections", FSections, true);
}

}  // namespace ContentRecognition
