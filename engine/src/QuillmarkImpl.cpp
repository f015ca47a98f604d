/*
 * Keeps the engine's device handles, file type switches and scan options, and runs a quick count
 * of the file systems on one device. rescanDevices fills three handle lists from the device
 * manager; lookups read those lists, and a scan later picks up the options stored here. A handle
 * whose device goes is released and parked in FGoneDevices, so a pointer that a caller kept stays
 * usable. Changes to the device lists are refused with resBusy while a scan or device job runs,
 * whereas file types can be switched during a scan, which works on its own copy.
 */
#include "QM/QuillmarkImpl.h"

#include "ContentRecognition/ContentAnalyzer.h"
#include "ContentRecognition/ContentType.h"
#include "DeviceUtils/BlockReaderCacheNew.h"
#include "DeviceUtils/BlockReaderCacheViewNew.h"
#include "Devices/DeviceManager.h"
#include "Devices/LogicalDevice.h"
#include "Devices/PhysicalDevice.h"
#include "Devices/VirtualDevice.h"
#include "FileSystems/LayoutAnalyzer.h"
#include "Log/Log.h"
#include "QM/FileSystemGeometry.h"
#include "QM/WriterThread.h"
#include "Utils/BlockReader.h"
#include "Utils/UnicodeConversion.h"

#include <cstring>

