#pragma once
// The last forward search per pattern, in absolute offsets of one view. Recognizers search far
// ahead of their candidate for the same few keys, and successive candidates search again from
// a little further on; the memo answers from what an earlier search established and searches
// only the bytes no earlier search covered, so a run of candidates reads each byte about once.
// Every answer equals the first occurrence that the view's own scanFor finds.

#include <array>
#include <cstdint>

namespace Utils
{
class DataView;
}

namespace ContentRecognition
{

class SearchKeyMemo
{
public:
    /// Patterns up to this length are remembered; longer ones are searched every time.
    static constexpr uint32_t MaxKeyLength = 16;
    static constexpr size_t SlotCount = 8;

    /// view.scanFor(pattern, length, begin, end): the first offset at or after begin at which
    /// the whole pattern lies before end (lowered to the view's size), else all ones.
    uint64_t scanFor(Utils::DataView& view, const uint8_t* pattern, uint32_t length,
                     uint64_t begin, uint64_t end);
    /// Forgets every answer (another view, or the same view's data changed).
    void clear();

private:
    /// No occurrence starts in [FBegin, FAnswer) and ends at or before FEnd; FAnswer is the
    /// first that does, or all ones.
    struct Slot
    {
        uint8_t FLength = 0;  ///< 0: unused
        std::array<uint8_t, MaxKeyLength> FKey{};
        uint64_t FBegin = 0;
        uint64_t FEnd = 0;
        uint64_t FAnswer = 0;
        uint64_t FLastUse = 0;
    };

    Slot& slotFor(const uint8_t* pattern, uint32_t length, bool& found);

    std::array<Slot, SlotCount> FSlots;
    uint64_t FClock = 0;
};

}  // namespace ContentRecognition
