#pragma once
// Test doubles for the engine: a device held in memory (chosen blocks fail, reads are counted),
// a device manager over such devices, a file writer in memory and an event handler that
// records every callback.

#include "DeviceUtils/ReadClock.h"
#include "Devices/DeviceManager.h"
#include "Devices/VirtualDevice.h"
#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"
#include "Log/LogDispatcher.h"
#include "Log/LoggableCopy.h"
#include "Log/ObjectDescriber.h"
#include "QM/EventHandler.h"
#include "QM/FileWriter.h"
#include "QM/Quillmark.h"
#include "QM/RecoverableFile.h"
#include "Utils/BlockReader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace KxEngineTest
{

/// Keeps the messages of every line logged at debug level or above while it lives (the
/// threshold is lowered for that time), and puts the previous sink back.
class LogCapture
{
public:
    LogCapture() : FSink(std::make_shared<Sink>()), FPrevious(Log::globalDispatcher())
    {
        FThreshold = Log::globalThreshold.exchange(Log::llDebug);
        Log::setGlobalDispatcher(FSink);
    }
    ~LogCapture()
    {
        Log::setGlobalDispatcher(FPrevious);
        Log::globalThreshold.store(FThreshold);
    }
    /// Messages of the lines written at that level by the named function.
    std::vector<std::string> messages(const std::string& function, int32_t level) const
    {
        std::lock_guard<std::mutex> lock(FSink->FMutex);
        std::vector<std::string> found;
        for (const auto& line : FSink->FLines)
            if (line->level() == level && line->function() && function == line->function())
                found.push_back(line->message());
        return found;
    }

private:
    struct Sink : Log::LogDispatcher
    {
        void dispatch(const Log::Loggable& line) override
        {
            if (line.level() < Log::llDebug)
                return;
            std::lock_guard<std::mutex> lock(FMutex);
            FLines.push_back(Log::makeLoggableCopy(line));
        }
        void flush() override {}
        mutable std::mutex FMutex;
        std::vector<std::unique_ptr<Log::LoggableCopy>> FLines;
    };
    std::shared_ptr<Sink> FSink;
    std::shared_ptr<Log::LogDispatcher> FPrevious;
    int32_t FThreshold;
};

/// The bytes of a device and what goes wrong when reading them. Shared between the test and
/// every reader the engine creates over it.
///
/// A failing read can be slow, as on a dying card: it takes FFailureDelay. With
/// FSimulatedDelay set it does not wait that long: it waits FRealDelay and moves the disk's
/// clock on by FFailureDelay instead, and the block cache, which reads the time of its reads
/// from that clock (DeviceUtils::ReadClock), counts the full delay. So a test can have failed
/// reads of a second each and still run in a moment; only what waits by the wall clock (a
/// cancel after so many seconds) needs real delays.
struct MemoryDisk
{
    MemoryDisk(uint32_t blockSize, std::vector<uint8_t> bytes)
        : FBlockSize(blockSize), FBytes(std::move(bytes)), FSize(FBytes.size())
    {
    }
    /// A disk of size bytes whose first bytes are these, shared with others (read only); all
    /// after them are zeros.
    MemoryDisk(uint32_t blockSize, std::shared_ptr<const std::vector<uint8_t>> shared, uint64_t size)
        : FBlockSize(blockSize), FSize(std::max<uint64_t>(size, shared->size())), FShared(std::move(shared))
    {
    }

    static std::shared_ptr<MemoryDisk> fromFile(const std::filesystem::path& path, uint32_t blockSize = 512)
    {
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return std::make_shared<MemoryDisk>(blockSize, std::move(bytes));
    }

    /// The file's first `held` bytes; the disk has the file's size and zeros after them (for a
    /// large sparse image whose data lies at its start).
    static std::vector<uint8_t> readPrefix(const std::filesystem::path& path, uint64_t held)
    {
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes(size_t(std::min<uint64_t>(held, std::filesystem::file_size(path))));
        in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
        return bytes;
    }

    uint64_t blockCount() const { return FSize / FBlockSize; }

    /// Offset of the first occurrence of the bytes at a block start; -1 when absent.
    int64_t findBlockWith(const std::vector<uint8_t>& needle) const
    {
        for (uint64_t offset = 0; offset + needle.size() <= FBytes.size(); offset += FBlockSize)
            if (std::memcmp(FBytes.data() + offset, needle.data(), needle.size()) == 0)
                return int64_t(offset);
        return -1;
    }

    /// Reads that touch any byte of [begin, end) fail with EIO (resIOError), as a card's bad
    /// area does; both ends are byte offsets.
    void addBadRange(uint64_t begin, uint64_t end)
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FBadRanges.emplace_back(begin, end);
    }

    /// The result of reading blocks [first, first + count): the first bad block's, else 0.
    ErrorCodes::EResult readResult(uint64_t first, uint64_t count)
    {
        std::lock_guard<std::mutex> lock(FMutex);
        auto bad = FBadBlocks.lower_bound(first);
        if (bad != FBadBlocks.end() && bad->first < first + count)
            return bad->second;
        const uint64_t begin = first * FBlockSize;
        const uint64_t end = (first + count) * FBlockSize;
        for (const auto& [badBegin, badEnd] : FBadRanges)
            if (badBegin < end && begin < badEnd)
                return ErrorCodes::resIOError;
        return ErrorCodes::resOK;
    }

    /// Copies `bytes` bytes from the disk's offset; past the held bytes, zeros.
    void copyOut(uint64_t offset, uint8_t* out, size_t bytes) const
    {
        const std::vector<uint8_t>& source = FShared ? *FShared : FBytes;
        const size_t held = offset < source.size() ? size_t(std::min<uint64_t>(bytes, source.size() - offset)) : 0;
        if (held)
            std::memcpy(out, source.data() + offset, held);
        std::memset(out + held, 0, bytes - held);
    }

    /// A failed read's time: waited for, or (simulated) added to the disk's clock.
    void failSlowly()
    {
        const std::chrono::nanoseconds delay = FFailureDelay.load();
        if (!FSimulatedDelay.load()) {
            std::this_thread::sleep_for(delay);
            return;
        }
        std::this_thread::sleep_for(FRealDelay.load());
        FClockAdvance.fetch_add(delay.count());
    }

    std::chrono::steady_clock::time_point clockNow() const
    {
        return std::chrono::steady_clock::now() + std::chrono::nanoseconds(FClockAdvance.load());
    }

    const uint32_t FBlockSize;
    std::vector<uint8_t> FBytes;  ///< the held bytes, unless shared; the disk is FSize bytes
    const uint64_t FSize;
    const std::shared_ptr<const std::vector<uint8_t>> FShared;  ///< held bytes shared read only
    std::mutex FMutex;
    std::map<uint64_t, ErrorCodes::EResult> FBadBlocks;  ///< block -> result of reading it
    std::vector<std::pair<uint64_t, uint64_t>> FBadRanges;  ///< byte ranges, see addBadRange
    /// How long a failing read takes before it answers, as on a dying card.
    std::atomic<std::chrono::nanoseconds> FFailureDelay{std::chrono::nanoseconds(0)};
    std::atomic<bool> FSimulatedDelay{false};
    /// What a simulated failing read really waits.
    std::atomic<std::chrono::nanoseconds> FRealDelay{std::chrono::nanoseconds(0)};
    std::atomic<int64_t> FClockAdvance{0};               ///< nanoseconds the simulated delays add
    std::atomic<uint64_t> FReads{0};                     ///< readBlocks calls
    std::atomic<uint64_t> FFailedReads{0};               ///< of them, the ones that failed
};