namespace QM
{

namespace
{

Device* findByIdentifier(const std::vector<std::unique_ptr<Device>>& list, const char* identifier)
{
    if (!identifier)
        return nullptr;
    for (const auto& handle : list) {
        const char* own = handle->getIdentifier();
        // A handle may have no identifier, and strcmp must not be given null.
        if (own && std::strcmp(own, identifier) == 0)
            return handle.get();
    }
    return nullptr;
}

Device* atIndex(const std::vector<std::unique_ptr<Device>>& list, uint32_t index)
{
    // With three handles, index 2 gives the last one and index 3 gives null.
    return index < list.size() ? list[index].get() : nullptr;
}

/// The handle with that identifier, taken out of the list; null when it has none.
std::unique_ptr<Device> takeByKey(std::vector<std::unique_ptr<Device>>& list, const std::string& identifier)
{
    for (auto it = list.begin(); it != list.end(); ++it) {
        if ((*it)->identifierKey() == identifier) {
            // Moved out before the erase, which would otherwise destroy the handle and leave
            // callers' pointers dangling.
            std::unique_ptr<Device> handle = std::move(*it);
            list.erase(it);
            return handle;
        }
    }
    return nullptr;
}

/// One handle per identifier, in the manager's order. A device listed before keeps its handle
/// (so does one that comes back after it went); handles of devices that went move to gone,
/// where they stay valid, holding no device.
template <class DeviceType>
void relistDevices(QuillmarkImpl* engine, std::vector<std::unique_ptr<Device>>& list,
                   std::vector<std::unique_ptr<Device>>& gone, uint32_t count,
                   DeviceType* (Devices::DeviceManager::*at)(uint32_t) const, Devices::DeviceManager& manager)
{
    // Whatever is still in previous after the loop belongs to devices that went. With A and B
    // listed before and B and C reported now, B keeps its handle, C gets a new one and A moves to
    // gone.
    std::vector<std::unique_ptr<Device>> previous = std::move(list);
    list.clear();
    for (uint32_t i = 0; i < count; ++i) {
        DeviceType* device = (manager.*at)(i);
        // The list holds only handles bound in this pass, so their identifiers can be asked for.
        // If the manager reports A, B, A, the second A is skipped.
        if (!device || !device->getIdentifier() || findByIdentifier(list, device->getIdentifier()))
            continue;
        const std::string identifier = device->getIdentifier();
        std::unique_ptr<Device> handle = takeByKey(previous, identifier);
        if (!handle)
            handle = takeByKey(gone, identifier);
        if (handle)
            handle->rebind(device);
        else
            handle = std::make_unique<Device>(engine, device);
        list.push_back(std::move(handle));
    }
    // Moving the unique_ptr leaves the Device at its address, so pointers to it survive the move.
    for (std::unique_ptr<Device>& left : previous) {
        left->release();
        gone.push_back(std::move(left));
    }
}

}  // namespace

// A manager passed in stays the caller's and has to live as long as the engine uses it. With null
// the engine creates its own, and FOwnsDeviceManager tells the destructor to delete it.
QuillmarkImpl::QuillmarkImpl(Devices::DeviceManager* deviceManager)
    : FContentAnalyzer(std::make_unique<ContentRecognition::ContentAnalyzer>()), FDeviceManager(deviceManager)
{
    if (!FDeviceManager) {
        FDeviceManager = Devices::DeviceManager::create().release();
        FOwnsDeviceManager = true;
    }
    // Every type the content analyzer can report is listed, in ascending order, and starts
    // enabled.
    std::set<EFileType> types;
    for (uint32_t i = 0; i < FContentAnalyzer->contentTypeCount(); ++i) {
        const ContentRecognition::ContentType& type = *FContentAnalyzer->contentTypeAt(i);
        // Several content types may report the same id; the set keeps it once.
        for (uint32_t t = 0; t < type.fileTypeIdCount(); ++t)
            types.insert(type.fileTypeIdAt(t));
    }
    FFileTypes.assign(types.begin(), types.end());
    FEnabledFileTypes = types;
}

QuillmarkImpl::~QuillmarkImpl()
{
    // The handles refer to the manager's devices, so they go first. Left to the members' own
    // destruction, they would go only after the manager was deleted.
    FLogicalDevices.clear();
    FPhysicalDevices.clear();
    FVirtualDevices.clear();
    FGoneDevices.clear();
    if (FOwnsDeviceManager)
        delete FDeviceManager;
}

// --- devices ------------------------------------------------------------------------------

ErrorCodes::EResult QuillmarkImpl::rescanDevices()
{
    // A scan or job may still be using one of the manager's device objects, which the rescan
    // replaces.
    if (isScanning() || hasDeviceJobs())
        return ErrorCodes::resBusy;
    if (ErrorCodes::EResult result = FDeviceManager->rescanDevices(); result != ErrorCodes::resOK)
        return result;
    // The manager's objects of the last rescan are gone now: handles are matched by the
    // identifiers they kept, and none is asked anything before it is bound again.
    Devices::DeviceManager& manager = *FDeviceManager;
    // The three passes share FGoneDevices, so a handle parked by one pass can be taken up by a
    // later one that meets the same identifier.
    relistDevices(this, FLogicalDevices, FGoneDevices, manager.logicalDeviceCount(),
                  &Devices::DeviceManager::logicalDevice, manager);
    relistDevices(this, FPhysicalDevices, FGoneDevices, manager.physicalDeviceCount(),
                  &Devices::DeviceManager::physicalDevice, manager);
    relistDevices(this, FVirtualDevices, FGoneDevices, manager.virtualDeviceCount(),
                  &Devices::DeviceManager::virtualDevice, manager);
    return ErrorCodes::resOK;
}

// The engine owns the returned handle. An index is good only until the next rescan or removal,
// after which it may name another device; the pointer itself stays valid.
Device* QuillmarkImpl::getLogicalDevice(uint32_t index) const { return atIndex(FLogicalDevices, index); }
Device* QuillmarkImpl::findLogicalDevice(const char* identifier) const
{
    return findByIdentifier(FLogicalDevices, identifier);
}
Device* QuillmarkImpl::getPhysicalDevice(uint32_t index) const { return atIndex(FPhysicalDevices, index); }
Device* QuillmarkImpl::findPhysicalDevice(const char* identifier) const
{
    return findByIdentifier(FPhysicalDevices, identifier);
}
Device* QuillmarkImpl::getVirtualDevice(uint32_t index) const { return atIndex(FVirtualDevices, index); }
Device* QuillmarkImpl::findVirtualDevice(const char* identifier) const
{
    return findByIdentifier(FVirtualDevices, identifier);
}

ErrorCodes::EResult QuillmarkImpl::addVirtualDevice(const std::wstring& path, uint32_t blockSize,
                                                    uint64_t beginOffset, uint64_t endOffset)
{
    if (isScanning() || hasDeviceJobs())
        return ErrorCodes::resBusy;
    // The manager takes the block size last, while this method takes it second. The handle list is
    // not touched: the new device can get its handle only in a later rescanDevices.
    return FDeviceManager->addVirtualDevice(Utils::toUTF8(path).c_str(), beginOffset, endOffset, blockSize);
}

ErrorCodes::EResult QuillmarkImpl::addVirtualDevice(const std::string& path)
{
    if (isScanning() || hasDeviceJobs())
        return ErrorCodes::resBusy;
    return FDeviceManager->addVirtualDevice(path.c_str(), 0, 0, 512);
}

ErrorCodes::EResult QuillmarkImpl::removeVirtualDevice(const std::wstring& identifier)
{
    return removeVirtualDevice(Utils::toUTF8(identifier));
}

ErrorCodes::EResult QuillmarkImpl::removeVirtualDevice(const std::string& identifier)
{
    if (isScanning() || hasDeviceJobs())
        return ErrorCodes::resBusy;
    // Only listed handles are searched, so a device that was removed already gives resNotFound.
    Device* handle = findVirtualDevice(identifier.c_str());
    if (!handle)
        return ErrorCodes::resNotFound;
    // The manager goes first: if it refuses, the handle stays listed and bound.
    if (ErrorCodes::EResult result = FDeviceManager->removeVirtualDevice(identifier.c_str());
        result != ErrorCodes::resOK)
        return result;
    // The handle stays valid for whoever still holds it; it reports the device gone.
    std::unique_ptr<Device> removed = takeByKey(FVirtualDevices, handle->identifierKey());
    // The search used the handle's own key in the list it came from, so removed is not null.
    removed->release();
    FGoneDevices.push_back(std::move(removed));
    return ErrorCodes::resOK;
}

// Runs the layout analysis to its end on the calling thread, then sorts the findings by score into
// the two counts.
ErrorCodes::EResult QuillmarkImpl::countFileSystems(const char* identifier, uint32_t* confident, uint32_t* other)
{
    if (isScanning())
        return ErrorCodes::resBusy;
    // Both counts are zeroed right after this check, so the later error returns leave them at 0.
    if (!confident || !other)
        return ErrorCodes::resInvalidParameter;
    *confident = 0;
    *other = 0;
    // The first list with a match wins: logical, then physical, then virtual. A null identifier
    // matches nowhere and ends in resNotFound.
    Device* handle = findLogicalDevice(identifier);
    if (!handle)
        handle = findPhysicalDevice(identifier);
    if (!handle)
        handle = findVirtualDevice(identifier);
    if (!handle)
        return ErrorCodes::resNotFound;
    if (!handle->isReady() || handle->getBlockCount() == 0 || handle->getBlockSize() == 0)
        return ErrorCodes::resNotReady;
    std::unique_ptr<Utils::BlockReader> reader;
    if (ErrorCodes::EResult result = handle->device()->createBlockReader(reader); result != ErrorCodes::resOK)
        return result;

    // A cache without handlers: a count reports no reads.
    auto cache = std::make_shared<DeviceUtils::BlockReaderCacheNew>(std::move(reader), kChunkSize);
    cache->FMemoryLimit = FCacheMemoryLimit;
    {
        Threads::Lock lock(FWriterLock);
        // The view is given a plain pointer to the cache, so the local cache has to outlive it;
        // FView is reset below before the cache goes. The lock is the one cancelScan takes to
        // reach FView.
        FView = std::make_shared<DeviceUtils::BlockReaderCacheViewNew>(cache.get());
    }
    ErrorCodes::EResult result = ErrorCodes::resOK;
    {
        // This scope ends the analyzer before the view it reads through is dropped.
        FileSystems::LayoutAnalyzer analyzer(FView.get());
        configureQuickProbe(analyzer);
        result = analyzer.start();
        while (result == ErrorCodes::resOK && analyzer.state() == FileSystems::lasRunning)
            result = analyzer.step();
        // Only an analysis that ran to its end is counted; one that failed on the way leaves both
        // counts at 0.
        if (result == ErrorCodes::resOK && analyzer.state() == FileSystems::lasDone) {
            for (std::size_t i = 0; i < analyzer.fileSystemCount(); ++i) {
                // A score of 1.0 counts as confident, one of 0.998 as other.
                if (analyzer.fileSystemInfo(i).Score >= 0.999f)
                    ++*confident;
                else
                    ++*other;
            }
        }
    }
    {
        Threads::Lock lock(FWriterLock);
        FView.reset();
    }
    return result;
}

// --- file types ---------------------------------------------------------------------------

bool QuillmarkImpl::isFileTypeEnabled(EFileType type) const
{
    std::lock_guard<std::mutex> lock(FFileTypesLock);
    return FEnabledFileTypes.count(type) != 0;
}

void QuillmarkImpl::setFileTypeEnabled(EFileType type, bool enabled)
{
    // The scan copies the enabled set under this same lock when it starts, so a change made during
    // a scan takes effect with the next one.
    std::lock_guard<std::mutex> lock(FFileTypesLock);
    if (enabled)
        FEnabledFileTypes.insert(type);
    else
        FEnabledFileTypes.erase(type);
}

// --- options ------------------------------------------------------------------------------

ErrorCodes::EResult QuillmarkImpl::setScanRange(uint32_t virtualBlockSize, uint64_t beginBlock, uint64_t endBlock)
{
    if (isScanning())
        return ErrorCodes::resBusy;
    // Three zeros are allowed and clear the window, so the whole device is scanned.
    if (virtualBlockSize == 0 && (beginBlock != 0 || endBlock != 0))
        return ErrorCodes::resInvalidParameter;
    // An end of 0 stands for as many whole virtual blocks as fit, and is accepted only with a
    // begin of 0. On a device of 1001 blocks of 512 bytes, a virtual block size of 4096 gives 125
    // virtual blocks, so the end becomes 1000.
    if (virtualBlockSize != 0 && endBlock == 0 && beginBlock != 0)
        return ErrorCodes::resInvalidParameter;
    // The end is exclusive: 8 to 16 covers eight native blocks, and 8 to 8 is refused as empty.
    if (endBlock != 0 && beginBlock >= endBlock)
        return ErrorCodes::resInvalidParameter;
    // Whether the window fits the device is checked by fixScanParameters when a scan starts, and
    // that scan clears it again.
    FVirtualBlockSize = virtualBlockSize;
    FNativeBeginBlock = beginBlock;
    FNativeEndBlock = endBlock;
    return ErrorCodes::resOK;
}

ErrorCodes::EResult QuillmarkImpl::setSectorRange(uint32_t beginOffset, uint32_t endOffset)
{
    if (isScanning())
        return ErrorCodes::resBusy;
    // Also an exclusive end. Both offsets are 0 again after a scan, which the next one reads as 0
    // to 1. That the end lies within a block is checked only at the scan's start, when the block
    // size is known.
    if (beginOffset >= endOffset)
        return ErrorCodes::resInvalidParameter;
    FSectorBeginOffset = beginOffset;
    FSectorEndOffset = endOffset;
    return ErrorCodes::resOK;
}

ErrorCodes::EResult QuillmarkImpl::setFileSystemScan(bool value) { return storeOption(FFileSystemScan, value); }
ErrorCodes::EResult QuillmarkImpl::setOverlappingScan(bool value) { return storeOption(FOverlappingScan, value); }
ErrorCodes::EResult QuillmarkImpl::setDeletedOnly(bool value) { return storeOption(FDeletedOnly, value); }
// doFileSystemScan takes depths 0 to 2 and ends with resInvalidConfiguration for others.
ErrorCodes::EResult QuillmarkImpl::setAnalysisDepth(int value) { return storeOption(FAnalysisDepth, value); }
// Modes are 0 to 2 as well, but a file-system scan checks this only once its layout phase has
// found a file system.
ErrorCodes::EResult QuillmarkImpl::setScannerMode(int value) { return storeOption(FScannerMode, value); }

ErrorCodes::EResult QuillmarkImpl::setCacheMemoryLimit(uint32_t bytes)
{
    if (isScanning())
        return ErrorCodes::resBusy;
    if (bytes < kMinimumCacheMemoryLimit)
        return ErrorCodes::resInvalidParameter;
    // Read when a cache is created, by a scan and by countFileSystems alike.
    FCacheMemoryLimit = bytes;
    return ErrorCodes::resOK;
}

ErrorCodes::EResult QuillmarkImpl::setIOLimit(uint32_t limit)
{
    FIOLimit = limit;
    return ErrorCodes::resOK;
}

void QuillmarkImpl::describe(Log::ObjectDescriber& describer) const
{
    describer.field("CacheMemoryLimit", FCacheMemoryLimit);
    describer.field("IOLimit", FIOLimit);
    // The progress values are loaded atomically, as a running scan may be changing them.
    describer.field("CurrentProgress", FCurrentProgress.load());
    describer.field("CurrentProgressEnd", FCurrentProgressEnd.load());
}

}  // namespace QM
