#include "QM/UnreadableRanges.h"

namespace QM
{

void UnreadableRanges::add(uint64_t begin, uint64_t end)
{
    std::lock_guard<std::mutex> lock(FMutex);
    FRanges.add(begin, end);
}

bool UnreadableRanges::touches(uint64_t begin, uint64_t end) const
{
    if (begin >= end)
        return false;
    std::lock_guard<std::mutex> lock(FMutex);
    // indexOf answers the range holding or touching begin, else the next one; a range that
    // only touches begin from below ends there, so the one after it decides.
    for (std::size_t i = FRanges.indexOf(begin); i < FRanges.count(); ++i) {
        const Utils::Extent& range = FRanges[i];
        if (range.begin() >= end)
            return false;
        if (range.end() > begin)
            return true;
    }
    return false;
}

void UnreadableRanges::clear()
{
    std::lock_guard<std::mutex> lock(FMutex);
    FRanges.clear();
}

}  // namespace QM
