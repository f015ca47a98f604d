#pragma once
// The recovery engine: the device lists, the scan options and one scan at a time with its
// block cache, writer thread and scan paths. QM::Quillmark is its public face.

#include "DeviceUtils/DefectHandler.h"
#include "DeviceUtils/ReadCompletionHandler.h"
#include "ErrorCodes/EResult.h"
#include "FileInf/FileTypes.h"
#include "FileSystems/LayoutFindings.h"
#include "Log/ObjectDescriber.h"
#include "QM/Device.h"
#include "QM/EFileType.h"
#include "QM/WriteRequest.h"
#include "Threads/CriticalSection.h"
#include "Threads/Lock.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace DeviceUtils
{
class BlockReaderCacheNew;
class BlockReaderCacheViewNew;
}  // namespace DeviceUtils

namespace ContentRecognition
{
class ContentAnalyzer;
struct FoundFile;
}  // namespace ContentRecognition

namespace Devices
{
class DeviceManager;
}

namespace FileSystems
{
struct FileSystemInfo;
class VolumeObjectImpl;
}  // namespace FileSystems

namespace Utils
{
class DataView;
class ExtentSet;
}  // namespace Utils

namespace QM
{

class EventHandler;
class WriterThread;

/// Operations belong to the thread that owns the engine, except pause, resume, cancelScan
/// and isScanning, which any thread may call while scan runs on the scan thread.
class QuillmarkImpl final : public DeviceUtils::ReadCompletionHandler, public DeviceUtils::DefectHandler
{
public:
    /// Default memory limit of a scan's block cache, and the least one accepted.
    static constexpr uint32_t kDefaultCacheMemoryLimit = 0x40000000;
    static constexpr uint32_t kMinimumCacheMemoryLimit = 0x80000;
    /// Chunk size of a scan's block cache, and how far it reads ahead.
    static constexpr uint32_t kChunkSize = 0x100000;
    static constexpr uint32_t kReadAheadBytes = 0x400000;
    /// The file-system path's fixed progress scale: three phases of kPhaseSpan.
    static constexpr uint64_t kPhaseSpan = 100000;
    static constexpr uint64_t kFileSystemProgressEnd = 3 * kPhaseSpan;
    /// Least time between two progress reports, in milliseconds.
    static constexpr uint64_t kProgressIntervalMs = 501;
    /// Pending write requests at which the file-system path waits after a file.
    static constexpr uint32_t kFileSystemPendingLimit = 5;
    /// Pending write requests at which the content path waits before queuing, and the free
    /// nodes it adds to the writer's queue so that it never has to allocate below that.
    static constexpr uint32_t kContentPendingLimit = 100;
    static constexpr uint32_t kContentExtraNodes = 16;
    /// How long a scan may spend in all on failed reads of blocks that the first pass over a
    /// bad area passed over and a reader needed (one bad area gets the cache's own share).
    static constexpr uint32_t kDefaultRereadTimeMs = 60000;

    /// Without a manager the engine creates the machine's own and owns it.
    explicit QuillmarkImpl(Devices::DeviceManager* deviceManager = nullptr);
    ~QuillmarkImpl() override;
    QuillmarkImpl(const QuillmarkImpl&) = delete;
    QuillmarkImpl& operator=(const QuillmarkImpl&) = delete;

