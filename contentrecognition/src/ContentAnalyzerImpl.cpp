/*
 * Scans a view block by block for file signatures and turns the recognized starts into found
 * files. At each probe the signature trie names candidate types, recognizers validate and size
 * them, and accepted extents join the FFoundFiles queue; types sized by the start of the next file
 * wait in FPendingRecognitions until something ends them. A defragmentation manager, if present,
 * takes some types over completely and is asked first about others, and its files join the same
 * queue. FEndOfRecognizedData links these paths, since it decides which later probes are passed
 * over. An existing FScanView marks an active scan: the option setters refuse to work while it
 * exists, and stopScan resets the scan state.
 */
#include "ContentAnalyzerImpl.h"

#include "ContentRecognition/ContentRecognizer.h"
#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentRecognition/ContentTypeRegister.h"
#include "Log/Log.h"
#include "Log/ObjectDescriber.h"
#include "Utils/DataAccessError.h"
#include "Utils/DataView.h"
#include "Utils/ExtentSet.h"
#include "Utils/Saturate.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string_view>

namespace ContentRecognition
{

namespace
{
std::string_view nameOf(const ContentTypeDefinition& definition)
{
    // The name may fill its whole array without a terminator, so the search for one stops at the
    // array's size.
    return std::string_view(definition.Name, strnlen(definition.Name, sizeof(definition.Name)));
}

/// Wiped or erased data: every byte of the block 00, or every byte FF.
bool isErasedBlock(const uint8_t* block, uint32_t length)
{
    // Comparing the block with itself shifted by one byte proves that all neighbours are equal, so
    // the first byte stands for the whole block. The bytes 00 00 01 fail because the second pair
    // differs. The length must be at least 1: with 0 the subtraction would wrap around.
    return (block[0] == 0x00 || block[0] == 0xFF) &&
           std::memcmp(block, block + 1, length - 1) == 0;
}
}  // namespace

ContentAnalyzerImpl::ContentAnalyzerImpl() : ContentAnalyzerImpl(ContentTypeRegister::getInstance())
{
}

// A type's index in the register is also its index in the per-type tables filled here and in the
// matches the trie reports, so the tables must be filled in the same order and without gaps.
ContentAnalyzerImpl::ContentAnalyzerImpl(const ContentTypeRegister& types)
    : FRegister(types), FDefragManagerFactory(&createDefragManager)
{
    const uint32_t count = types.registrationCount();
    FContentTypes.reserve(count);
    FDefinitions.reserve(count);
    for (uint32_t index = 0; index < count; ++index) {
        const ContentTypeDefinition* definition = types.registration(index).FDefinition;
        FContentTypes.push_back(std::make_unique<ContentTypeImpl>(definition, this, index));
        FDefinitions.push_back(definition);
        // The first definition of a shared name keeps it.
        FTypeIndexByName.emplace(std::string(nameOf(*definition)), index);
    }
    FDisableCounts.assign(count, 0);
    FActive.resize(count);
    FLeftToManager.resize(count);
    FManagerTakes.resize(count);
    FManagerFirst.resize(count);
    // Built once over every type; which of them take part is decided at each lookup.
    FSignatureTrie.build(FDefinitions);
    // collect receives only a pointer to these buffers and no capacity, so they get their full
    // size here and must not shrink later.
    FMatches.resize(FSignatureTrie.maxMatches());
    FManagedMatches.resize(FSignatureTrie.maxMatches());
    // Has to come last: refreshActivity reads the disable counts and the manager sets, which need
    // their size first.
    refreshAllActivity();
}

ContentAnalyzerImpl::~ContentAnalyzerImpl()
{
    if (FScanView)
        (void)stopScan();
}

ContentType* ContentAnalyzerImpl::contentTypeAt(uint32_t index) const
{
    return index < FContentTypes.size() ? FContentTypes[index].get() : nullptr;
}

ContentType* ContentAnalyzerImpl::contentTypeByName(const char* name) const
{
    if (!name)
        return nullptr;
    const auto it = FTypeIndexByName.find(name);
    return it == FTypeIndexByName.end() ? nullptr : FContentTypes[it->second].get();
}

ErrorCodes::EResult ContentAnalyzerImpl::setOverlapping(bool overlapping)
{
    if (FScanView)
        return ErrorCodes::resActive;
    FOverlapping = overlapping;
    return ErrorCodes::resOK;
}

ErrorCodes::EResult ContentAnalyzerImpl::setDefragmentation(bool defragmentation)
{
    if (FScanView)
        return ErrorCodes::resActive;
    FDefragmentation = defragmentation;
    return ErrorCodes::resOK;
}

ErrorCodes::EResult ContentAnalyzerImpl::setAllocationGeometry(std::vector<AllocationGeometry> geometry)
{
    if (FScanView)
        return ErrorCodes::resActive;
    // All entries are checked before any is stored, so one invalid entry leaves the previous
    // geometry in force. An empty list passes and clears it.
    for (const AllocationGeometry& entry : geometry) {
        if (!entry.isValid())
            return ErrorCodes::resInvalidParameter;
    }
    FAllocationGeometry = std::move(geometry);
    return ErrorCodes::resOK;
}

ErrorCodes::EResult ContentAnalyzerImpl::startScan(Utils::DataView* view, uint64_t, uint64_t endBlock,
                                                   uint32_t sectorBeginOffset,
                                                   uint32_t sectorEndOffset)
{
    if (FScanView)
        return ErrorCodes::resActive;
    if (!view || view->blockCount() == 0 || view->blockSize() == 0)
        return ErrorCodes::resInvalidParameter;
    const uint32_t blockSize = view->blockSize();
    // The offsets form a half-open range of probe positions within each block: 0 and 1 probe only
    // the block's first byte, 0 and the block size probe every byte. Equal offsets below the block
    // size are accepted and probe nothing.
    if (sectorBeginOffset > sectorEndOffset || sectorEndOffset > blockSize ||
        sectorBeginOffset >= blockSize)
        return ErrorCodes::resInvalidParameter;
    // A scan beyond the view's last block would only end in a read error at its first probe.
    uint64_t end;
    // The product must fit in 64 bits because scanEnd and the position arithmetic repeat it
    // without a check.
    if (endBlock > view->blockCount() || __builtin_mul_overflow(endBlock, blockSize, &end))
        return ErrorCodes::resInvalidParameter;

    FEndBlock = endBlock;
    FView = view;
    FEndOfRecognizedData = 0;
    FCurrentBlock = 0;
    FBeginBlock = 0;
    FSectorBeginOffset = sectorBeginOffset;
    FSectorEndOffset = sectorEndOffset;
    FScanError = ErrorCodes::resOK;
    FMemo.clear();

    if (FDefragmentation) {
        FDefragManager =
            FDefragManagerFactory ? FDefragManagerFactory(view, FAllocationGeometry) : nullptr;
        if (FDefragManager) {
            for (uint32_t type = 0; type < FDefinitions.size(); ++type) {
                const ContentTypeDefinition& definition = *FDefinitions[type];
                // A type the manager does not handle, or that is not flagged Defragmentable, ends
                // up in neither set and is carved normally. FManagerTakes removes a type from the
                // signature scan; FManagerFirst leaves it there, but askManagerFirst consults the
                // manager before it is carved.
                const bool handled = (definition.ScanFlags & Defragmentable) &&
                                     FDefragManager->handlesContentType(definition);
                const bool kept = handled && FDefragManager->keepsInSignatureScan(definition);
                FManagerTakes.set(type, handled && !kept);
                FManagerFirst.set(type, kept);
            }
        } else {
            KX_LOG_THIS(Log::llInfo) << "No reassembly is available: fragmented types are carved"
                                        " as contiguous files";
        }
    }
    FScanView = std::make_unique<ContentAnalyzerScanView>(view, 0, end, &FMemo);
    // FManagerTakes may have just changed, so types taken over by the manager must move from
    // FActive to FLeftToManager before the first probe.
    refreshAllActivity();
    return ErrorCodes::resOK;
}

ErrorCodes::EResult ContentAnalyzerImpl::scanNextBlock()
{
    if (!FScanView)
        return ErrorCodes::resInactive;
    // An error sticks: further calls return the same code until stopScan clears it, and the failed
    // block is not counted as scanned.
    if (FScanError != ErrorCodes::resOK)
        return FScanError;
    if (FCurrentBlock >= FEndBlock)
        return ErrorCodes::resOK;

    const uint64_t blockStart = FCurrentBlock * FView->blockSize();
    for (uint32_t offset = FSectorBeginOffset; offset < FSectorEndOffset; ++offset) {
        const uint64_t position = blockStart + offset;
        // The view must stand at the probe before the step, because signature windows and
        // recognizers read relative to it.
        FScanView->moveTo(position);
        const ErrorCodes::EResult result = doScanStep(position);
        if (result != ErrorCodes::resOK) {
            FScanError = result;
            return result;
        }
        // A file that reaches past this probe ends the work on the block. With blocks of 512, a
        // file of 5000 bytes at 1024 ends at 6024; the block at 5632 is left after its first
        // probe, and probing for signatures resumes at 6144.
        if (!FOverlapping && FEndOfRecognizedData > position)
            break;
    }
    ++FCurrentBlock;
    // The closing work belongs to the call that completes the last block, so its files are already
    // queued when isFinished turns true. Later calls return above, which keeps it from running
    // twice.
    if (FCurrentBlock == FEndBlock)
        finishScan();
    return ErrorCodes::resOK;
}

ErrorCodes::EResult ContentAnalyzerImpl::stopScan()
{
    if (!FScanView)
        return ErrorCodes::resInactive;
    FCurrentBlock = 0;
    FBeginBlock = 0;
    FEndBlock = 0;
    FSectorBeginOffset = 0;
    FSectorEndOffset = 0;
    FEndOfRecognizedData = 0;
    FScanError = ErrorCodes::resOK;
    FDefragManager.reset();
    // Found files that were not taken are lost here, so a caller has to drain the queue before
    // stopping.
    FFoundFiles.clear();
    // Pending files are dropped without becoming found files; their views go with them.
    FPendingRecognitions.clear();
    FScanView.reset();
    // The counts and the list of disabled types describe the same state and are cleared together;
    // otherwise a type could stay switched off in the next scan.
    std::fill(FDisableCounts.begin(), FDisableCounts.end(), 0);
    FDisabledUntil.clear();
    FManagerTakes.resize(FDefinitions.size());
    FManagerFirst.resize(FDefinitions.size());
    FMemo.clear();
    FView = nullptr;
    refreshAllActivity();
    return ErrorCodes::resOK;
}

uint64_t ContentAnalyzerImpl::currentPosition() const
{
    return FView ? FCurrentBlock * FView->blockSize() : 0;
}

uint64_t ContentAnalyzerImpl::totalSize() const
{
    // Without a scan the total is 1, so dividing the position by it gives 0 instead of a division
    // by zero.
    return FView ? (FEndBlock - FBeginBlock) * FView->blockSize() : 1;
}

bool ContentAnalyzerImpl::isFinished() const { return FScanView && FCurrentBlock >= FEndBlock; }

bool ContentAnalyzerImpl::takeFoundFile(FoundFile& out)
{
    if (FFoundFiles.empty())
        return false;
    // Files leave in the order they were queued; out stays untouched when the queue is empty.
    out = std::move(FFoundFiles.front());
    FFoundFiles.pop_front();
    return true;
}

// Works in the middle of a scan too: the next signature lookup already uses the changed set.
void ContentAnalyzerImpl::contentTypeEnabledChanged(uint32_t typeIndex) { refreshActivity(typeIndex); }

void ContentAnalyzerImpl::describe(Log::ObjectDescriber& describer) const
{
    describer.field("FCurrentBlock", FCurrentBlock);
    describer.field("FBeginBlock", FBeginBlock);
    describer.field("FEndBlock", FEndBlock);
    describer.field("FEndOfRecognizedData", FEndOfRecognizedData);
}

// Needs an active scan, since FView is null otherwise.
uint64_t ContentAnalyzerImpl::scanEnd() const { return FEndBlock * FView->blockSize(); }

void ContentAnalyzerImpl::refreshActivity(uint32_t typeIndex)
{
    if (typeIndex >= FContentTypes.size())
        return;
    // An open type is enabled and not held back by a file of its own kind. It belongs to exactly
    // one of the two sets, depending on whether the manager takes it; a type that is not open
    // belongs to neither.
    const bool open = FContentTypes[typeIndex]->isEnabled() && FDisableCounts[typeIndex] == 0;
    const bool managed = FManagerTakes.test(typeIndex);
    FActive.set(typeIndex, open && !managed);
    FLeftToManager.set(typeIndex, open && managed);
}

void ContentAnalyzerImpl::refreshAllActivity()
{
    for (uint32_t type = 0; type < FContentTypes.size(); ++type)
        refreshActivity(type);
}

std::shared_ptr<ContentRecognizer> ContentAnalyzerImpl::createRecognizer(uint32_t typeIndex)
{
    // The recognizer keeps working on the scan view it is given here, so it is only meaningful
    // while that view stands at the candidate's start. This is why queuePending stores the two
    // together.
    return FRegister.createRecognizer(FContentTypes[typeIndex].get(), typeIndex, FScanView.get());
}

template <class Analysis>
bool ContentAnalyzerImpl::guarded(ContentRecognizer& recognizer, bool missingBytesReject,
                                  Analysis&& analysis)
{
    // Turns exceptions into a yes or no, so that damaged data costs one candidate and not the
    // scan. Only missing bytes leave the choice to the caller; every other exception ends in the
    // false at the bottom.
    try {
        analysis();
        return true;
    } catch (const Utils::DataAccessError& error) {
        KX_LOG_THIS(Log::llWarning) << "DataAccessError " << error;
        return !missingBytesReject;
    } catch (const std::exception& error) {
        // A hostile size can make an analysis ask for more memory than there is; the
        // candidate is rejected and the scan goes on.
        KX_LOG_THIS(Log::llError) << "Analysis failed: " << error.what() << " "
                                  << Log::kv("Recognizer", recognizer);
    } catch (...) {
        KX_LOG_THIS(Log::llError) << "Analysis failed " << Log::kv("Recognizer", recognizer);
    }
    return false;
}

bool ContentAnalyzerImpl::validate(ContentRecognizer& recognizer)
{
    bool accepted = false;
    // Missing bytes count as a rejection here: a candidate whose start cannot be read completely
    // is not accepted.
    return guarded(recognizer, true, [&] { accepted = recognizer.analyzeOnce(); }) && accepted;
}

bool ContentAnalyzerImpl::analyze(ContentRecognizer& recognizer, ErrorCodes::EResult& code)
{
    // Preset because missing bytes leave the lambda before it assigns a code, while guarded still
    // returns true. The caller then sees resOK and judges by the gathered results.
    code = ErrorCodes::resOK;
    // Missing bytes end the results: those gathered before stand.
    return guarded(recognizer, false, [&] { code = recognizer.analyzeResultCode(); });
}

ErrorCodes::EResult ContentAnalyzerImpl::doScanStep(uint64_t position)
{
    // Comes before the lookup, so that a type held back until exactly this position can match here
    // again.
    reenableUntilOffset(position);

    size_t count = 0;
    ErrorCodes::EResult result = recognize(position, count);
    if (result != ErrorCodes::resOK)
        return result;
    // The manager is consulted before the matches are tried, since it may claim this start and
    // remove matches from the list.
    if (FDefragManager && count != 0)
        count = askManagerFirst(position, count);

    // Closes the pending files whose greatest allowed end has been reached. A file begun at 1000
    // with a maximum of 5000 has the key 6000; a probe at 6144 closes it, and finalizePending cuts
    // the end back to 6000.
    completePendingUntil(position, position);

    for (size_t i = 0; i < count; ++i) {
        const uint32_t type = FMatches[i].FTypeIndex;
        const ContentTypeDefinition& definition = *FDefinitions[type];
        const bool untilNextFile =
            definition.SizeCalculationMethod == ESizeCalculationMethod::UntilNextFile;
        // A signature inside a file that analysis already found is part of that file, not the
        // start of another one.
        if (untilNextFile && position < FEndOfRecognizedData)
            continue;

        KX_LOG_THIS(Log::llDebug) << "Recognized " << Log::kv("CurCTD", definition);

        std::shared_ptr<ContentRecognizer> recognizer;
        // Eager validation has already run in recognize and left its recognizer at the same index.
        // A null entry means the type needs no validation by analysis, so a recognizer is created
        // below.
        if (FEagerValidation)
            recognizer = std::move(FEagerRecognizers[i]);
        if (!recognizer) {
            recognizer = createRecognizer(type);
            if (!recognizer)
                return ErrorCodes::resInternalError;
            if (definition.ValidationMethod == EValidationMethod::Analyze && !validate(*recognizer))
                continue;
        }

        // The size of such a file is unknown until something follows it, so it is queued without
        // analysis and settles this position.
        if (untilNextFile) {
            queuePending(position, type, std::move(recognizer));
            break;
        }

        ErrorCodes::EResult code;
        if (!analyze(*recognizer, code))
            continue;
        // A failed analysis only moves on to the next match, whereas an error code from the
        // recognizer stops the scan once the cleanup below is done.
        if (code != ErrorCodes::resOK) {
            result = code;
            break;
        }
        if (recognizer->results().empty())
            continue;
        // Earlier pending files end here, whatever the size checks decide.
        completeAllPending(position);
        acceptResults(position, type, *recognizer);
        // The first type with results settles the position, even if acceptResults drops them all
        // for their size.
        break;
    }
    // Recognizers of matches that were not reached belong to this position and must not survive
    // into the next probe.
    if (FEagerValidation)
        std::fill(FEagerRecognizers.begin(), FEagerRecognizers.end(), nullptr);

    handOver();
    return result;
}

ErrorCodes::EResult ContentAnalyzerImpl::recognize(uint64_t position, size_t& count)
{
    count = 0;
    // Inside recognized data no match is reported, yet the step goes on, so pending files,
    // disabled types and the manager are still attended to.
    if (!FOverlapping && position < FEndOfRecognizedData)
        return ErrorCodes::resOK;
    // One copy per probe: recognizers read through the same view and may move its buffers.
    uint8_t window[SignatureTrie::WindowSize];
    const uint8_t* bytes = FScanView->getData(0, SignatureTrie::WindowSize);
    // An unavailable window is an error that ends the scan, unlike a failed fetch of a distant
    // signature, which merely does not match.
    if (!bytes)
        return ErrorCodes::resDataViewError;
    std::memcpy(window, bytes, sizeof(window));

    // Signatures beyond the window (the tape archive's at 257) are compared where they lie;
    // bytes the view cannot supply match nothing.
    auto fetch = [this](uint32_t offset, uint32_t length) {
        return FScanView->getData(offset, length);
    };
    count = FSignatureTrie.collect(window, FActive, fetch, FMatches.data());

    // Types left to the manager are absent from FActive, so their starts would go unnoticed by
    // pending files without this separate lookup.
    if (FDefragManager && !FPendingRecognitions.empty())
        endPendingAtManagedStart(position, window);

    // Drops the matches that fail validation and closes the gaps, keeping match and recognizer at
    // the same index. If the second of three fails, the third moves to slot 1 and count becomes 2.
    if (FEagerValidation) {
        FEagerRecognizers.assign(FMatches.size(), nullptr);
        size_t kept = 0;
        for (size_t i = 0; i < count; ++i) {
            const uint32_t type = FMatches[i].FTypeIndex;
            std::shared_ptr<ContentRecognizer> recognizer;
            if (FDefinitions[type]->ValidationMethod == EValidationMethod::Analyze) {
                recognizer = createRecognizer(type);
                if (!recognizer)
                    return ErrorCodes::resInternalError;
                if (!validate(*recognizer))
                    continue;
            }
            FMatches[kept] = FMatches[i];
            FEagerRecognizers[kept] = std::move(recognizer);
            ++kept;
        }
        count = kept;
    }
    return ErrorCodes::resOK;
}

void ContentAnalyzerImpl::endPendingAtManagedStart(uint64_t position, const uint8_t* window)
{
    if (!FLeftToManager.any())
        return;
    auto fetch = [this](uint32_t offset, uint32_t length) {
        return FScanView->getData(offset, length);
    };
    // The lookup writes to its own buffer because FMatches already holds the matches of the
    // current probe.
    const size_t count =
        FSignatureTrie.collect(window, FLeftToManager, fetch, FManagedMatches.data());
    for (size_t i = 0; i < count; ++i) {
        const uint32_t type = FManagedMatches[i].FTypeIndex;
        std::shared_ptr<ContentRecognizer> recognizer = createRecognizer(type);
        if (!recognizer)
            continue;
        // For types without validation by analysis the signature alone counts as a start.
        const bool starts = FDefinitions[type]->ValidationMethod == EValidationMethod::Analyze
                                ? validate(*recognizer)
                                : true;
        if (starts) {
            // The manager will deliver the file that starts here; what came before ends here.
            completeAllPending(position);
            return;
        }
    }
}

void ContentAnalyzerImpl::acceptResults(uint64_t position, uint32_t typeIndex,
                                        const ContentRecognizer& recognizer, bool verified)
{
    const ContentTypeDefinition& definition = *FDefinitions[typeIndex];
    // Results are clipped at the scanned range's end: a size read from the data (or fixed by
    // the format) can reach past the device.
    const uint64_t room = scanEnd() - position;
    // A recognizer's extents are relative to the file's start. With 1000 bytes of room at position
    // 9000, the extent 200-1500 becomes 9200-10000, and one that begins at 1000 is dropped.
    for (const AnalyzeResult& result : recognizer.results()) {
        Utils::ExtentSet extents;
        for (const Utils::Extent& extent : result.FExtentSet) {
            if (extent.isEmpty() || extent.begin() >= room)
                continue;
            extents.append(position + extent.begin(), position + std::min(extent.end(), room));
        }
        // Measured after clipping, so a file cut at the end of the range can fall below its type's
        // minimum.
        const uint64_t size = extents.sum();
        if (size < definition.MinAllowedSize || size > definition.MaxAllowedSize) {
            KX_LOG_THIS(Log::llWarning)
                << "Calculated size " << size << " outside min/max range "
                << definition.MinAllowedSize << "-" << definition.MaxAllowedSize << " of type "
                << nameOf(definition);
            continue;
        }
        // The maximum keeps the mark from moving back when carveReturnedStart accepts a file that
        // lies behind the probe.
        FEndOfRecognizedData = std::max(FEndOfRecognizedData, position + size);
        // Matters above all in an overlapping scan, where probes go on inside the file and would
        // find its type again.
        if (definition.ScanFlags & DisableWithinFile)
            tempDisable(typeIndex, position + size);
        finalize(typeIndex, result.FFileTypeId, std::move(extents), result.FText, verified);
    }
}

void ContentAnalyzerImpl::queuePending(uint64_t position, uint32_t typeIndex,
                                       std::shared_ptr<ContentRecognizer> recognizer)
{
    const ContentTypeDefinition& definition = *FDefinitions[typeIndex];
    // The pending file keeps the view that stands at its start; probing goes on with a copy.
    std::unique_ptr<ContentAnalyzerScanView> view = std::move(FScanView);
    // The recognizer still refers to the old view, which therefore moves into the queue with it
    // instead of being repositioned.
    FScanView = view->clone();
    // Must precede the insertion below, or the new file would be ended at its own start.
    completeAllPending(position);
    // The mark goes no further than the start because the end is unknown; probing has to continue
    // inside the file to find what follows it.
    FEndOfRecognizedData = std::max(FEndOfRecognizedData, position);
    // Saturation keeps a very large maximum from wrapping to a small key, which would close the
    // file far too early.
    const uint64_t maxEnd = Utils::saturatingAdd(position, definition.MaxAllowedSize);
    FPendingRecognitions.emplace(maxEnd,
                                 PendingRecognition{typeIndex, std::move(recognizer), std::move(view)});
    KX_LOG_THIS(Log::llDebug) << "Queued pending recognized " << nameOf(definition)
                              << " with max size " << definition.MaxAllowedSize
                              << " and max end offset " << maxEnd;
}

void ContentAnalyzerImpl::handOver()
{
    if (!FDefragManager)
        return;
    const uint64_t position = FCurrentBlock * FView->blockSize();
    // The manager is driven only when the block start is a multiple of HandOverStep; finishScan
    // covers the remainder.
    if (position % HandOverStep != 0)
        return;
    FDefragManager->scanUntil(position);
    takeFromManager();
}

uint64_t ContentAnalyzerImpl::takeFromManager(uint64_t start, FileInf::EFileType typeAtStart)
{
    uint64_t pieceEnd = 0;
    while (FDefragManager->assembledFileCount() != 0) {
        FoundFile& file = FFoundFiles.emplace_back(FDefragManager->takeAssembledFile());
        // Zero can mean that no file begins at start, because the end of a non-empty extent is
        // above zero.
        if (!file.extents.isEmpty() && file.extents.front().begin() == start) {
            pieceEnd = file.extents.front().end();
            file.fileTypeId = typeAtStart;
        }
    }
    while (FDefragManager->returnedStartCount() != 0)
        carveReturnedStart(FDefragManager->takeReturnedStart());
    return pieceEnd;
}

size_t ContentAnalyzerImpl::askManagerFirst(uint64_t position, size_t count)
{
    const SignatureMatch* first = nullptr;
    for (size_t i = 0; i < count && !first; ++i) {
        if (FManagerFirst.test(FMatches[i].FTypeIndex))
            first = &FMatches[i];
    }
    if (!first)
        return count;
    // The bound is one past the probe so that the manager's range includes the start at position
    // itself.
    FDefragManager->scanUntil(position + 1);
    // The file keeps the id of the type carving would have tried first: the ids enabled for
    // the scan are those of the types in it.
    const uint64_t pieceEnd =
        takeFromManager(position, FDefinitions[first->FTypeIndex]->FileTypeIds[0]);
    if (pieceEnd == 0)
        return count;
    // The manager's file is the one that starts here: files sized until the next one end here,
    // and the scan passes over its first piece as over a carved file.
    completeAllPending(position);
    // Only the first piece is passed over, so data lying between the pieces of a fragmented file
    // is still scanned.
    FEndOfRecognizedData = std::max(FEndOfRecognizedData, pieceEnd);
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
        // Types the manager was asked about are settled by its file. The other matches stay and
        // are still tried, except those sized until the next file, which doScanStep skips because
        // the mark now lies past position.
        if (FManagerFirst.test(FMatches[i].FTypeIndex))
            continue;
        FMatches[kept] = FMatches[i];
        if (FEagerValidation)
            FEagerRecognizers[kept] = std::move(FEagerRecognizers[i]);
        ++kept;
    }
    return kept;
}