class MemoryBlockReader : public Utils::BlockReader, public DeviceUtils::ReadClock
{
public:
    explicit MemoryBlockReader(std::shared_ptr<MemoryDisk> disk) : FDisk(std::move(disk)) {}

    uint64_t getBlockCount() const override { return FDisk->blockCount(); }
    uint32_t getBlockSize() const override { return FDisk->FBlockSize; }
    uint32_t getOptimalBlockCount() const override { return 256; }

    ErrorCodes::EResult readBlocks(uint64_t first, uint32_t count, void* buffer) override
    {
        ++FDisk->FReads;
        if (first > getBlockCount() || count > getBlockCount() - first)
            return ErrorCodes::resOutOfBounds;
        if (ErrorCodes::EResult result = FDisk->readResult(first, count); result != ErrorCodes::resOK) {
            ++FDisk->FFailedReads;
            FDisk->failSlowly();
            return result;
        }
        FDisk->copyOut(first * FDisk->FBlockSize, static_cast<uint8_t*>(buffer), size_t(count) * FDisk->FBlockSize);
        return ErrorCodes::resOK;
    }

    std::chrono::steady_clock::time_point readClockNow() const override { return FDisk->clockNow(); }

private:
    std::shared_ptr<MemoryDisk> FDisk;
};

/// An image-file device over a memory disk.
class MemoryDevice : public Devices::VirtualDevice
{
public:
    MemoryDevice(std::string identifier, std::shared_ptr<MemoryDisk> disk)
        : FIdentifier(std::move(identifier)), FDisk(std::move(disk))
    {
    }