    // --- devices --------------------------------------------------------------------------
    /// Lists the devices again; a device still present keeps its handle (see QM::Device).
    [[nodiscard]] ErrorCodes::EResult rescanDevices();
    uint32_t getLogicalDeviceCount() const { return uint32_t(FLogicalDevices.size()); }
    Device* getLogicalDevice(uint32_t index) const;
    Device* findLogicalDevice(const char* identifier) const;
    uint32_t getPhysicalDeviceCount() const { return uint32_t(FPhysicalDevices.size()); }
    Device* getPhysicalDevice(uint32_t index) const;
    Device* findPhysicalDevice(const char* identifier) const;
    uint32_t getVirtualDeviceCount() const { return uint32_t(FVirtualDevices.size()); }
    Device* getVirtualDevice(uint32_t index) const;
    Device* findVirtualDevice(const char* identifier) const;
    /// Listed from the next rescanDevices on. The device manager takes only a regular file or
    /// a block device whose range holds at least one block, and refuses anything else at once.
    [[nodiscard]] ErrorCodes::EResult addVirtualDevice(const std::wstring& path, uint32_t blockSize,
                                                       uint64_t beginOffset, uint64_t endOffset);
    /// The whole file in 512-byte blocks.
    [[nodiscard]] ErrorCodes::EResult addVirtualDevice(const std::string& path);
    [[nodiscard]] ErrorCodes::EResult removeVirtualDevice(const std::wstring& identifier);
    [[nodiscard]] ErrorCodes::EResult removeVirtualDevice(const std::string& identifier);
    [[nodiscard]] ErrorCodes::EResult countFileSystems(const char* identifier, uint32_t* confident,
                                                       uint32_t* other);
    /// The manager the device handles come from; it outlives every rescan.
    Devices::DeviceManager& deviceManager() const { return *FDeviceManager; }
    /// A backup or wipe job holds the devices while it exists: until every job is released,
    /// device-list changes (rescanDevices, adding or removing an image file) answer resBusy,
    /// so no device a job reads or writes is deleted under it. Any thread.
    void acquireDeviceJob() { ++FDeviceJobs; }
    void releaseDeviceJob() { --FDeviceJobs; }
    [[nodiscard]] bool hasDeviceJobs() const { return FDeviceJobs.load() != 0; }

    // --- file types -----------------------------------------------------------------------
    uint32_t getFileTypeCount() const { return uint32_t(FFileTypes.size()); }
    /// Throws std::out_of_range for an index not below the count.
    EFileType getFileType(uint32_t index) const { return FFileTypes.at(index); }
    bool isFileTypeEnabled(EFileType type) const;
    /// Counts from the next scan on; a running scan keeps the set it started with.
    void setFileTypeEnabled(EFileType type, bool enabled);

    // --- the scan -------------------------------------------------------------------------
    void setEventHandler(EventHandler* handler) { FEventHandler = handler; }
    EventHandler* getEventHandler() const { return FEventHandler; }
    /// Runs one scan of the device on the calling thread and answers its result.
    [[nodiscard]] ErrorCodes::EResult scan(Device* device);

    /// What a scan could not do because of the media or the target, beside its result (which
    /// is 0 for a scan that ran to its end, however many blocks it could not read).
    struct ScanSummary
    {
        /// Files written with zeros where blocks of the device (or of the table that places
        /// them) could not be read; they are reported completed and partial.
        uint32_t FUnreadableFiles = 0;
        /// Files dropped because their writer refused bytes (a full target, say); they are
        /// reported canceled, with RecoverableFile::hasWriteFailed.
        uint32_t FWriteFailedFiles = 0;
        /// Sectors of known folders that could not be read: files listed there are missing.
        uint64_t FUnreadableDirectorySectors = 0;
        /// File-system scans: what the search for volumes met where the device or a volume
        /// begins (unreadable or blank, a backup boot sector taken, the device searched) and
        /// how far a volume reaches beyond the device's end.
        FileSystems::LayoutFindings FVolumeStarts;
        /// Files of a volume the device ends before (a truncated image): those with none of
        /// their data on the device, by path and name (not reported to the handler, nothing
        /// of them can be saved); the number of those cut where it ends (reported partial);
        /// folders beyond its end (files listed there are missing).
        std::vector<std::string> FFilesBeyondEnd;
        uint32_t FFilesCutAtEnd = 0;
        uint32_t FFoldersBeyondEnd = 0;
    };
    /// The summary of the running scan, or of the last one once it has ended. Scan thread, or
    /// any thread once the scan has ended.
    const ScanSummary& getScanSummary() const { return FSummary; }
    [[nodiscard]] ErrorCodes::EResult cancelScan();
    [[nodiscard]] ErrorCodes::EResult pause();
    [[nodiscard]] ErrorCodes::EResult resume();
    bool isScanning() const { return FScanning.load(); }

