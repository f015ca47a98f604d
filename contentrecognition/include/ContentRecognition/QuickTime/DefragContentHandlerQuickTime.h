#pragma once
// The QuickTime/MP4 entry of the reassembly manager. Candidates are "mdat", "ftyp" and "moov"
// atoms starting on the allocation grid. Each analyzer lists the top-level atoms from its
// candidate on (the head list), then picks a strategy by what the list lacks:
//
//   - movie header and complete media data: nothing to do;
//   - movie header, media data broken or ending the chain: validate the samples where the
//     media data begins and search the gaps that make them fit (HaveMoovHaveMdatHeader);
//   - movie header, no media data behind it: search the media data atom whose samples fit
//     (HaveMoovMissMdat);
//   - no movie header: search it behind the media data, as the file's head (the candidate is
//     the media data itself: ReverseOrder) or as its tail (MissMoovHaveMdatHeader).
//
// Positions are offsets of the analyzer's view: 0 is the candidate's first byte. Sizes read
// from the source are bounded by the view; sums that would pass 2^64 - 1 saturate, and every
// search moves forward, so no strategy reads the same bytes twice for the same question.

#include "ContentRecognition/DefragContentAnalyzer.h"
#include "ContentRecognition/DefragContentHandler.h"
#include "ContentRecognition/QuickTime/AtomHeader.h"

