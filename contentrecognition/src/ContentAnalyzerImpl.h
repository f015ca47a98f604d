#pragma once
// The content analyzer's implementation: the scan state, the scan step that probes one
// position, the pending files sized until the next file, the temporary disables of types
// inside their own files, and the hand-over to the reassembly manager.
//
// A probe at position p copies the 32 bytes there, looks them up in the signature trie (built
// once; an activity set filters it), and tries the candidates in priority order: a candidate of
// an analysed type is validated and sized by its recognizer when the loop reaches it, one of a
// type sized until the next file is queued. The loop ends at the first candidate that yields a
// file or is queued.

#include "ContentAnalyzerScanView.h"
#include "ContentRecognition/DefragManager.h"
#include "ContentRecognition/FoundFile.h"
#include "ContentTypeImpl.h"
#include "ErrorCodes/EResult.h"
#include "SearchKeyMemo.h"
#include "SignatureTrie.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Log
{
class ObjectDescriber;
}

namespace Utils
{
class DataView;
class ExtentSet;
}

namespace ContentRecognition
{

class ContentRecognizer;
class ContentTypeRegister;

class ContentAnalyzerImpl
{
public:
    /// Makes the reassembly manager of a scan; the default is createDefragManager.
    using DefragManagerFactory = std::function<std::shared_ptr<DefragManager>(
        Utils::DataView*, const std::vector<AllocationGeometry>&)>;

    /// A file of a type sized until the next file, waiting for its end.
    struct PendingRecognition
    {
        uint32_t FTypeIndex;
        std::shared_ptr<ContentRecognizer> FRecognizer;
        /// The scan view as it stood at the candidate: its first byte is the file's start.
        std::unique_ptr<ContentAnalyzerScanView> FView;
    };

    /// A pending file also ends where a run of at least this many bytes of blocks wholly 00 or
    /// wholly FF begins (wiped or erased space).
    static constexpr uint64_t ErasedRunLength = uint64_t(1) << 20;
    /// The reassembly manager is driven at every multiple of this many scanned bytes.
    static constexpr uint64_t HandOverStep = 0x40000;

    /// One content type per registration of the process's register.
    ContentAnalyzerImpl();
    /// One content type per registration of types, which must outlive the analyzer (tests).
    explicit ContentAnalyzerImpl(const ContentTypeRegister& types);
    ~ContentAnalyzerImpl();
    ContentAnalyzerImpl(const ContentAnalyzerImpl&) = delete;
    ContentAnalyzerImpl& operator=(const ContentAnalyzerImpl&) = delete;

    uint32_t contentTypeCount() const { return static_cast<uint32_t>(FContentTypes.size()); }
    ContentType* contentTypeAt(uint32_t index) const;
    ContentType* contentTypeByName(const char* name) const;
    ErrorCodes::EResult setOverlapping(bool overlapping);
    ErrorCodes::EResult setDefragmentation(bool defragmentation);
    ErrorCodes::EResult setAllocationGeometry(std::vector<AllocationGeometry> geometry);
    ErrorCodes::EResult startScan(Utils::DataView* view, uint64_t beginBlock, uint64_t endBlock,
                                  uint32_t sectorBeginOffset, uint32_t sectorEndOffset);
    ErrorCodes::EResult scanNextBlock();
    ErrorCodes::EResult stopScan();
    uint64_t currentPosition() const;
    uint64_t totalSize() const;
    bool isFinished() const;
    bool takeFoundFile(FoundFile& out);

    /// Called by a content type whose enabled switch changed.
    void contentTypeEnabledChanged(uint32_t typeIndex);
    /// Whether the type takes part in the signature scan at the next probe.
    bool isTypeActive(uint32_t typeIndex) const { return FActive.test(typeIndex); }

    /// Tests replace the reassembly manager of the scans started afterwards.
    void setDefragManagerFactory(DefragManagerFactory factory) { FDefragManagerFactory = std::move(factory); }
    /// Tests only: validate every candidate before the candidate loop, in the order the
    /// recognition step meets them, as the reference for the lazy validation.
    void setEagerValidation(bool eager) { FEagerValidation = eager; }