    // --- options (18 while scanning) ------------------------------------------------------
    [[nodiscard]] ErrorCodes::EResult setScanRange(uint32_t virtualBlockSize, uint64_t beginBlock,
                                                   uint64_t endBlock);
    [[nodiscard]] ErrorCodes::EResult setSectorRange(uint32_t beginOffset, uint32_t endOffset);
    [[nodiscard]] ErrorCodes::EResult setFileSystemScan(bool fileSystemScan);
    [[nodiscard]] ErrorCodes::EResult setOverlappingScan(bool overlapping);
    [[nodiscard]] ErrorCodes::EResult setDeletedOnly(bool deletedOnly);
    [[nodiscard]] ErrorCodes::EResult setAnalysisDepth(int depth);
    [[nodiscard]] ErrorCodes::EResult setScannerMode(int mode);
    [[nodiscard]] ErrorCodes::EResult setCacheMemoryLimit(uint32_t bytes);
    uint32_t getCacheMemoryLimit() const { return FCacheMemoryLimit; }
    /// Stored only, also while scanning.
    ErrorCodes::EResult setIOLimit(uint32_t limit);
    uint32_t getIOLimit() const { return FIOLimit; }
    void setDefragmentation(bool defragmentation) { FDefragmentation = defragmentation; }
    bool getDefragmentation() const { return FDefragmentation; }
    /// The time a scan may spend in all on reading again blocks of bad areas that its first
    /// pass passed over (a bad area gets at most the cache's share of it); 0 reads none again.
    /// 18 while scanning.
    [[nodiscard]] ErrorCodes::EResult setRereadTimeLimit(uint32_t milliseconds)
    {
        return storeOption(FRereadTime, std::chrono::milliseconds(milliseconds));
    }
    uint32_t getRereadTimeLimit() const { return uint32_t(FRereadTime.count()); }

    // --- catalogue look-ups ---------------------------------------------------------------
    static const char* getFileTypeName(EFileType type) { return FileInf::getFileTypeName(type); }
    static const char* getFileCategoryName(FileInf::EFileCategory category)
    {
        return FileInf::getFileCategoryName(category);
    }
    static const char* getFileTypeExtension(EFileType type) { return FileInf::getFileTypeExtension(type); }
    static const char* getFileTypeDescription(EFileType type)
    {
        return FileInf::getFileTypeDescription(type);
    }
    static FileInf::EFileCategory getFileTypeCategory(EFileType type)
    {
        return FileInf::getFileTypeCategory(type);
    }

    // --- block cache callbacks (scan thread or writer thread) -----------------------------
    void readCompleted(uint64_t firstBlock, uint32_t blockCount) override;
    void defect(ErrorCodes::EResult result, uint64_t firstBlock, uint32_t blockCount) override;

    /// CacheMemoryLimit, IOLimit, CurrentProgress, CurrentProgressEnd.
    void describe(Log::ObjectDescriber& describer) const;

    // --- the scan's parts, open to the scan paths and to tests ----------------------------
    /// Checks the window and sector settings against the device and completes them (a
    /// derived end block, sector end 1); false, with a debug line, when they do not fit.
    [[nodiscard]] bool fixScanParameters(const Device& device);
    /// Sends a progress report when kProgressIntervalMs have passed since the last one.
    void notifyProgress();
    void setProgress(uint64_t current, uint64_t end);
    /// Reports every finished write request to the event handler.
    void drainCompletedWrites();
    /// Drains until no write request is pending, cancelling the writer once the scan failed
    /// (a cancelled scan's writer saves what was found).
    void waitForWriter();
    [[nodiscard]] ErrorCodes::EResult doFileSystemScan(Utils::DataView& view);
    [[nodiscard]] ErrorCodes::EResult doContentScan(Utils::DataView& view);
    /// Reports one found file of an enabled type and queues it; marks it incomplete when a
    /// piece of it ends right before blocks of the view that could not be read.
    void queueContentFile(const ContentRecognition::FoundFile& found, Utils::DataView& view);
    /// Reports one file of a volume and queues it; true when it was queued.
    bool handleRecoverable(const FileSystems::FileSystemInfo& volume,
                           const FileSystems::VolumeObjectImpl& file, uint64_t viewSize);
    /// Appends the extents, each moved by base and in file order, to the request, cut so that
    /// they total at most sizeLimit bytes and lie inside [0, viewSize); marks the request's
    /// file partial when anything had to be cut off or its total falls short of sizeLimit
    /// (pass the extents' own total to accept any total). Sets the recoverable size.
    static void planExtents(const Utils::ExtentSet& extents, uint64_t base, uint64_t sizeLimit,
                            uint64_t viewSize, WriteRequest& request);
    /// Hands a file that the event handler accepted with a writer, but that is not queued
    /// (cancel or error), back through handleRecoveryCanceled.
    void rejectAccepted(std::unique_ptr<WriteRequest> request);
    /// Sets the rate counters' start to now and the read-byte counters to 0.
    void startRates();
    /// While paused: sleeps 100 ms, collects finished writes and answers true.
    bool waitWhilePaused();
    bool stopRequested() const { return FCancel.load() || FError.load(); }
    /// The result a stopped path answers: 3 after a cancel, else the error's result.
    ErrorCodes::EResult stopResult() const;

