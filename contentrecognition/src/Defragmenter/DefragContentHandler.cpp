#include "ContentRecognition/DefragContentHandler.h"

#include "ContentRecognition/DefragManager.h"
#include "Log/ObjectDescriber.h"
#include "Utils/DataView.h"
#include "Utils/Saturate.h"

#include <cstring>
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

bool DefragContentHandler::allocationUnitKnownAt(uint64_t offset) const
{
    return FManager->knowsAllocationAt(offset);
}

uint64_t DefragContentHandler::findAlignedPattern(Utils::DataView& view, const uint8_t* pattern,
                                                  uint32_t length, uint64_t patternOffset,
                                                  uint64_t from, uint64_t to) const
{
    constexpr uint64_t none = Utils::DataView::NotFound;
    if (length == 0 || to == none)
        return none;
    const uint64_t total = view.size();
    // Only grid positions can be starts, so each is looked at where it stands: one small read
    // per allocation unit instead of a search through every byte of the range.
    for (uint64_t candidate = FManager->nextAllocationStart(from); candidate < to;
         candidate = FManager->nextAllocationStart(candidate + 1)) {
        const uint64_t at = Utils::saturatingAdd(candidate, patternOffset);
        if (at >= total || total - at < length)
            return none;  // every later candidate's pattern ends further out
        if (const uint8_t* bytes = view.getData(at, length)) {
            if (std::memcmp(bytes, pattern, length) == 0)
                return candidate;
        } else if (view.searchBytes(pattern, length, at, at + length) == at) {
            // Bytes that straddle a segment border come joined from the plain search.
            return candidate;
        }
    }
    return none;
}

}  // namespace ContentRecognition