    Devices::DeviceManager* getManager() const override { return nullptr; }
    Devices::EDeviceClass getDeviceClass() const override { return Devices::dcVirtual; }
    const char* getIdentifier() const override { return FIdentifier.c_str(); }
    const char* getUniquePath() const override { return FIdentifier.c_str(); }
    const char* getPropertyIdentifier() const override { return FIdentifier.c_str(); }
    bool hasReadAccess() const override { return true; }
    bool hasWriteAccess() const override { return false; }
    bool isReadOnly() const override { return true; }
    bool isReady() const override { return FReady; }
    uint32_t getBlockSize() const override { return FDisk ? FDisk->FBlockSize : 0; }
    uint64_t getBlockCount() const override { return FDisk ? FDisk->blockCount() : 0; }
    uint32_t getOptimalBlockCount() const override { return 256; }
    void refresh() override {}
    ErrorCodes::EResult createBlockReader(std::unique_ptr<Utils::BlockReader>& reader) override
    {
        if (FReaderResult != ErrorCodes::resOK)
            return FReaderResult;
        reader = std::make_unique<MemoryBlockReader>(FDisk);
        return ErrorCodes::resOK;
    }
    ErrorCodes::EResult createBlockWriter(std::unique_ptr<Utils::BlockWriter>&) override
    {
        return ErrorCodes::resReadOnly;
    }
    bool isSystemDevice() const override { return false; }
    bool containsPath(const char*) const override { return false; }
    const char* getFileName() const override { return FIdentifier.c_str(); }
    uint64_t getBeginOffset() const override { return 0; }
    uint64_t getEndOffset() const override { return FDisk ? FDisk->FSize : 0; }

    bool FReady = true;
    ErrorCodes::EResult FReaderResult = ErrorCodes::resOK;

private:
    std::string FIdentifier;
    std::shared_ptr<MemoryDisk> FDisk;
};

/// A device manager that lists memory devices as image files and has no disks or volumes.
class MemoryDeviceManager : public Devices::DeviceManager
{
public:
    void setIncludeFloppies(bool) override {}
    void setIncludeCDDVD(bool) override {}
    void setFilter(Devices::DeviceFilter*) override {}
    ErrorCodes::EResult rescanDevices() override { return FRescanResult; }
    uint32_t physicalDeviceCount() const override { return 0; }
    Devices::PhysicalDevice* findPhysicalDevice(const char*) const override { return nullptr; }
    Devices::PhysicalDevice* physicalDevice(uint32_t) const override { return nullptr; }
    uint32_t logicalDeviceCount() const override { return 0; }
    Devices::LogicalDevice* findLogicalDevice(const char*) const override { return nullptr; }
    Devices::LogicalDevice* logicalDevice(uint32_t) const override { return nullptr; }
    uint32_t virtualDeviceCount() const override { return uint32_t(FDevices.size()); }
    Devices::VirtualDevice* findVirtualDevice(const char* identifier) const override
    {
        for (const auto& device : FDevices)
            if (std::strcmp(device->getIdentifier(), identifier) == 0)
                return device.get();
        return nullptr;
    }
    Devices::VirtualDevice* virtualDevice(uint32_t index) const override
    {
        return index < FDevices.size() ? FDevices[index].get() : nullptr;
    }
    ErrorCodes::EResult addVirtualDevice(const char* fileName, uint64_t, uint64_t, uint32_t) override
    {
        FDevices.push_back(std::make_unique<MemoryDevice>(fileName, nullptr));
        return ErrorCodes::resOK;
    }
    ErrorCodes::EResult removeVirtualDevice(const char* fileName) override
    {
        auto before = FDevices.size();
        std::erase_if(FDevices, [&](const auto& d) { return std::strcmp(d->getIdentifier(), fileName) == 0; });
        return FDevices.size() < before ? ErrorCodes::resOK : ErrorCodes::resNotFound;
    }
    void releaseBlockReader(Utils::BlockReader* reader) override { delete reader; }
    void releaseBlockWriter(Utils::BlockWriter*) override {}

    MemoryDevice& add(std::string identifier, std::shared_ptr<MemoryDisk> disk)
    {
        FDevices.push_back(std::make_unique<MemoryDevice>(std::move(identifier), std::move(disk)));
        return *FDevices.back();
    }

    ErrorCodes::EResult FRescanResult = ErrorCodes::resOK;
    std::vector<std::unique_ptr<MemoryDevice>> FDevices;
};

/// Keeps the bytes of one file in memory; optionally refuses writes after a number of bytes,
/// or holds the first write until released.
class MemoryWriter : public QM::FileWriter
{
public:
    bool write(const uint8_t* data, uint32_t count) override
    {
        FWrites.push_back(count);
        if (FGate) {
            std::unique_lock<std::mutex> lock(FGate->FMutex);
            FGate->FEntered = true;
            FGate->FChanged.notify_all();
            FGate->FChanged.wait(lock, [&] { return FGate->FOpen; });
        }
        if (FBytes.size() + count > FRefuseAfter)
            return false;
        FBytes.insert(FBytes.end(), data, data + count);
        return true;
    }
    void abort() override { ++FAborts; }
    void finish() override { ++FFinishes; }

