/*
 * Counts the grid places a gap may still take and logs the gap as one offset once settled, or as a
 * range while open.
 */
#include "ContentRecognition/FileLayoutSectionGap.h"

#include "DescribeKnown.h"
#include "Log/ObjectDescriber.h"
#include "Utils/Saturate.h"

namespace ContentRecognition
{

uint64_t FileLayoutSectionGap::possibilityCount(uint64_t alignment) const
{
    // Unknown or crossed bounds count as one place, which leaves the section's permutation product
    // unchanged.
    if (FOffsetPossibilityBegin == Unknown || FOffsetPossibilityEnd == Unknown ||
        FOffsetPossibilityBegin > FOffsetPossibilityEnd || alignment == 0)
        return 1;
    // Both bounds count: 4096 to 12288 on a 4096 grid gives 12288 / 4096 = 3.
    const uint64_t sum =
        Utils::saturatingAdd(alignment, FOffsetPossibilityEnd - FOffsetPossibilityBegin);
    return sum == Unknown ? Unknown : sum / alignment;
}

void FileLayoutSectionGap::describe(Log::ObjectDescriber& describer) const
{
    describer.field("FLength", FLength);
    if (isDefined() && FOffsetPossibilityBegin != Unknown) {
        describer.field("Offset", FOffsetPossibilityBegin);
        return;
    }
    describeKnown(describer, "FOffsetPossibilityBegin", FOffsetPossibilityBegin);
    describeKnown(describer, "FOffsetPossibilityEnd", FOffsetPossibilityEnd);
}

}  // namespace ContentRecognition