    // --- data -----------------------------------------------------------------------------
    std::unique_ptr<ContentRecognition::ContentAnalyzer> FContentAnalyzer;
    Devices::DeviceManager* FDeviceManager = nullptr;
    bool FOwnsDeviceManager = false;
    std::vector<EFileType> FFileTypes;
    std::set<EFileType> FEnabledFileTypes;   ///< under FFileTypesLock
    std::set<EFileType> FScanFileTypes;      ///< the running scan's copy of the enabled types
    std::vector<std::unique_ptr<Device>> FLogicalDevices;
    std::vector<std::unique_ptr<Device>> FPhysicalDevices;
    std::vector<std::unique_ptr<Device>> FVirtualDevices;
    /// Handles of devices that went (at a rescan or removed), kept valid for the engine's life.
    std::vector<std::unique_ptr<Device>> FGoneDevices;
    EventHandler* FEventHandler = nullptr;
    std::shared_ptr<DeviceUtils::BlockReaderCacheNew> FCache;  ///< set and cleared under FWriterLock
    std::shared_ptr<DeviceUtils::BlockReaderCacheViewNew> FView;  ///< under FWriterLock
    std::atomic<bool> FCancel{false};
    std::atomic<bool> FError{false};
    bool FDefragmentation = false;
    std::atomic<ErrorCodes::EResult> FErrorResult{ErrorCodes::resOK};
    /// Written by the scan thread; read by log lines of any thread.
    std::atomic<uint64_t> FCurrentProgress{0};
    std::atomic<uint64_t> FCurrentProgressEnd{0};
    uint64_t FBytesRecovered = 0;
    uint32_t FCacheMemoryLimit = kDefaultCacheMemoryLimit;
    uint32_t FIOLimit = 0;
    uint32_t FBlockSize = 0;
    uint32_t FVirtualBlockSize = 0;
    uint64_t FNativeBeginBlock = 0;
    uint64_t FNativeEndBlock = 0;
    uint32_t FSectorBeginOffset = 0;
    uint32_t FSectorEndOffset = 1;
    bool FOverlappingScan = true;
    bool FDeletedOnly = false;
    int FAnalysisDepth = 1;
    int FScannerMode = 0;
    bool FFileSystemScan = false;
    std::atomic<bool> FPaused{false};
    Threads::CriticalSection FProgressLock;
    uint64_t FScanStartTime = 0;          ///< microseconds since 1970
    uint64_t FLastProgressTime = 0;       ///< microseconds since 1970; 0 reports at once
    uint64_t FBytesRead = 0;
    uint64_t FBytesReadSinceProgress = 0;
    Threads::CriticalSection FWriterLock;
    std::unique_ptr<WriterThread> FWriter;  ///< under FWriterLock
    /// Mirrors "FCache is set" for the threads that ask isScanning.
    std::atomic<bool> FScanning{false};
    std::atomic<uint32_t> FDeviceJobs{0};
    std::chrono::milliseconds FRereadTime{kDefaultRereadTimeMs};
    ScanSummary FSummary;

private:
    /// Releases the view, drains and stops the writer, releases the cache and clears the
    /// scan's flags. A device lost in the scan's last reads turns a result of 0 into 15.
    void endScan(std::shared_ptr<DeviceUtils::BlockReaderCacheViewNew>& view, ErrorCodes::EResult& result);
    void stopContentAnalyzer();

    template <class T>
    ErrorCodes::EResult storeOption(T& field, T value)
    {
        if (isScanning())
            return ErrorCodes::resBusy;
        field = value;
        return ErrorCodes::resOK;
    }

    mutable std::mutex FFileTypesLock;
};

}  // namespace QM
