#include "ContentRecognition/DefragContentHandler.h"

#include "ContentRecognition/DefragManager.h"
#include "Log/ObjectDescriber.h"
#include "Utils/DataView.h"
#include "Utils/Saturate.h"

#include <ostream>

namespace ContentRecognition
{

DefragContentHandler::~DefragContentHandler() = default;

void DefragContentHandler::describe(Log::ObjectDescriber& describer) const
{
    std::ostream& out = describer.output();
    const auto flags = out.flags();
    out.setf(std::ios_base::hex, std::ios_base::basefield);
    describer.field("FVerbose", FVerbose);
    describer.field("FMaxSpan", FMaxSpan);
    out.flags(flags);
}

bool DefragContentHandler::isAllocationStart(uint64_t offset) const
{
    return FManager->isAllocationStart(offset);
}

uint32_t DefragContentHandler::allocationUnitAt(uint64_t offset) const
{
    return FManager->allocationAt(offset).FUnit;
}

uint64_t DefragContentHandler::findAlignedPattern(Utils::DataView& view, const uint8_t* pattern,
                                                  uint32_t length, uint64_t patternOffset,
                                                  uint64_t from, uint64_t to) const
{
    constexpr uint64_t none = Utils::DataView::NotFound;
    if (length == 0 || to == none)
        return none;
    // A hit at h is a start at h - patternOffset; the last start below to has its pattern end
    // at to - 1 + patternOffset + length.
    const uint64_t end = Utils::saturatingAdd(to - 1, Utils::saturatingAdd(patternOffset, length));
    uint64_t start = from;
    while (start < to) {
        const uint64_t begin = Utils::saturatingAdd(start, patternOffset);
        const uint64_t hit = view.scanFor(pattern, length, begin, end);
        if (hit == none || hit < patternOffset || hit - patternOffset >= to)
            return none;
        const uint64_t candidate = hit - patternOffset;
        if (isAllocationStart(candidate))
            return candidate;
        start = candidate + 1;
    }
    return none;
}

}  // namespace ContentRecognition
