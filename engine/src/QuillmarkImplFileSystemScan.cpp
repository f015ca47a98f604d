// The file-system scan path: layout analysis, volume analysis, then every file with data in
// the order of its first byte on the device.

#include "QM/QuillmarkImpl.h"

#include "FileSystems/LayoutAnalyzer.h"
#include "FileSystems/Volume.h"
#include "FileSystems/VolumeAnalyzer.h"
#include "FileSystems/VolumeImpl.h"
#include "FileSystems/VolumeObjectImpl.h"
#include "Log/Log.h"
#include "QM/EventHandler.h"
#include "QM/FileSystemName.h"
#include "QM/WriterThread.h"
#include "Utils/DataView.h"
#include "Utils/Saturate.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <thread>
#include <vector>

namespace QM
{

namespace
{

/// Position within one phase of the fixed scale; an empty phase counts as done.
uint64_t phaseProgress(uint64_t phase, uint64_t current, uint64_t end)
{
    const uint64_t base = phase * QuillmarkImpl::kPhaseSpan;
    if (end == 0)
        return base + QuillmarkImpl::kPhaseSpan;
    return base + uint64_t((unsigned __int128)std::min(current, end) * QuillmarkImpl::kPhaseSpan / end);
}

/// The bytes a file can yield: its size, but no more than its extents hold.
uint64_t expectedBytes(const FileSystems::VolumeObjectImpl& file)
{
    return std::min(file.size(), file.dataExtents().sum());
}

/// The named ancestors of the file, top down, each followed by "/".
std::string directoryPath(const FileSystems::VolumeObjectImpl& file)
{
    std::vector<const std::string*> names;
    for (const FileSystems::VolumeObjectImpl* parent = file.parent(); parent; parent = parent->parent())
        if (!parent->name().empty())
            names.push_back(&parent->name());
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        path.append(**it).append("/");
    return path;
}

struct Candidate
{
    const FileSystems::FileSystemInfo* FVolume;
    const FileSystems::VolumeObjectImpl* FFile;
};

}  // namespace

ErrorCodes::EResult QuillmarkImpl::doFileSystemScan(Utils::DataView& view)
{
    startRates();
    FileSystems::LayoutAnalyzer layout(&view);
    setProgress(0, kFileSystemProgressEnd);

    for (uint32_t option : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 11u})
        (void)layout.setOption(option, 1);
    // A card whose partition table or boot sector is lost is searched as the extended scan
    // searches, rather than found empty.
    (void)layout.setOption(FileSystems::loSearchWhenStartLost, 1);
    switch (FAnalysisDepth) {
    case 0:
        (void)layout.setOption(FileSystems::loMode, FileSystems::lamProbe);
        (void)layout.setOption(FileSystems::loProbeStartSectors, 1);
        (void)layout.setOption(FileSystems::loProbeAfterSectors, 1);
        break;
    case 1:
        (void)layout.setOption(FileSystems::loMode, FileSystems::lamProbeDeep);
        (void)layout.setOption(FileSystems::loProbeStartSectors, 4096);
        (void)layout.setOption(FileSystems::loProbeAfterSectors, 4096);
        break;
    case 2:
        (void)layout.setOption(FileSystems::loMode, FileSystems::lamSweep);
        (void)layout.setOption(FileSystems::loProbeStartSectors, 0);
        (void)layout.setOption(FileSystems::loProbeAfterSectors, 0);
        break;
    default:
        return ErrorCodes::resInvalidConfiguration;
    }
    if (ErrorCodes::EResult result = layout.start(); result != ErrorCodes::resOK)
        return result;

    // Phase 1: where the file systems are.
    while (layout.state() == FileSystems::lasRunning) {
        if (waitWhilePaused())
            continue;
        ErrorCodes::EResult result = layout.step();
        if (stopRequested())
            result = stopResult();
        if (result != ErrorCodes::resOK)
            return result;
        setProgress(phaseProgress(0, layout.currentBlock(), layout.endBlock()), kFileSystemProgressEnd);
    }
    FSummary.FVolumeStarts = layout.findings();
    if (layout.fileSystemCount() == 0)
        return ErrorCodes::resOK;

    // Phase 2: the directory trees of every volume.
    FileSystems::VolumeAnalyzer volumes(&view);
    static constexpr uint64_t kScannerOptions[3][3] = {{0, 0, 0}, {1, 0, 1}, {1, 1, 1}};
    if (FScannerMode < 0 || FScannerMode > 2)
        return ErrorCodes::resInvalidConfiguration;
    for (uint32_t option = 0; option < 3; ++option)
        (void)volumes.setOption(option, kScannerOptions[FScannerMode][option]);
    if (ErrorCodes::EResult result = volumes.addVolumes(layout); result != ErrorCodes::resOK)
        return result;
    if (ErrorCodes::EResult result = volumes.start(); result != ErrorCodes::resOK)
        return result;
    while (volumes.state() == FileSystems::lasRunning) {
        if (waitWhilePaused())
            continue;
        ErrorCodes::EResult result = volumes.step();
        if (stopRequested())
            result = stopResult();
        if (result != ErrorCodes::resOK)
            return result;
        setProgress(phaseProgress(1, volumes.currentBlock(), volumes.endBlock()), kFileSystemProgressEnd);
    }
    for (std::size_t v = 0; v < volumes.volumeCount(); ++v)
        if (const FileSystems::Volume* volume = volumes.volume(v))
            FSummary.FUnreadableDirectorySectors += volume->impl()->unreadableDirectorySectors();

