#pragma once
// An index of pattern positions for one data view: fragment reassembly searches the device
// again and again for the same few byte patterns, so the patterns are registered once and the
// view is read once per scan step for all of them together. Every scanFor on the attached
// view, and on every window over it, is then answered from the positions already found.
//
// Not locked: one thread uses an index and its view.

#include "Utils/ExtentSet.h"

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace Log
{
class ObjectDescriber;
}

namespace Utils
{

class DataView;

class DataViewSearchDb
{
public:
    struct PatternInfo
    {
        std::vector<uint8_t> Pattern;
        std::set<uint64_t> FoundPositions;  ///< view offsets at which the pattern starts

        /// Pattern as text (bytes below 0x20 and from 0x80 as "\xHH"), then FoundPositions.
        void describe(Log::ObjectDescriber& describer) const;
    };

    struct TrieNode
    {
        int32_t FPatternIndex = -1;  ///< the pattern that ends here, -1 for none
        std::array<std::unique_ptr<TrieNode>, 256> FChildren;
    };

    static constexpr uint32_t MinimumPatternLength = 3;
    static constexpr uint32_t ScanStep = 0x80000;  ///< 512 KiB

    /// Positions kept for one step (all patterns together) and for the whole index. A step
    /// that would pass either is marked dense instead: its positions are not kept, and a
    /// search that needs it searches that step plainly. Data made of a registered pattern
    /// repeated over and over therefore costs time, never unbounded memory; real media stay
    /// far below both limits (a JPEG or movie header is a handful of hits per step).
    static constexpr size_t MaxPositionsPerStep = 4096;
    static constexpr size_t MaxPositionsTotal = size_t(1) << 21;

    DataViewSearchDb();
    ~DataViewSearchDb();
    DataViewSearchDb(const DataViewSearchDb&) = delete;
    DataViewSearchDb& operator=(const DataViewSearchDb&) = delete;

    /// The pattern's index; -1 for a pattern shorter than 3 bytes. A pattern registered before
    /// keeps its index and nothing changes; a new one makes every step be scanned again (found
    /// positions of the other patterns stay).
    int registerPattern(const uint8_t* data, uint32_t length);
    /// The index of the registered pattern with exactly these bytes, else -1.
    int findPattern(const uint8_t* data, uint32_t length);
    /// Refers the index to another view (or none): found positions and scanned ranges are
    /// dropped. Attaching the view already attached does nothing. DataView::setSearchDb calls
    /// this; other code attaches through the view.
    void setView(DataView* view);
    DataView* view() const { return FView; }

    /// The answer DataView::searchBytes would give on the attached view: the first offset at
    /// or after begin where the whole pattern lies before end (lowered to the view's size), or
    /// DataView::NotFound. Unregistered patterns and patterns under 3 bytes are searched
    /// plainly (unregistered ones with a warning). A step the view cannot supply is not
    /// recorded as scanned; this search looks for the pattern there plainly.
    uint64_t scanFor(const uint8_t* pattern, uint32_t length, uint64_t begin, uint64_t end);

    /// FPatterns (each with Pattern and FoundPositions), FScannedRanges and FMaxPatternSize.
    void describe(Log::ObjectDescriber& describer) const;

    const std::vector<PatternInfo>& patterns() const { return FPatterns; }
    const ExtentSet& scannedRanges() const { return FScannedRanges; }
    uint32_t maxPatternSize() const { return FMaxPatternSize; }

private:
    enum class EStepState
    {
        Indexed,  ///< positions of the step are in the patterns' sets
        Dense,    ///< scanned, but too many hits to keep: search the step plainly
        Failed,   ///< the view could not supply the step; nothing was recorded
        Outside,  ///< the step starts at or past the end of the view
    };

    void buildTrie();
    EStepState scanBlock(uint64_t stepStart);
    EStepState recordMatches(uint64_t stepStart, const uint8_t* data, uint64_t length);
    bool isDense(uint64_t stepStart) const;
    void forgetScans();

    uint32_t FMinimumPatternLength = MinimumPatternLength;
    uint32_t FScanStep = ScanStep;
    DataView* FView = nullptr;
    std::vector<PatternInfo> FPatterns;
    std::unique_ptr<TrieNode> FTrie;
    ExtentSet FScannedRanges;
    uint32_t FMaxPatternSize = 0;

    /// The distinct first and second bytes of the patterns (when there are at most 8 of
    /// each): a position whose two bytes are not among them starts no pattern, which
    /// recordMatches sees for 16 positions at a time.
    static constexpr size_t FilterBytes = 8;
    std::array<uint8_t, FilterBytes> FFirstBytes{};
    std::array<uint8_t, FilterBytes> FSecondBytes{};
    size_t FFirstCount = 0;
    size_t FSecondCount = 0;

    ExtentSet FDenseSteps;  ///< steps scanned but not indexed
    size_t FStoredPositions = 0;
    std::vector<std::pair<int32_t, uint64_t>> FMatches;  ///< scratch of recordMatches
};

}  // namespace Utils
