#pragma once
// One reassemblable format's entry into the reassembly manager: it finds the format's file-start
// candidates in the scanned view, registers the format's search keys with the view's search
// index, and creates one analyzer per candidate. The manager creates one handler per filled
// slot of its table (see DefragHandlerSlots.h), sets its span, and asks it again only when its
// last candidate was consumed or fell out of the range being searched.
//
// A handler accepts a start only on the allocation grid the manager gives for that offset
// (isAllocationStart); findAlignedPattern does the usual search for a signature at a fixed
// distance from the start.

#include <cstdint>
#include <memory>

namespace Log
{
class ObjectDescriber;
}

namespace Utils
{
class DataView;
class DataViewSearchDb;
}

namespace ContentRecognition
{

class DefragContentAnalyzer;
class DefragManager;

class DefragContentHandler
{
public:
    /// The manager owns the handler and outlives it.
    explicit DefragContentHandler(DefragManager* manager) : FManager(manager) {}
    virtual ~DefragContentHandler();
    DefragContentHandler(const DefragContentHandler&) = delete;
    DefragContentHandler& operator=(const DefragContentHandler&) = delete;

    /// Does nothing; kept for formats that want it.
    virtual void reserved(uint32_t) {}
    /// The lowest offset c, from <= c < to, at which a file of the format may begin; all ones
    /// when there is none. Never outside [from, to).
    virtual uint64_t findNextHeader(Utils::DataView& view, uint64_t from, uint64_t to) = 0;
    /// A new analyzer over the manager's view at the candidate, with this handler's span, its
    /// verbose switch and the candidate's allocation unit; never null.
    virtual std::shared_ptr<DefragContentAnalyzer> createAnalyzer(uint64_t offset) = 0;
    /// Registers the format's patterns with the scanned view's index; called once.
    virtual void registerSearchKeys(const std::shared_ptr<Utils::DataViewSearchDb>& searchDb) = 0;

    DefragManager* manager() const { return FManager; }
    bool verbose() const { return FVerbose; }
    void setVerbose(bool verbose) { FVerbose = verbose; }
    uint64_t maxSpan() const { return FMaxSpan; }
    /// Stores the span rounded down to a multiple of 4096.
    void setMaxSpan(uint64_t span) { FMaxSpan = span & ~uint64_t(4095); }

    /// Verbose and MaxSpan.
    virtual void describe(Log::ObjectDescriber& describer) const;

protected:
    /// Whether the manager's allocation grid has a unit starting at the offset.
    bool isAllocationStart(uint64_t offset) const;
    /// The allocation unit of a candidate at the offset.
    uint32_t allocationUnitAt(uint64_t offset) const;
    /// Whether that unit is a file system's (else it is the default grid).
    bool allocationUnitKnownAt(uint64_t offset) const;
    /// The lowest c in [from, to) accepted by isAllocationStart at which the view holds the
    /// pattern at c + patternOffset, else all ones. Reads the pattern's bytes at each grid
    /// position in turn; positions the view cannot supply hold no pattern.
    uint64_t findAlignedPattern(Utils::DataView& view, const uint8_t* pattern, uint32_t length,
                                uint64_t patternOffset, uint64_t from, uint64_t to) const;

    DefragManager* FManager;
    bool FVerbose = false;
    uint64_t FMaxSpan = 0;
};

}  // namespace ContentRecognition