void ContentAnalyzerImpl::carveReturnedStart(const DefragManager::ReturnedStart& start)
{
    const uint64_t position = start.FOffset;
    if (position >= scanEnd())
        return;
    // The start lies behind the probe: the scan view visits it and comes back.
    const uint64_t probe = FScanView->beginOffset();
    // This can run in the middle of a probe whose matches are still to be analyzed, so every path
    // from here must reach the moveTo at the end.
    FScanView->moveTo(position);
    uint8_t window[SignatureTrie::WindowSize];
    const uint8_t* bytes = FScanView->getData(0, SignatureTrie::WindowSize);
    size_t count = 0;
    if (bytes) {
        std::memcpy(window, bytes, sizeof(window));
        auto fetch = [this](uint32_t offset, uint32_t length) {
            return FScanView->getData(offset, length);
        };
        count = FSignatureTrie.collect(window, FLeftToManager, fetch, FManagedMatches.data());
    }
    for (size_t i = 0; i < count; ++i) {
        const uint32_t type = FManagedMatches[i].FTypeIndex;
        const ContentTypeDefinition& definition = *FDefinitions[type];
        // Only types of the slot that returned the start are tried; another type with a matching
        // signature is passed over.
        if (FDefragManager->slotOfContentType(definition) != static_cast<int>(start.FSlot))
            continue;
        std::shared_ptr<ContentRecognizer> recognizer = createRecognizer(type);
        if (!recognizer)
            continue;
        if (definition.ValidationMethod == EValidationMethod::Analyze && !validate(*recognizer))
            continue;
        ErrorCodes::EResult code;
        // Unlike in doScanStep, an error code does not stop the scan here; it only rules out this
        // type.
        if (!analyze(*recognizer, code) || code != ErrorCodes::resOK || recognizer->results().empty())
            continue;
        acceptResults(position, type, *recognizer, start.FVerified);
        break;
    }
    FScanView->moveTo(probe);
}