    // Every file with data, keyed by its first byte on the device; equal keys keep the order
    // of the walk.
    std::multimap<uint64_t, Candidate> order;
    uint64_t expectedTotal = 0;
    std::deque<const FileSystems::VolumeObjectImpl*> walk;
    for (std::size_t v = 0; v < volumes.volumeCount(); ++v) {
        const FileSystems::Volume* volume = volumes.volume(v);
        if (!volume)
            continue;
        const FileSystems::VolumeImpl& impl = *volume->impl();
        const FileSystems::FileSystemInfo& info = impl.fileSystemInfo();
        const uint64_t volumeStart = Utils::saturatingProduct(info.FirstSector, 512);
        if (impl.rootDirectory())
            walk.push_back(impl.rootDirectory());
        for (std::size_t d = 0; d < impl.detachedDirectoryCount(); ++d)
            walk.push_back(impl.detachedDirectory(d));
        while (!walk.empty()) {
            const FileSystems::VolumeObjectImpl* object = walk.front();
            walk.pop_front();
            if (object->isDirectory()) {
                if (object->isBeyondDeviceEnd())
                    ++FSummary.FFoldersBeyondEnd;
                for (std::size_t c = 0; c < object->childCount(); ++c)
                    walk.push_back(object->child(c));
                continue;
            }
            if (FDeletedOnly && !object->isDeleted())
                continue;
            if (object->dataExtents().isEmpty()) {
                // Nothing of it is on the device; the user learns its name from the summary.
                if (object->isBeyondDeviceEnd()) {
                    FSummary.FFilesBeyondEnd.push_back(directoryPath(*object) + object->name());
                    KX_LOG_THIS(Log::llDebug) << "Beyond the end of the device: "
                                              << FSummary.FFilesBeyondEnd.back();
                }
                continue;
            }
            expectedTotal = Utils::saturatingAdd(expectedTotal, expectedBytes(*object));
            order.emplace(Utils::saturatingAdd(object->dataExtents().front().begin(), volumeStart),
                          Candidate{&info, object});
        }
    }

    if (!FSummary.FFilesBeyondEnd.empty() || FSummary.FFoldersBeyondEnd != 0) {
        KX_LOG_THIS(Log::llInfo) << "The device ends inside a volume: files beyond its end "
                                 << FSummary.FFilesBeyondEnd.size() << ", folders " << FSummary.FFoldersBeyondEnd;
    }

    // Phase 3: hand each file over, in order of its position.
    const uint64_t viewSize = view.size();
    ErrorCodes::EResult result = ErrorCodes::resOK;
    for (const auto& [key, candidate] : order) {
        if (!handleRecoverable(*candidate.FVolume, *candidate.FFile, viewSize))
            expectedTotal -= std::min(expectedTotal, expectedBytes(*candidate.FFile));
        while (FWriter->requestCount() >= kFileSystemPendingLimit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            drainCompletedWrites();
        }
        while (waitWhilePaused()) {
        }
        const uint64_t done =
            uint64_t((unsigned __int128)FBytesRecovered * kPhaseSpan / std::max<uint64_t>(expectedTotal, 1));
        setProgress(2 * kPhaseSpan + std::min(done, kPhaseSpan), kFileSystemProgressEnd);
        if (FCancel.load()) {
            KX_LOG_THIS(Log::llDebug) << "Cancel detected";
            result = ErrorCodes::resCancelled;
            break;
        }
        if (FError.load()) {
            result = FErrorResult.load();
            break;
        }
    }
    volumes.reset();
    layout.reset();
    return result;
}

bool QuillmarkImpl::handleRecoverable(const FileSystems::FileSystemInfo& volume,
                                      const FileSystems::VolumeObjectImpl& file, uint64_t viewSize)
{
    auto record = std::make_unique<RecoverableFileImpl>();
    record->FContent = false;
    record->FFileSystemName = getFileSystemName(volume.FileSystem);
    record->FSize = file.size();
    record->FName = file.name();
    record->FPath = directoryPath(file);
    record->FDeleted = file.isDeleted();
    // Where the table that places the file's data could not be read, its extents are a guess;
    // where the device ends inside the file, the rest of it is not there.
    record->FUnreadable = file.isUnreadable();
    record->FPartial = file.isUnreadable() || file.isBeyondDeviceEnd();
    if (FDeletedOnly && !file.isDeleted())
        return false;

    // The extents come first, so the handler hears how many bytes it will really get.
    auto request = std::make_unique<WriteRequest>();
    request->FFile = std::make_unique<RecoverableFile>(std::move(record));
    planExtents(file.dataExtents(), Utils::saturatingProduct(volume.FirstSector, 512), file.size(), viewSize,
                *request);

    if (!FEventHandler)
        return false;
    if (!FEventHandler->handleFileRecoverableEvent(*request->FFile, request->FWriter)) {
        (void)cancelScan();
        return false;
    }
    if (!request->FWriter)
        return false;
    if (file.isBeyondDeviceEnd())
        ++FSummary.FFilesCutAtEnd;
    if (stopRequested()) {
        rejectAccepted(std::move(request));
        return false;
    }
    while (!FWriter->tryQueue(request)) {
        notifyProgress();
        drainCompletedWrites();
        if (stopRequested()) {
            KX_LOG_THIS(Log::llDebug) << "Cancel detected";
            rejectAccepted(std::move(request));
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

}  // namespace QM
