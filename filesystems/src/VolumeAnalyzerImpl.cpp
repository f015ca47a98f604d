/*
 * Runs one file-system scanner per volume in a single forward pass over the device. File systems
 * are listed while idle; start() gives each readable entry a view of its own sectors, a scanner
 * and a volume to fill, and queues the entry at its first sector. Each step() serves the scanners
 * waiting at the current sector, queues the sector they want next and moves to the lowest one
 * queued. When nothing is queued or the device ends, the scanners finish and the state stays done
 * until reset().
 */
#include "FileSystems/VolumeAnalyzerImpl.h"

#include "FileSystems/Analyzer.h"
#include "FileSystems/FSScannerExFAT.h"
#include "FileSystems/FSScannerFAT.h"
#include "FileSystems/LayoutAnalyzer.h"
#include "FileSystems/VolumeImpl.h"
#include "Log/Log.h"
#include "SectorMath.h"
#include "Utils/SubsetDataView.h"

#include <stdexcept>

namespace FileSystems
{

namespace
{

/// The scanner for a file-system kind, or null for a kind no scanner reads.
std::unique_ptr<FSScanner> createScanner(const VolumeAnalyzerOptions& options,
                                         Utils::DataView* view, const FileSystemInfo& info)
{
    switch (info.FileSystem) {
    case fsFAT12:
    case fsFAT16:
    case fsFAT32:
        return std::make_unique<FSScannerFAT>(options, view, info);
    case fsExFAT:
        return std::make_unique<FSScannerExFAT>(options, view, info);
    default:
        return nullptr;
    }
}

}  // namespace

VolumeAnalyzerImpl::VolumeEntry::VolumeEntry() = default;
VolumeAnalyzerImpl::VolumeEntry::VolumeEntry(const FileSystemInfo& info) : FFileSystemInfo(info) {}
VolumeAnalyzerImpl::VolumeEntry::~VolumeEntry() = default;
// Entries hold unique_ptrs and cannot be copied, so the vector moves them when it grows or erases.
VolumeAnalyzerImpl::VolumeEntry::VolumeEntry(VolumeEntry&&) noexcept = default;
VolumeAnalyzerImpl::VolumeEntry& VolumeAnalyzerImpl::VolumeEntry::operator=(VolumeEntry&&) noexcept = default;

VolumeAnalyzerImpl::VolumeAnalyzerImpl(Utils::DataView* view) : Utils::DataViewDelegate(view)
{
    reset();
}

// Going through reset() releases the scanners before the views and volumes they were given
// pointers to.
VolumeAnalyzerImpl::~VolumeAnalyzerImpl() { reset(); }

ErrorCodes::EResult VolumeAnalyzerImpl::setOption(uint32_t index, uint64_t value)
{
    if (index >= VolumeAnalyzerOptionCount)
        return ErrorCodes::resOutOfBounds;
    FOptions[index] = value;
    return ErrorCodes::resOK;
}

// An index out of range reads as 0, which a caller cannot tell from an option set to 0.
uint64_t VolumeAnalyzerImpl::getOption(uint32_t index) const
{
    return index < VolumeAnalyzerOptionCount ? FOptions[index] : 0;
}

ErrorCodes::EResult VolumeAnalyzerImpl::addFileSystem(const FileSystemInfo& info)
{
    // Queued positions refer to entries by index, so the list may change only while idle.
    if (FState != lasIdle)
        return ErrorCodes::resBusy;
    FVolumes.emplace_back(info);
    return ErrorCodes::resOK;
}

ErrorCodes::EResult VolumeAnalyzerImpl::removeVolume(std::size_t index)
{
    if (FState != lasIdle)
        return ErrorCodes::resBusy;
    if (index >= FVolumes.size())
        return ErrorCodes::resOutOfBounds;
    // Later entries move down by one, so indices a caller kept for them no longer match.
    FVolumes.erase(FVolumes.begin() + std::ptrdiff_t(index));
    return ErrorCodes::resOK;
}

ErrorCodes::EResult VolumeAnalyzerImpl::addVolumes(const LayoutAnalyzer& layout)
{
    if (FState != lasIdle)
        return ErrorCodes::resBusy;
    // Filling only an empty list keeps volume i equal to file system i of the layout.
    if (!FVolumes.empty())
        return ErrorCodes::resNotEmpty;
    for (std::size_t i = 0; i < layout.fileSystemCount(); ++i)
        FVolumes.emplace_back(layout.fileSystemInfo(i));
    return ErrorCodes::resOK;
}

const VolumeAnalyzerImpl::VolumeEntry& VolumeAnalyzerImpl::entry(std::size_t index) const
{
    if (index >= FVolumes.size())
        throw std::out_of_range("VolumeAnalyzerImpl::entry: index out of range");
    return FVolumes[index];
}

// Leaves the entry with view, scanner and volume together or with none of them, so a test of
// FScanner alone tells whether it takes part in the run. An entry without a scanner stays in the
// list and keeps its index.
void VolumeAnalyzerImpl::createVolume(VolumeEntry& entry)
{
    const FileSystemInfo& info = entry.FFileSystemInfo;
    const uint64_t deviceBytes = size();
    const uint64_t begin = SectorMath::mul(info.FirstSector, SectorBytes64);
    // A declared end past the device is cut to the device size. The product saturates, so a huge
    // EndSector is cut as well instead of wrapping round to a small offset.
    const uint64_t end = std::min(SectorMath::mul(info.EndSector, SectorBytes64), deviceBytes);
    entry.FView = std::make_unique<Utils::SubsetDataView>(this, begin, end);
    entry.FScanner = createScanner(FOptions, entry.FView.get(), info);
    if (!entry.FScanner) {
        KX_LOG_THIS(Log::llDebug) << "No scanner for this file system" << Log::kv("Info", info);
        entry.FView.reset();
        return;
    }
    if (const int result = entry.FScanner->prepare(); result != 0) {
        KX_LOG_THIS(Log::llDebug) << "Scanner not ready" << Log::kv("Result", result)
                                  << Log::kv("Info", info);
        // The scanner goes first because it was built on the view's pointer.
        entry.FScanner.reset();
        entry.FView.reset();
        return;
    }
    entry.FVolume = std::make_unique<VolumeImpl>(info);
    entry.FScanner->setVolume(entry.FVolume.get());
}

// Works only from idle, so a finished analyzer needs reset() and a new list before it can run
// again.
ErrorCodes::EResult VolumeAnalyzerImpl::start()
{
    if (FState != lasIdle)
        return ErrorCodes::resBusy;
    if (FVolumes.empty())
        return ErrorCodes::resInvalidConfiguration;
    for (uint32_t i = 0; i < FVolumes.size(); ++i) {
        createVolume(FVolumes[i]);
        if (FVolumes[i].FScanner)
            FPendingPositions.emplace(FVolumes[i].FFileSystemInfo.FirstSector, i);
    }
    FCurrentBlock = 0;
    // Rounds down, so a partial sector at the end of the device is not counted.
    FEndBlock = size() / SectorBytes64;
    FState = lasRunning;
    hint(FEndBlock * SectorBytes64);
    KX_LOG_THIS(Log::llDebug) << "Started";
    return ErrorCodes::resOK;
}

ErrorCodes::EResult VolumeAnalyzerImpl::step()
{
    if (FState != lasRunning)
        return ErrorCodes::resInactive;

    // Bounds only how often scanners are served in place below; past it each one goes back through
    // the queue after a single call.
    const uint64_t serveLimit = 2 * uint64_t(FVolumes.size());
    uint64_t served = 0;
    while (!FPendingPositions.empty() && FPendingPositions.begin()->first <= FCurrentBlock) {
        const auto lowest = FPendingPositions.begin();
        uint64_t position = lowest->first;
        const uint32_t index = lowest->second;
        FPendingPositions.erase(lowest);

        VolumeEntry& entry = FVolumes[index];
        const uint64_t first = entry.FFileSystemInfo.FirstSector;
        do {
            // Scanners count sectors from the start of their volume, while the queue holds device
            // sectors, hence the subtraction here and the addition after it.
            entry.FScanner->nextPosition(position - first);
            uint64_t next = SectorMath::add(entry.FScanner->position(), first);
            // Forces progress when a scanner asks for the same or an earlier sector: at 100 an
            // answer of 90 becomes 101, so the loops end.
            if (next <= position)
                next = position + 1;
            position = next;
            ++served;
        } while (served <= serveLimit && position < FEndBlock && position <= FCurrentBlock);

        if (FCurrentBlock >= FEndBlock)
            break;
        // A scanner past its volume's end wants nothing more.
        if (position < entry.FFileSystemInfo.EndSector)
            FPendingPositions.emplace(position, index);
    }

    if (FPendingPositions.empty()) {
        FCurrentBlock = FEndBlock;
    } else {
        ++FCurrentBlock;
        // Jumps over sectors nobody wants: with 100 just served and 2048 lowest in the queue, the
        // next step is at 2048, not 101.
        FCurrentBlock = std::max(FCurrentBlock, FPendingPositions.begin()->first);
    }

    if (FCurrentBlock >= FEndBlock) {
        // Runs once per start(), as the state set below makes further steps return resInactive.
        for (VolumeEntry& entry : FVolumes)
            if (entry.FScanner)
                entry.FScanner->finish();
        FState = lasDone;
        KX_LOG_THIS(Log::llDebug) << "Done";
    }
    return ErrorCodes::resOK;
}

// Returns to idle from any state. The listed file systems are dropped and the options go back to
// their defaults, so both have to be supplied again.
void VolumeAnalyzerImpl::reset()
{
    FState = lasIdle;
    // Each entry lets go of its scanner, then its view, then its volume and the whole tree.
    for (VolumeEntry& entry : FVolumes) {
        entry.FScanner.reset();
        entry.FView.reset();
        entry.FVolume.reset();
    }
    FVolumes.clear();
    FPendingPositions.clear();
    FCurrentBlock = 0;
    FEndBlock = 0;
    FOptions = DefaultVolumeAnalyzerOptions;
}

void VolumeAnalyzerImpl::describe(Log::ObjectDescriber& describer) const
{
    Utils::DataViewDelegate::describe(describer);
    describer.field("State", FState);
    describer.field("CurrentBlock", FCurrentBlock);
    describer.field("EndBlock", FEndBlock);
    describer.field("Volumes", FVolumes.size());
}

}  // namespace FileSystems