void ContentAnalyzerImpl::finishScan()
{
    // Files sized until the next file that are still open end at the scanned range's end.
    completePendingUntil(scanEnd(), ~uint64_t(0));
    if (FDefragManager) {
        // Runs after the pending files are closed, so the manager has learned of their extents.
        // Finalizing can yield more files and returned starts, which are fetched right after.
        FDefragManager->finalize();
        takeFromManager();
    }
}

void ContentAnalyzerImpl::finalize(uint32_t typeIndex, FileInf::EFileType fileTypeId,
                                   Utils::ExtentSet extents, const std::string& text, bool verified)
{
    const ContentTypeDefinition& definition = *FDefinitions[typeIndex];
    // Tells the manager which bytes are in use. It has to happen before the extents are moved into
    // the found file.
    if (FDefragManager)
        FDefragManager->addAllocatedExtents(extents);
    if (extents.count() == 1) {
        KX_LOG_THIS(Log::llDebug) << "finalize '" << nameOf(definition) << "' Offset "
                                  << extents.front().begin() << " EOF " << extents.front().end()
                                  << " Size " << extents.sum();
    } else {
        KX_LOG_THIS(Log::llDebug) << "finalize '" << nameOf(definition) << "' Extent count "
                                  << extents.count() << " Size " << extents.sum();
    }
    FoundFile& file = FFoundFiles.emplace_back();
    file.contentType = FContentTypes[typeIndex].get();
    file.fileTypeId = fileTypeId;
    file.extents = std::move(extents);
    file.verified = verified;
    if (definition.NamingMethod == 1)
        file.setName(text);
}