    /// CurrentBlock, BeginBlock, EndBlock and EndOfRecognizedData.
    void describe(Log::ObjectDescriber& describer) const;

private:
    ErrorCodes::EResult doScanStep(uint64_t position);
    /// Fills FMatches[0, count) with the probe's candidates, in the order they are tried.
    ErrorCodes::EResult recognize(uint64_t position, size_t& count);
    /// The candidate loop of one probe.
    ErrorCodes::EResult tryCandidates(uint64_t position, size_t count);
    /// Records the results of an analysed candidate as found files (listed as incomplete
    /// unless verified).
    void acceptResults(uint64_t position, uint32_t typeIndex, const ContentRecognizer& recognizer,
                       bool verified = true);
    void queuePending(uint64_t position, uint32_t typeIndex,
                      std::shared_ptr<ContentRecognizer> recognizer);
    /// Ends open pending files at a start of a type left to the reassembly manager.
    void endPendingAtManagedStart(uint64_t position, const uint8_t* window);
    void handOver();
    /// Moves the manager's delivered files to the found files, then carves every start it
    /// handed back with the recognizers of that start's types, as with reassembly off (not
    /// verified when the start says so). A
    /// delivered file that begins at start gets typeAtStart as its id; the end of its first
    /// piece is returned (0 when no delivered file begins there).
    uint64_t takeFromManager(uint64_t start = ~uint64_t(0),
                             FileInf::EFileType typeAtStart = FileInf::ftUnknown);
    /// At a probe matching a type the manager's slot keeps in the scan: runs the manager past
    /// the position; when it delivers a file starting there, drops the candidates of such types
    /// (and their eager recognizers). Returns the number of candidates left.
    size_t askManagerFirst(uint64_t position, size_t count);
    void carveReturnedStart(const DefragManager::ReturnedStart& start);
    void finishScan();

    void finalize(uint32_t typeIndex, FileInf::EFileType fileTypeId, Utils::ExtentSet extents,
                  const std::string& text, bool verified = true);
    void finalizePending(PendingRecognition& pending, uint64_t end);
    void completePendingUntil(uint64_t end, uint64_t limit);
    void completeAllPending(uint64_t position) { completePendingUntil(position, ~uint64_t(0)); }
    void tempDisable(uint32_t typeIndex, uint64_t until);
    void reenableUntilOffset(uint64_t position);
    /// Recomputes the type's bits in FActive and FLeftToManager.
    void refreshActivity(uint32_t typeIndex);
    void refreshAllActivity();

    std::shared_ptr<ContentRecognizer> createRecognizer(uint32_t typeIndex);
    /// Runs an analysis; false when it threw anything but DataAccessError, or DataAccessError
    /// with missingBytesReject (each with a log line).
    template <class Analysis>
    bool guarded(ContentRecognizer& recognizer, bool missingBytesReject, Analysis&& analysis);
    /// analyzeOnce with its exceptions turned into a rejection (and a log line).
    bool validate(ContentRecognizer& recognizer);
    /// analyzeResultCode; false when an exception other than DataAccessError rejects the
    /// candidate (missing bytes end the results instead).
    bool analyze(ContentRecognizer& recognizer, ErrorCodes::EResult& code);
    /// The first block boundary in [begin, end) where an erased run starts, else end.
    uint64_t erasedRunStart(uint64_t begin, uint64_t end);
    uint64_t scanEnd() const;

    const ContentTypeRegister& FRegister;
    Utils::DataView* FView = nullptr;
    std::unique_ptr<ContentAnalyzerScanView> FScanView;
    SignatureTrie FSignatureTrie;
    bool FOverlapping = true;
    bool FDefragmentation = false;
    std::vector<AllocationGeometry> FAllocationGeometry;
    std::vector<std::unique_ptr<ContentTypeImpl>> FContentTypes;
    std::vector<const ContentTypeDefinition*> FDefinitions;
    std::deque<FoundFile> FFoundFiles;
    std::map<std::string, uint32_t> FTypeIndexByName;
    uint64_t FCurrentBlock = 0;
    uint64_t FBeginBlock = 0;
    uint64_t FEndBlock = 0;
    uint64_t FEndOfRecognizedData = 0;
    uint32_t FSectorBeginOffset = 0;
    uint32_t FSectorEndOffset = 0;
    ErrorCodes::EResult FScanError = ErrorCodes::resOK;
    std::multimap<uint64_t, PendingRecognition> FPendingRecognitions;
    std::shared_ptr<DefragManager> FDefragManager;
    std::vector<uint32_t> FDisableCounts;
    std::multimap<uint64_t, uint32_t> FDisabledUntil;

    TypeSet FActive;          ///< enabled, no open disable, not left to the manager
    TypeSet FLeftToManager;   ///< enabled, no open disable, left to the manager
    TypeSet FManagerTakes;    ///< the types the running manager takes out of the scan
    TypeSet FManagerFirst;    ///< the types the running manager handles inside the scan
    SearchKeyMemo FMemo;
    /// The probe's candidates: sized once for the most a lookup can report.
    std::vector<SignatureMatch> FMatches;
    std::vector<SignatureMatch> FManagedMatches;  ///< starts of types left to the manager
    std::vector<std::shared_ptr<ContentRecognizer>> FEagerRecognizers;
    DefragManagerFactory FDefragManagerFactory;
    bool FEagerValidation = false;
};

}  // namespace ContentRecognition