#include <cstdint>
#include <initializer_list>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace ContentRecognition::QuickTime
{

class AtomInformation;
class LogicalFile;
class SampleAnalyzer;

class DefragContentAnalyzerQuickTime : public DefragContentAnalyzer
{
public:
    DefragContentAnalyzerQuickTime(Utils::DataView* source, uint64_t offset, uint64_t maxSpan,
                                   uint32_t allocationUnit);
    ~DefragContentAnalyzerQuickTime() override;

    /// Exact or Ambiguous with FLayout, or Failed; never throws.
    uint8_t assembleFile() override;
    /// MP4 (53) or QuickTime movie (49), decided by the brand of "ftyp".
    FileInf::EFileType fileTypeId() const override { return FFileTypeId; }

    /// The samples tell placements of open gaps apart: one file per movie start.
    bool checksPlacements() const override { return true; }
    /// The placement after which every sample the placements put in different places, or a
    /// break cuts, reads right (SampleAnalyzer::readsRight) and decodes (SampleAnalyzer::
    /// decodes), singled out when it is the only one; of several, the first, not singled out;
    /// never throws.
    PlacementChoice choosePlacement(const std::vector<Utils::ExtentSet>& placements) override;

    // --- Reads and searches -------------------------------------------------------------------

    /// The atom header at position (8 bytes, 16 for a 64-bit size); DataAccessError when the
    /// view cannot supply it.
    Atom64 readAtomHeader(uint64_t position);
    /// The lowest offset in [from, to) of the type field of any key (its own first byte); all
    /// ones when none. Searched in 4 MiB windows, stopping at the first window with a hit.
    uint64_t scanForAnyKey(std::initializer_list<uint32_t> keys, uint64_t from, uint64_t to);

    // --- Top-level atom lists -----------------------------------------------------------------

    /// The valid top-level atom at position with its children parsed when it is a container;
    /// null when there is none (also with fewer than 8 bytes left in the view).
    std::shared_ptr<AtomInformation> createTopLevelAtomInformation(uint64_t position);
    /// The same for reassembled media data: the header is read at the section's begin and the
    /// atom keeps the section.
    std::shared_ptr<AtomInformation> createTopLevelAtomInformation(const FileLayoutSection& section);
    /// The atoms from offset 0 on, as long as the head rules take them; null when the first
    /// atom is not a valid top-level atom.
    std::shared_ptr<LogicalFile> buildFileHeadFromAtoms();
    /// Appends the atoms from position on as long as the tail rules take them; true when it
    /// appended something past the file's source end.
    bool buildFileTailFromAtoms(const std::shared_ptr<LogicalFile>& file, uint64_t position);
    /// The head rules; may set the file's FCandidateMdatPositionInSource.
    bool canAppendFileHeadAtom(const std::shared_ptr<LogicalFile>& file,
                               const std::shared_ptr<AtomInformation>& atom);
    /// The tail rules: no "ftyp", no "mdat", no second unique atom.
    bool canAppendFileTailAtom(const std::shared_ptr<LogicalFile>& file,
                               const std::shared_ptr<AtomInformation>& atom);

    // --- Strategies: true when the media data was appended --------------------------------

    bool assembleFileHaveMoovHaveMdatHeader(std::shared_ptr<LogicalFile> file);
    bool assembleFileHaveMoovMissMdat(std::shared_ptr<LogicalFile> file);
    bool assembleFileReverseOrder(std::shared_ptr<LogicalFile> file);
    bool assembleFileMissMoovHaveMdat(std::shared_ptr<LogicalFile> file);
    bool assembleFileMissMoovHaveMdatHeader(std::shared_ptr<LogicalFile> file);

    /// The view's bytes; a span of up to 64 KiB across a segment boundary is joined in a
    /// buffer of the analyzer (valid until the next call), so that no header or frame check
    /// fails for where the source's segments happen to end.
    const uint8_t* getData(uint64_t offset, uint32_t length) override;

    /// The view's fields, Layout, FFileTypeId.
    void describe(Log::ObjectDescriber& describer) const override;

private:
    enum class ESearch
    {
        HeadAtoms,
        TailAtoms
    };
    /// ReverseOrder and MissMoovHaveMdatHeader: the movie header searched behind the media data.
    bool assembleFileMissMoov(std::shared_ptr<LogicalFile> file, ESearch search);
    /// Inserts the media data atom, then the tail atoms that follow it in the source.
    bool appendMediaData(const std::shared_ptr<LogicalFile>& file,
                         const std::shared_ptr<AtomInformation>& atom);
    /// The header at position; none when the view ends less than a header behind it.
    /// DataAccessError when the bytes are there but cannot be read.
    std::optional<Atom64> headerAt(uint64_t position);
    /// Verbose flag, children of a container; null when they do not parse.
    std::shared_ptr<AtomInformation> finishTopLevelAtom(const std::shared_ptr<AtomInformation>& atom);
    /// The lowest offset in [from, to) at which one of the keys lies wholly before to, found
    /// in one pass through the bytes; all ones when none, or when the view cannot supply a
    /// piece before the first hit (as the view's plain search answers).
    uint64_t searchKeysOnce(const std::array<uint8_t, 4>* keys, size_t count, uint64_t from, uint64_t to);
    /// MP4 for the major brands "mp4*", "isom", "iso2"-"iso9" and "avc1"; QuickTime otherwise.
    FileInf::EFileType fileTypeOfBrand(const LogicalFile& file);

    FileInf::EFileType FFileTypeId = FileInf::ftMP4;
    std::vector<uint8_t> FJoined;
    /// The file of an ambiguous assembly, kept for choosePlacement, and its sample checks.
    std::shared_ptr<LogicalFile> FFile;
    std::unique_ptr<SampleAnalyzer> FChecker;
    /// The media data was taken in place without any sample check.
    bool FUnchecked = false;
};

class DefragContentHandlerQuickTime : public DefragContentHandler
{
public:
    using DefragContentHandler::DefragContentHandler;

    /// The earliest "mdat", "ftyp" or "moov" atom in [from, to) on the allocation grid.
    uint64_t findNextHeader(Utils::DataView& view, uint64_t from, uint64_t to) override;
    std::shared_ptr<DefragContentAnalyzer> createAnalyzer(uint64_t offset) override;
    /// "mdat", "moov", "ftyp", "pnot", "wide".
    void registerSearchKeys(const std::shared_ptr<Utils::DataViewSearchDb>& searchDb) override;
};

}  // namespace ContentRecognition::QuickTime