void ContentAnalyzerImpl::finalizePending(PendingRecognition& pending, uint64_t end)
{
    const ContentTypeDefinition& definition = *FDefinitions[pending.FTypeIndex];
    const uint64_t start = pending.FView->beginOffset();
    // Never longer than the type allows, and never across wiped or erased space.
    end = std::min(end, Utils::saturatingAdd(start, definition.MaxAllowedSize));
    // Tested again below, since an erased run may begin right at the start and leave nothing to
    // report. For a file at 1024, a sufficiently long run from 4096 on gives the extent 1024-4096.
    if (end > start)
        end = erasedRunStart(start, end);
    if (end > start) {
        Utils::ExtentSet extents;
        extents.append(start, end);
        finalize(pending.FTypeIndex, definition.FileTypeIds[0], std::move(extents), std::string());
    }
    pending.FView.reset();
}

void ContentAnalyzerImpl::completePendingUntil(uint64_t end, uint64_t limit)
{
    // The keys ascend, so the loop can stop at the first file beyond limit. While limit selects
    // the files, end is where they are proposed to stop.
    while (!FPendingRecognitions.empty() && FPendingRecognitions.begin()->first <= limit) {
        auto node = FPendingRecognitions.extract(FPendingRecognitions.begin());
        finalizePending(node.mapped(), end);
    }
}

