#include "SearchKeyMemo.h"

#include "Utils/DataView.h"

#include <algorithm>
#include <cstring>

namespace ContentRecognition
{

namespace
{
constexpr uint64_t NotFound = Utils::DataView::NotFound;
}

void SearchKeyMemo::clear()
{
    FSlots = {};
    FClock = 0;
}

SearchKeyMemo::Slot& SearchKeyMemo::slotFor(const uint8_t* pattern, uint32_t length, bool& found)
{
    Slot* oldest = &FSlots[0];
    for (Slot& slot : FSlots) {
        if (slot.FLength == length && std::memcmp(slot.FKey.data(), pattern, length) == 0) {
            found = true;
            return slot;
        }
        if (slot.FLastUse < oldest->FLastUse)
            oldest = &slot;
    }
    found = false;
    return *oldest;
}

uint64_t SearchKeyMemo::scanFor(Utils::DataView& view, const uint8_t* pattern, uint32_t length,
                                uint64_t begin, uint64_t end)
{
    if (length == 0 || length > MaxKeyLength || !pattern)
        return view.scanFor(pattern, length, begin, end);
    end = std::min(end, view.size());
    if (begin > end || length > end - begin)
        return NotFound;

    bool found;
    Slot& slot = slotFor(pattern, length, found);
    slot.FLastUse = ++FClock;
    if (found && slot.FBegin <= begin) {
        if (slot.FAnswer != NotFound && slot.FAnswer >= begin) {
            // Nothing lies in [begin, FAnswer): the remembered occurrence is the first, and any
            // later one ends behind it.
            return slot.FAnswer <= end - length ? slot.FAnswer : NotFound;
        }
        if (slot.FAnswer == NotFound) {
            if (end <= slot.FEnd)
                return NotFound;
            // Only occurrences that end behind the remembered range remain to be looked for.
            const uint64_t tailStart = slot.FEnd >= length - 1 ? slot.FEnd - (length - 1) : 0;
            const uint64_t from = std::max(begin, tailStart);
            const uint64_t answer = view.scanFor(pattern, length, from, end);
            // Starts in [FBegin, from) were covered before only when from is the tail's start.
            if (from != tailStart)
                slot.FBegin = begin;
            slot.FEnd = end;
            slot.FAnswer = answer;
            return answer;
        }
        // The remembered occurrence lies before begin: search afresh below.
    }
    const uint64_t answer = view.scanFor(pattern, length, begin, end);
    slot.FLength = static_cast<uint8_t>(length);
    std::memcpy(slot.FKey.data(), pattern, length);
    slot.FBegin = begin;
    slot.FEnd = end;
    slot.FAnswer = answer;
    return answer;
}

}  // namespace ContentRecognition