    struct Gate
    {
        std::mutex FMutex;
        std::condition_variable FChanged;
        bool FOpen = false;
        bool FEntered = false;
        void open()
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FOpen = true;
            FChanged.notify_all();
        }
        void waitEntered()
        {
            std::unique_lock<std::mutex> lock(FMutex);
            FChanged.wait(lock, [&] { return FEntered; });
        }
    };

    std::vector<uint8_t> FBytes;
    std::vector<uint32_t> FWrites;
    int FAborts = 0;
    int FFinishes = 0;
    uint64_t FRefuseAfter = UINT64_MAX;
    Gate* FGate = nullptr;
};

/// What the handler learnt of one accepted file.
struct RecordedFile
{
    std::string FPath;
    std::string FName;
    uint64_t FSize = 0;
    uint64_t FRecoverableSize = 0;
    bool FDeleted = false;
    bool FPartial = false;
    int FCompleted = 0;
    int FCanceled = 0;
    MemoryWriter* FWriter = nullptr;
};

/// Accepts every file with a MemoryWriter unless told otherwise, and records each callback.
/// handleReadCompleted waits while FHoldReads is set, as the program's scan thread does while
/// a scan is paused.
class RecordingHandler : public QM::EventHandler
{
public:
    bool handleProgress(uint64_t current, uint64_t end, uint64_t rate, uint64_t average) override
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FProgress.push_back({current, end, rate, average});
        return true;
    }
    bool handleDefect(uint64_t first, uint32_t count) override
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FDefects.push_back({first, count});
        return true;
    }
    bool handleReadCompleted(uint64_t, uint32_t count) override
    {
        FBlocksRead += count;
        while (FHoldReads.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return true;
    }
    bool handleFileRecoverableEvent(const QM::RecoverableFile& file, QM::FileWriter*& writer) override
    {
        ++FOffered;
        if (FOnOffer && !FOnOffer(file))
            return false;
        if (FWithoutWriter)
            return true;
        auto owned = std::make_unique<MemoryWriter>();
        owned->FGate = FGate;
        RecordedFile record;
        record.FPath = file.getPath();
        record.FName = file.getName();
        record.FSize = file.getSize();
        record.FRecoverableSize = file.getRecoverableSize();
        record.FDeleted = file.isDeleted();
        record.FWriter = owned.get();
        writer = owned.get();
        std::lock_guard<std::mutex> lock(FMutex);
        FWriterIndex[owned.get()] = FFiles.size();
        FFiles.push_back(record);
        FWriters.push_back(std::move(owned));
        return true;
    }
    bool handleRecoveryCompleted(const QM::RecoverableFile& file, QM::FileWriter* writer) override
    {
        std::lock_guard<std::mutex> lock(FMutex);
        RecordedFile& record = FFiles.at(FWriterIndex.at(writer));
        ++record.FCompleted;
        record.FPartial = file.isPartial();
        return true;
    }
    bool handleRecoveryCanceled(const QM::RecoverableFile& file, QM::FileWriter* writer) override
    {
        std::lock_guard<std::mutex> lock(FMutex);
        RecordedFile& record = FFiles.at(FWriterIndex.at(writer));
        ++record.FCanceled;
        record.FPartial = file.isPartial();
        return true;
    }

    /// The recorded file of that path and name; null when none was accepted.
    const RecordedFile* find(const std::string& path, const std::string& name) const
    {
        for (const RecordedFile& file : FFiles)
            if (file.FPath == path && file.FName == name)
                return &file;
        return nullptr;
    }

    struct Progress
    {
        uint64_t FCurrent, FEnd, FRate, FAverage;
    };

    std::mutex FMutex;
    std::vector<RecordedFile> FFiles;
    std::vector<std::unique_ptr<MemoryWriter>> FWriters;
    std::map<const QM::FileWriter*, size_t> FWriterIndex;
    std::vector<Progress> FProgress;
    std::vector<std::pair<uint64_t, uint32_t>> FDefects;
    std::atomic<uint64_t> FBlocksRead{0};
    std::atomic<bool> FHoldReads{false};
    std::atomic<int> FOffered{0};
    /// Asked first for every offered file; false refuses it (the engine cancels the scan).
    std::function<bool(const QM::RecoverableFile&)> FOnOffer;
    bool FWithoutWriter = false;
    MemoryWriter::Gate* FGate = nullptr;
};

}  // namespace KxEngineTest
