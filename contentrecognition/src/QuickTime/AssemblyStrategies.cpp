// The strategies of the QuickTime/MP4 analyzer: what it does when the head list lacks the
// media data (the movie header says where the samples lie) or the movie header (searched
// behind the media data).

#include "ContentRecognition/QuickTime/AtomInformation.h"
#include "ContentRecognition/QuickTime/DefragContentHandlerQuickTime.h"
#include "ContentRecognition/QuickTime/LogicalFile.h"
#include "ContentRecognition/QuickTime/SampleAnalyzer.h"
#include "ContentRecognition/QuickTime/SampleCollection.h"
#include "Log/Log.h"
#include "Log/ObjectDescriber.h"
#include "Utils/Saturate.h"

#include <algorithm>
#include <iterator>

namespace ContentRecognition::QuickTime
{

using FileInf::QTAtomTypes::fourCC;

namespace
{

// Marks an unknown position or length and a scan without a hit. It is also the largest uint64_t,
// so a sum that saturates reads as unset.
constexpr uint64_t kUnset = ~uint64_t(0);
/// The share of the media data the samples must span.
constexpr double kCoverage = 0.95;
/// A failed validation is worth a reassembly after this many good samples first.
constexpr uint32_t kMinimumInitialMatches = 2;

// A half-open range of logical file offsets. Without samples both ends stay kUnset, so size() is 0
// rather than a huge number.
struct SampleExtent
{
    uint64_t FBegin = kUnset;
    uint64_t FEnd = kUnset;
    uint64_t size() const { return FEnd - FBegin; }
};

/// From the first sample's offset to the last one's end; unknown for no samples.
SampleExtent sampleExtent(const LogicalFile& file)
{
    SampleExtent extent;
    const auto& samples = file.samples()->allSamples();
    if (samples.empty())
        return extent;
    // Only the two ends of the collection count, so gaps between samples are included: samples at
    // 100 (50 bytes) and 400 (100 bytes) give 100 to 500, a size of 400.
    const auto& [first, firstSpec] = *samples.begin();
    const auto& [last, lastSpec] = *std::prev(samples.end());
    extent.FBegin = first;
    // A wrapped sum would look like a small end and slip through the end checks of the strategies.
    extent.FEnd = Utils::saturatingAdd(last, lastSpec.Size);
    return extent;
}

}  // namespace

// Places a media data atom behind what the file already holds, then has the tail collected from
// the atoms that follow in the source. The result of the tail search is not passed on to the
// caller.
bool DefragContentAnalyzerQuickTime::appendMediaData(const std::shared_ptr<LogicalFile>& file,
                                                     const std::shared_ptr<AtomInformation>& atom)
{
    const uint64_t logicalLength = file->layout().logicalLength();
    // The position has to be set before the insert: AtomContainer::insertChildAtom sorts a child
    // by its parentBegin and does not take one whose position is unknown.
    if (logicalLength != kUnset)
        atom->section().setParentBegin(logicalLength);
    file->insertChildAtom(atom);
    buildFileTailFromAtoms(file, file->layout().sourceEnd());
    return true;
}

// Handles a file whose movie header is present and whose media data position is already known.
// Good samples mean the atom is taken as one contiguous piece, and incorrect ones lead to a
// reassembly by defragmentMdat. If the samples cannot be judged at all, the atom is accepted as
// contiguous and the file is marked through FUnchecked. A position without a readable header ends
// the attempt.
bool DefragContentAnalyzerQuickTime::assembleFileHaveMoovHaveMdatHeader(std::shared_ptr<LogicalFile> file)
{
    if (FVerbose) {
        KX_LOG_THIS(Log::llTrace) << std::hex << "Assembly attempt: " << Log::kv("File", file);
    }
    const uint64_t mdatPosition = file->FCandidateMdatPositionInSource;
    const std::optional<Atom64> header = headerAt(mdatPosition);
    if (!header)
        return false;
    const uint64_t mdatSize = header->size();
    // The media data is expected to start right behind the atoms collected so far, the same place
    // appendMediaData gives it later.
    const uint64_t logicalPosition = file->layout().logicalLength();

    SampleAnalyzer analyzer(this, file, FVerbose, FAllocationUnit, FMaxSpan);
    analyzer.setGrid(FAllocationUnitKnown, start());
    if (analyzer.isAnalyzable()) {
        // The count is required by validateSamples but not evaluated here. The media data position
        // is already given, so a reassembly is tried however few samples matched, unlike in
        // assembleFileHaveMoovMissMdat.
        uint32_t initialMatches = 0;
        const ESampleAnalyzerResult result =
            analyzer.validateSamples(logicalPosition, mdatPosition, initialMatches);
        if (result == SamplesOk) {
            if (FVerbose) {
                KX_LOG_THIS(Log::llTrace) << std::hex << "Sample validation succeeded." << Log::kv("File", file);
            }
            const std::shared_ptr<AtomInformation> atom = createTopLevelAtomInformation(mdatPosition);
            return atom && appendMediaData(file, atom);
        }
        if (result == SamplesIncorrect) {
            if (FVerbose) {
                KX_LOG_THIS(Log::llTrace) << std::hex << "Sample validation failed, attempting reassembly."
                                          << Log::kv("File", file);
            }
            // The section fixes where the media data begins in the source and in the file and how
            // long it is, but not where it ends in the source. The atom is then built from this
            // same section after defragmentMdat has worked on it, not from mdatPosition alone.
            FileLayoutSection section = FileLayoutSection::openEnded(mdatPosition, logicalPosition, mdatSize);
            const std::shared_ptr<AtomInformation> atom =
                analyzer.defragmentMdat(section) ? createTopLevelAtomInformation(section) : nullptr;
            if (!atom) {
                KX_LOG_THIS(Log::llWarning) << std::hex << "Sample reassembly failed." << Log::kv("Section", section)
                                            << Log::kv("File", file);
                return false;
            }
            if (FVerbose) {
                KX_LOG_THIS(Log::llTrace) << std::hex << "Defragmented samples, appending atom: "
                                          << Log::kv("Info", atom) << Log::kv("File", file);
            }
            return appendMediaData(file, atom);
        }
        // UnableToEvaluate shares the fallback below with files that are not analyzable; a result
        // of another kind rejects the file.
        if (result != UnableToEvaluate)
            return false;
    }
    KX_LOG_THIS(Log::llWarning) << std::hex << "Sample validation could not be performed, assuming unfragmented."
                                << Log::kv("File", file);
    FUnchecked = true;
    const std::shared_ptr<AtomInformation> atom = createTopLevelAtomInformation(mdatPosition);
    return atom && appendMediaData(file, atom);
}

// Looks for the missing media data behind the atoms already collected. Each hit for the type code
// must pass the header check, then the cheap comparisons of its logical range with the sample
// range, and only then the sample validation. A rejected hit moves the scan on to the next one.
// The loop ends with the first accepted candidate, with no further hit, or when the file yields no
// sample collection. Atoms are inserted only on acceptance, so no snapshot is needed as in
// assembleFileMissMoov.
bool DefragContentAnalyzerQuickTime::assembleFileHaveMoovMissMdat(std::shared_ptr<LogicalFile> file)
{
    if (FVerbose) {
        KX_LOG_THIS(Log::llTrace) << std::hex << "Assembly attempt: " << Log::kv("File", file);
    }
    const uint64_t total = size();
    uint64_t scanPosition = file->layout().sourceEnd();
    // The window is limited both by FMaxSpan and by the source: from 0x1000 with a span of 0x10000
    // and a total of 0x8000 it ends at 0x8000.
    const uint64_t scanEnd = std::min(Utils::saturatingAdd(scanPosition, FMaxSpan), total);
    while (true) {
        if (FVerbose) {
            KX_LOG_THIS(Log::llTrace) << std::hex << "Scan for mdat atom: " << Log::kv("ScanPos", scanPosition)
                                      << Log::kv("ScanEndPosition", scanEnd) << Log::kv("File", file);
        }
        const uint64_t found = scanForAnyKey({fourCC("mdat")}, scanPosition, scanEnd);
        if (found == kUnset) {
            KX_LOG_THIS(Log::llWarning) << std::hex << "Could not find mdat: " << Log::kv("File", file);
            return false;
        }
        // Moving on before the first check guarantees progress on every continue. A type code
        // found at 0x2004 belongs to an atom at 0x2000, as the 4-byte size field precedes it, and
        // the next scan starts at 0x2008.
        scanPosition = found + 4;
        // A hit this close to the start has no room for the size field, and the subtraction below
        // would wrap.
        if (found < 4)
            continue;
        const uint64_t mdatPosition = found - 4;
        const std::optional<Atom64> header = headerAt(mdatPosition);
        if (FVerbose) {
            KX_LOG_THIS(Log::llTrace) << std::hex << "Found potential mdat: "
                                      << Log::kv("MdatAtom", header.value_or(Atom64()))
                                      << Log::kv("MdatBeginPos", mdatPosition) << Log::kv("File", file);
        }
        if (!header || !isValidTopLevelAtom(*header, mdatPosition, total)) {
            if (FVerbose) {
                KX_LOG_THIS(Log::llTrace) << std::hex << "Invalid atom: " << Log::kv("MdatAtom", header.value_or(Atom64()))
                                          << Log::kv("File", file);
            }
            continue;
        }
        const uint64_t mdatSize = header->size();
        const uint64_t logicalLength = file->layout().logicalLength();
        // With 0x400 bytes collected and an mdat of 0x10000 bytes, the samples have to lie between
        // 0x400 and 0x10400.
        const uint64_t mdatLogicalEnd = Utils::saturatingAdd(logicalLength, mdatSize);
        // The collection is made from the file alone, not from the candidate, so a failure ends
        // the search instead of moving on to the next mdat. Once created it serves the later
        // candidates too.
        if (!file->samples() && !file->createSampleCollection()) {
            KX_LOG_THIS(Log::llWarning) << std::hex << "Could not create sample collection." << Log::kv("File", file);
            return false;
        }
        const SampleExtent samples = sampleExtent(*file);
        // Sample offsets count from the start of the logical file, so one below logicalLength
        // points into the atoms before the media data. An empty collection gets past this test
        // with kUnset and is left to the next two.
        if (samples.FBegin < logicalLength) {
            if (FVerbose) {
                KX_LOG_THIS(Log::llTrace) << std::hex << "Samples begin before mdat logical position: "
                                          << Log::kv("BeginOfSamples", samples.FBegin)
                                          << Log::kv("MdatAtom", *header) << Log::kv("File", file);
            }
            continue;
        }
        if (samples.FEnd > mdatLogicalEnd) {
            if (FVerbose) {
                KX_LOG_THIS(Log::llTrace) << std::hex << "Samples end after mdat logical end: "
                                          << Log::kv("EndOfSamples", samples.FEnd)
                                          << Log::kv("MdatAtom", *header) << Log::kv("File", file);
            }
            continue;
        }
        // An mdat much larger than the samples probably belongs to another file. For 1000 bytes, a
        // sample range of 950 is enough and one of 949 is not.
        if (double(samples.size()) < double(mdatSize) * kCoverage) {
            if (FVerbose) {
                KX_LOG_THIS(Log::llTrace) << std::hex << "Samples cover less than 95% of mdat: "
                                          << Log::kv("SizeOfSamples", samples.size())
                                          << Log::kv("MdatAtom", *header) << Log::kv("File", file);
            }
            continue;
        }

        SampleAnalyzer analyzer(this, file, FVerbose, FAllocationUnit, FMaxSpan);
        analyzer.setGrid(FAllocationUnitKnown, start());
        uint32_t initialMatches = 0;
        // A candidate that cannot be analyzed keeps zero matches and is dropped below. It is not
        // assumed to be unfragmented, because here the position is merely a hit of the scan.
        const ESampleAnalyzerResult result =
            analyzer.isAnalyzable() ? analyzer.validateSamples(logicalLength, mdatPosition, initialMatches)
                                    : UnableToEvaluate;
        if (analyzer.isAnalyzable() && result == SamplesOk) {
            const std::shared_ptr<AtomInformation> atom = createTopLevelAtomInformation(mdatPosition);
            if (atom) {
                if (FVerbose) {
                    KX_LOG_THIS(Log::llTrace) << std::hex << "Validated samples, appending atom: "
                                              << Log::kv("Info", atom) << Log::kv("File", file);
                }
                return appendMediaData(file, atom);
            }
            // The samples fit but no atom could be built, so the search goes on without trying a
            // reassembly.
            continue;
        }
        // Good samples at the start suggest the right mdat with a break further on: two matches
        // lead to a reassembly, one match leaves the candidate ignored.
        if (analyzer.isAnalyzable() && initialMatches >= kMinimumInitialMatches) {
            FileLayoutSection section = FileLayoutSection::openEnded(mdatPosition, logicalLength, mdatSize);
            if (analyzer.defragmentMdat(section)) {
                if (const std::shared_ptr<AtomInformation> atom = createTopLevelAtomInformation(section)) {
                    if (FVerbose) {
                        KX_LOG_THIS(Log::llTrace) << std::hex << "Defragmented samples, appending atom: "
                                                  << Log::kv("Info", atom) << Log::kv("File", file);
                    }
                    return appendMediaData(file, atom);
                }
            }
            continue;
        }
        if (FVerbose) {
            KX_LOG_THIS(Log::llTrace) << std::hex << "Not enough matching initial frames, ignoring mdat: "
                                      << Log::kv("File", file);
        }
    }
}

// For a source in which the media data lies before the head of its own file: the atoms found
// behind it are put at logical offset 0 and the media data follows them.
bool DefragContentAnalyzerQuickTime::assembleFileReverseOrder(std::shared_ptr<LogicalFile> file)
{
    return assembleFileMissMoov(std::move(file), ESearch::HeadAtoms);
}

// For a file whose head is already collected: the movie header is searched behind the media data
// and stays behind it in the logical file.
bool DefragContentAnalyzerQuickTime::assembleFileMissMoovHaveMdatHeader(std::shared_ptr<LogicalFile> file)
{
    return assembleFileMissMoov(std::move(file), ESearch::TailAtoms);
}

bool DefragContentAnalyzerQuickTime::assembleFileMissMoovHaveMdat(std::shared_ptr<LogicalFile> file)
{
    KX_LOG_THIS(Log::llWarning) << std::hex << "FIXME: " << Log::kv("File", file);
    return assembleFileMissMoovHaveMdatHeader(std::move(file));
}

// Searches behind the known media data for a movie header, as the start of a head or of a tail
// depending on the search mode. From each plausible hit it inserts a run of adjacent atoms into
// the file, builds the samples from them and checks that these fit the media data. Then the media
// data itself is reassembled and inserted. Since the atoms go in before the candidate is proven,
// each pass that fails is undone from a snapshot at the start of the next.
bool DefragContentAnalyzerQuickTime::assembleFileMissMoov(std::shared_ptr<LogicalFile> file, ESearch search)
{
    const bool head = search == ESearch::HeadAtoms;
    if (FVerbose) {
        KX_LOG_THIS(Log::llTrace) << std::hex << "Assembly attempt: " << Log::kv("File", file);
    }
    // Without a media data position there is nothing to search behind.
    const uint64_t mdatPosition = file->FCandidateMdatPositionInSource;
    const std::optional<Atom64> mdatHeader = headerAt(mdatPosition);
    if (!mdatHeader)
        return false;
    const uint64_t mdatSize = mdatHeader->size();
    const uint64_t total = size();
    // The size declared in the header sets the starting point: media data at 0x1000 with 0x5000
    // bytes is searched behind from 0x6000 on.
    uint64_t scanPosition = Utils::saturatingAdd(mdatPosition, mdatSize);
    const uint64_t scanEnd = std::min(Utils::saturatingAdd(scanPosition, FMaxSpan), total);
    // Empty until a candidate passes the header checks, as earlier rejections have not changed the
    // file. The restore comes before the next scan, so the file is also back in its former state
    // when that scan finds nothing and false is returned.
    std::shared_ptr<LogicalFile> snapshot;

    while (true) {
        // A rejected candidate leaves nothing behind: its atoms, tracks and samples go.
        if (snapshot) {
            *file = *snapshot;
            // Without the reset, a later candidate rejected by its header would cause a needless
            // second restore.
            snapshot.reset();
        }
        if (FVerbose) {
            KX_LOG_THIS(Log::llTrace) << std::hex << (head ? "Scan for head atoms: " : "Scan for tail atoms: ")
                                      << Log::kv("ScanPos", scanPosition) << Log::kv("ScanEndPosition", scanEnd)
                                      << Log::kv("File", file);
        }
        const uint64_t found = scanForAnyKey({fourCC("moov"), fourCC("ftyp")}, scanPosition, scanEnd);
        if (found == kUnset) {
            if (FVerbose) {
                KX_LOG_THIS(Log::llTrace) << std::hex
                                          << (head ? "Could not find head atoms: " : "Could not find tail atoms: ")
                                          << Log::kv("File", file);
            }
            return false;
        }
        scanPosition = found + 4;
        if (found < 4)
            continue;
        const uint64_t position = found - 4;
        const std::optional<Atom64> header = headerAt(position);
        const Atom64 shown = header.value_or(Atom64());
        if (FVerbose) {
            if (head) {
                KX_LOG_THIS(Log::llTrace) << std::hex << "Found potential head begin atom:" << Log::kv("HeadAtom", shown)
                                          << Log::kv("HeadBeginPosInSource", position) << Log::kv("File", file);
            } else {
                KX_LOG_THIS(Log::llTrace) << std::hex << "Found potential tail begin atom:" << Log::kv("TailAtom", shown)
                                          << Log::kv("TailBeginPos", position) << Log::kv("File", file);
            }
        }
        if (!header || !isValidTopLevelAtom(*header, position, total)) {
            if (FVerbose) {
                KX_LOG_THIS(Log::llTrace) << std::hex << "Invalid atom: " << Log::kv(head ? "HeadAtom" : "TailAtom", shown)
                                          << Log::kv("File", file);
            }
            continue;
        }
        // A file's head starts on its allocation grid like the file's first atom did.
        if (head && position % FAllocationUnit != 0) {
            if (FVerbose) {
                KX_LOG_THIS(Log::llTrace) << std::hex << "Atom not aligned: " << Log::kv("HeadAtom", shown)
                                          << Log::kv("HeadBeginPosInSource", position) << Log::kv("File", file);
            }
            continue;
        }
        // The head is already in place in this mode, so only a moov can begin the tail.
        if (!head && header->ID == fourCC("ftyp")) {
            if (FVerbose) {
                KX_LOG_THIS(Log::llTrace) << std::hex << "ftyp atoms should be at front: " << Log::kv("TailAtom", shown);
            }
            continue;
        }

        // For a tail both positions are known now: with 0x20 bytes collected and an mdat of
        // 0x1000, the media data starts at 0x20 and the tail at 0x1020. For a head the list starts
        // at 0, and the place of the media data follows only once the list is complete.
        const uint64_t mdatLogicalPosition = head ? 0 : file->layout().logicalLength();
        uint64_t logicalPosition = head ? 0 : Utils::saturatingAdd(mdatLogicalPosition, mdatSize);
        if (FVerbose) {
            if (head) {
                KX_LOG_THIS(Log::llTrace) << std::hex << "Starting head atom list: "
                                          << Log::kv("HeadPositionInLogicalFile", logicalPosition)
                                          << Log::kv("HeadPositionInSource", position);
            } else {
                KX_LOG_THIS(Log::llTrace) << std::hex << "Starting tail atom list: "
                                          << Log::kv("TailPositionInLogicalFile", logicalPosition)
                                          << Log::kv("TailPositionInSource", position);
            }
        }
        snapshot = std::make_shared<LogicalFile>(*file);
        uint64_t listPosition = position;
        // Stays at the candidate's start if no atom is taken, so the scan then simply continues
        // behind the type code.
        uint64_t lastEnd = position;
        std::shared_ptr<AtomInformation> atom = createTopLevelAtomInformation(listPosition);
        const char* const positionKey = head ? "HeadPositionInSource" : "TailPositionInSource";
        // Each atom is read where the previous one ended, in the source and in the logical file
        // alike. A ftyp of 0x20 bytes at 0x8000 and a moov of 0x1000 get the logical offsets 0 and
        // 0x20, and the next atom is tried at 0x9020.
        while (atom) {
            // The file's media data is the atom at mdatPosition, which is inserted at the end, so
            // a second one closes the list.
            if (head && atom->identifier() == fourCC("mdat")) {
                if (FVerbose) {
                    KX_LOG_THIS(Log::llTrace) << std::hex << "Ending head atom list, found another mdat: "
                                              << Log::kv(positionKey, listPosition);
                }
                break;
            }
            FileLayoutSection& section = atom->section();
            if (logicalPosition != kUnset)
                section.setParentBegin(logicalPosition);
            if (head ? !canAppendFileHeadAtom(file, atom) : !canAppendFileTailAtom(file, atom)) {
                if (FVerbose) {
                    KX_LOG_THIS(Log::llTrace) << std::hex
                                              << (head ? "Ending head atom list, could not append atom: "
                                                       : "Ending tail atom list, could not append atom: ")
                                              << Log::kv(positionKey, listPosition) << Log::kv("Info", atom);
                }
                break;
            }
            file->insertChildAtom(atom);
            // The reference points into the current atom, so both ends are read before atom is
            // replaced.
            lastEnd = listPosition = section.sourceEnd();
            logicalPosition = section.parentEnd();
            atom = createTopLevelAtomInformation(listPosition);
            if (!atom && FVerbose) {
                KX_LOG_THIS(Log::llTrace) << std::hex
                                          << (head ? "Ending head atom list, could not create atom: "
                                                   : "Ending tail atom list, could not create atom: ")
                                          << Log::kv(positionKey, listPosition);
            }
        }
        // The next pass searches behind the atoms just taken.
        scanPosition = std::max(scanPosition, lastEnd);

        // The movie header came with this candidate, so a failure rejects only the candidate and
        // the search continues.
        if (!file->samples() && !file->createSampleCollection()) {
            KX_LOG_THIS(Log::llWarning) << std::hex
                                        << (head ? "Could not create sample collection for head."
                                                 : "Could not create sample collection for tail.")
                                        << Log::kv("File", file);
            continue;
        }
        // The head atoms are part of the length by now; with the ftyp and moov of the example
        // above, the media data begins at 0x1020.
        const uint64_t mdatLogical = head ? file->layout().logicalLength() : mdatLogicalPosition;
        const SampleExtent samples = sampleExtent(*file);
        // Having no samples gives a size of 0, which fails here for media data that is not empty,
        // before the kUnset offsets are compared.
        if (double(samples.size()) < double(mdatSize) * kCoverage) {
            if (FVerbose) {
                KX_LOG_THIS(Log::llTrace) << std::hex << "Samples cover less than 95% of mdat: "
                                          << Log::kv("SizeOfSamples", samples.size())
                                          << Log::kv("MdatAtom", *mdatHeader) << Log::kv("File", file);
            }
            continue;
        }
        if (samples.FBegin < mdatLogical) {
            if (FVerbose) {
                KX_LOG_THIS(Log::llTrace) << std::hex << "Samples begin before mdat logical position: "
                                          << Log::kv("BeginOfSamples", samples.FBegin)
                                          << Log::kv("MdatAtom", *mdatHeader) << Log::kv("File", file);
            }
            continue;
        }
        if (samples.FEnd > Utils::saturatingAdd(mdatLogical, mdatSize)) {
            if (FVerbose) {
                KX_LOG_THIS(Log::llTrace) << std::hex << "Samples end after mdat logical end: "
                                          << Log::kv("EndOfSamples", samples.FEnd)
                                          << Log::kv("MdatAtom", *mdatHeader) << Log::kv("File", file);
            }
            continue;
        }

        // There is no validateSamples pass in this strategy; a candidate whose sample range fits
        // goes straight to the reassembly.
        SampleAnalyzer analyzer(this, file, FVerbose, FAllocationUnit, FMaxSpan);
        analyzer.setGrid(FAllocationUnitKnown, start());
        // Behind the head the media data's end is open; before a tail it ends where the tail
        // begins, with room for at least one gap.
        FileLayoutSection section =
            head ? FileLayoutSection::openEnded(mdatPosition, mdatLogical, mdatSize)
                 : FileLayoutSection::withGaps(mdatPosition, position, mdatLogical, mdatSize);
        // A section without a source begin describes no usable range, so the candidate is given up
        // without a reassembly.
        if (section.sourceBegin() != kUnset && analyzer.defragmentMdat(section)) {
            if (const std::shared_ptr<AtomInformation> mdat = createTopLevelAtomInformation(section)) {
                if (FVerbose) {
                    KX_LOG_THIS(Log::llTrace) << std::hex << "Defragmented samples, appending atom: "
                                              << Log::kv("Section", section) << Log::kv("Info", mdat)
                                              << Log::kv("File", file);
                }
                // The section was created with its logical position, so it is not set again as in
                // appendMediaData. In the tail case that position lies between the head and the
                // tail already inserted. Returning here skips the restore, which keeps the
                // accepted atoms.
                file->insertChildAtom(mdat);
                return true;
            }
        }
        if (FVerbose) {
            KX_LOG_THIS(Log::llTrace) << std::hex << "Couldn't assemble mdat using current moov: "
                                      << Log::kv(head ? "HeadBeginPosInSource" : "TailBeginPos", position)
                                      << Log::kv("File", file);
        }
    }
}

}  // namespace ContentRecognition::QuickTime