void ContentAnalyzerImpl::tempDisable(uint32_t typeIndex, uint64_t until)
{
    KX_LOG_THIS(Log::llInfo) << "tempDisable " << nameOf(*FDefinitions[typeIndex]) << " until "
                             << until;
    // A count rather than a flag, because one recognizer can deliver several results. With ends at
    // 4000 and 6000 the type has a count of 2, drops to 1 at 4000 and is sought again from 6000
    // on.
    ++FDisableCounts[typeIndex];
    FDisabledUntil.emplace(until, typeIndex);
    refreshActivity(typeIndex);
}

void ContentAnalyzerImpl::reenableUntilOffset(uint64_t position)
{
    while (!FDisabledUntil.empty() && FDisabledUntil.begin()->first <= position) {
        const uint32_t type = FDisabledUntil.begin()->second;
        KX_LOG_THIS(Log::llInfo) << "reenable " << nameOf(*FDefinitions[type]) << " at "
                                 << position;
        FDisabledUntil.erase(FDisabledUntil.begin());
        if (--FDisableCounts[type] == 0)
            refreshActivity(type);
    }
}

// Returns the start of the first erased run that begins before end and reaches ErasedRunLength, or
// end if there is none. Only whole blocks within the scanned range are examined.
uint64_t ContentAnalyzerImpl::erasedRunStart(uint64_t begin, uint64_t end)
{
    const uint32_t block = FView->blockSize();
    const uint64_t limit = scanEnd();
    const uint32_t segment = FView->segmentLength();
    // Rounded up to a block boundary: with blocks of 512, a begin of 1000 gives 1024, so the
    // partial first block is not judged.
    uint64_t position = (begin + block - 1) / block * block;
    uint64_t runStart = Utils::DataView::NotFound;
    const uint8_t* piece = nullptr;
    uint64_t pieceStart = 0;
    uint64_t pieceEnd = 0;
    while (position < limit && limit - position >= block) {
        // A run that has begun is followed past the end: it may still reach its length.
        if (runStart == Utils::DataView::NotFound && position >= end)
            break;
        if (position < pieceStart || position + block > pieceEnd) {
            // The rest of the segment in whole blocks, else the one block on its own.
            uint64_t length = block;
            if (segment >= block) {
                const uint64_t into = position - FView->segmentStart(position);
                // With segments of 65536 and blocks of 512, a position 1024 into its segment reads
                // 64512 bytes, which is 126 blocks at once.
                if (into < segment)
                    length = std::max<uint64_t>(block, (segment - into) / block * block);
            }
            length = std::min(length, limit - position);
            piece = FView->getData(position, static_cast<uint32_t>(length));
            // If the large read fails, a single block is tried, so one unreadable place does not
            // hide the readable blocks before it.
            if (!piece && length > block) {
                length = block;
                piece = FView->getData(position, block);
            }
            pieceStart = position;
            pieceEnd = piece ? position + length : position;
        }
        const bool erased =
            piece && isErasedBlock(piece + (position - pieceStart), block);
        if (!piece)
            pieceEnd = 0;  // an unreadable block is not erased; read afresh at the next one
        if (erased) {
            if (runStart == Utils::DataView::NotFound)
                runStart = position;
            // The current block counts towards the length, so the run is reported as soon as it is
            // long enough.
            if (position + block - runStart >= ErasedRunLength)
                return runStart;
        } else {
            // One block that is not erased, or not readable, breaks the run, and counting starts
            // afresh.
            runStart = Utils::DataView::NotFound;
        }
        position += block;
    }
    return end;
}

}  // namespace ContentRecognition
