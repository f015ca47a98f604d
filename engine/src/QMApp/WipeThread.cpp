#include "QMApp/WipeThread.h"

#include "Log/Log.h"
#include "Platform/Errno.h"
#include "Platform/MountInfo.h"
#include "Platform/PositionalIO.h"
#include "QM/Device.h"
#include "QM/QuillmarkImpl.h"
#include "Utils/BlockWriter.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

namespace QMApp
{

namespace
{

/// Tries of the partition-table reread while the kernel reports the disk busy, 100 ms apart.
constexpr int kRereadAttempts = 20;

/// Blocks of a device opened by the wipe, at an offset: an image file's window begins at its
/// begin offset and may end inside its last block, which is then written only up to the end.
class WindowBlockWriter final : public Utils::BlockWriter
{
public:
    WindowBlockWriter(int descriptor, uint64_t begin, uint32_t blockSize, uint64_t blockCount, uint64_t byteLength)
        : FDescriptor(descriptor), FBegin(begin), FBlockSize(blockSize), FBlockCount(blockCount),
          FByteLength(byteLength)
    {
    }
    uint64_t getBlockCount() const override { return FBlockCount; }
    uint32_t getBlockSize() const override { return FBlockSize; }
    uint32_t getOptimalBlockCount() const override { return WipeThread::kChunkBlocks; }
    ErrorCodes::EResult writeBlocks(uint64_t first, uint32_t count, const void* buffer) override
    {
        if (first > FBlockCount || count > FBlockCount - first)
            return ErrorCodes::resOutOfBounds;
        const uint64_t offset = first * FBlockSize;
        const uint64_t bytes = std::min<uint64_t>(static_cast<uint64_t>(count) * FBlockSize, FByteLength - offset);
        return Platform::transferResult(Platform::writeAt(FDescriptor, buffer, bytes, FBegin + offset), bytes);
    }

private:
    int FDescriptor;
    uint64_t FBegin;
    uint32_t FBlockSize;
    uint64_t FBlockCount;
    uint64_t FByteLength;
};

}  // namespace

ErrorCodes::EResult WipeThread::check(const QM::Device& device, const std::vector<std::string>& scratchFolders,
                                      const std::string& saveFolder)
{
    if (!device.engine())
        return ErrorCodes::resAccessDenied;
    const char* identifier = device.getIdentifier();
    const char* path = device.getUniquePath();
    return checkOverwrite(device.engine()->deviceManager(), identifier ? identifier : "", path ? path : "",
                          protectedPlaces(scratchFolders, saveFolder));
}

WipeThread::WipeThread(const QM::Device& device, const std::vector<std::string>& scratchFolders,
                       const std::string& saveFolder)
    : DeviceJob(device, protectedPlaces(scratchFolders, saveFolder))
{
}

WipeThread::WipeThread(std::unique_ptr<Utils::BlockWriter> writer)
    : DeviceJob(writer->getBlockSize(), writer->getBlockCount()), FWriter(std::move(writer))
{
}

WipeThread::~WipeThread()
{
    requestStop();
    join();
}

bool WipeThread::unmountAllVolumes()
{
    for (const std::string& point : FManager->mountPointsOn(FFacts.FIdentifier, FFacts.FUniquePath)) {
        KX_LOG_THIS(Log::llInfo) << "Unmounting " << point;
        if (const int error = Platform::unmountFileSystem(point); error != 0) {
            KX_LOG_THIS(Log::llError) << "Could not unmount " << point << ": " << error << " ("
                                      << Platform::errnoText(error) << ")";
            FResult = Platform::resultFromErrno(error);
            return false;
        }
    }
    return true;
}

bool WipeThread::refuseReadOnly()
{
    // Asked before anything is unmounted: a device that cannot be written (a card's lock
    // switch, a loop device set up read-only) keeps its file systems mounted. An image file
    // answers no block-device question; opening it for writing says whether it may be written.
    Platform::BlockDevice node;
    bool readOnly = false;
    if (node.open(FFacts.FUniquePath, Platform::BlockDevice::accRead, true) != ErrorCodes::resOK ||
        node.readOnlyFlag(readOnly) != ErrorCodes::resOK || !readOnly)
        return false;
    KX_LOG_THIS(Log::llError) << FFacts.FUniquePath << " is read-only: nothing is written";
    FResult = ErrorCodes::resReadOnly;
    return true;
}

bool WipeThread::openDevice()
{
    if (refuseReadOnly())
        return false;
    for (int attempt = 0;; ++attempt) {
        if (FFacts.FClass != Devices::dcVirtual && !unmountAllVolumes())
            return false;
        // Exclusive: the kernel refuses while a file system, a mapping or a partition's user
        // still holds the device, so nothing in use is overwritten.
        const ErrorCodes::EResult result = FNode.open(FFacts.FUniquePath, Platform::BlockDevice::accWriteExclusive);
        if (result == ErrorCodes::resOK)
            return true;
        if (FNode.lastError() == EBUSY && attempt == 0 && FFacts.FClass != Devices::dcVirtual) {
            KX_LOG_THIS(Log::llWarning) << FFacts.FUniquePath << " is busy; unmounting once more";
            continue;
        }
        KX_LOG_THIS(Log::llError) << "Could not open " << FFacts.FUniquePath << ": " << FNode.lastError() << " ("
                                  << Platform::errnoText(FNode.lastError()) << ")";
        FResult = result;
        return false;
    }
}

int WipeThread::execute()
{
    setName("WipeThread");
    if (!FWriter) {
        if (!FManager) {
            FResult = ErrorCodes::resNotReady;
            return 0;
        }
        if ((FResult = checkOverwrite(*FManager, FFacts.FIdentifier, FFacts.FUniquePath, FPlaces)) !=
            ErrorCodes::resOK)
            return 0;
        if (!openDevice())
            return 0;
        FWriter = std::make_unique<WindowBlockWriter>(FNode.descriptor(), FFacts.FBeginOffset, FFacts.FBlockSize,
                                                      FFacts.FBlockCount, FFacts.FByteLength);
    }

    const uint64_t blockCount = FFacts.FBlockCount;
    const std::vector<uint8_t> zeros(static_cast<size_t>(kChunkBlocks) * FFacts.FBlockSize, 0);
    FResult = ErrorCodes::resCancelled;
    // Block 0 first: a device whose wipe is cut short no longer shows its old partition table
    // or boot sector. The loop writes it again. Writing has started once a write went through:
    // a device that refuses every write still holds all it held.
    if (blockCount != 0 && FWriter->writeBlocks(0, 1, zeros.data()) == ErrorCodes::resOK)
        FWritingStarted = true;
    uint64_t position = 0;
    bool complete = false;
    while (true) {
        const uint64_t remaining = blockCount - position;
        if (remaining == 0) {
            setProgress(1.0);
            complete = true;
            break;
        }
        // Checked here, after the chunk before was counted: the ending then tells what was
        // written, and a stop during the last chunk still ends a complete wipe.
        if (isStopRequested())
            break;
        const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(remaining, kChunkBlocks));
        if (const ErrorCodes::EResult result = FWriter->writeBlocks(position, count, zeros.data());
            result != ErrorCodes::resOK) {
            KX_LOG_THIS(Log::llError) << "Could not write blocks " << position << " to " << position + count - 1
                                      << ": " << result;
            FResult = result;
            break;
        }
        FWritingStarted = true;
        position += count;
        setProgressAt(position);
    }
    FWriter.reset();
    if (FNode.isOpen()) {
        // Success means the zeros are on the medium.
        if (const int error = Platform::flushDescriptor(FNode.descriptor()); error != 0) {
            KX_LOG_THIS(Log::llError) << "Could not flush " << FFacts.FUniquePath << ": " << Platform::errnoText(error);
            if (complete)
                FResult = Platform::resultFromErrno(error);
            complete = false;
        }
        if (FFacts.FClass == Devices::dcPhysical) {
            // The kernel refuses while anything has a partition open, and a scan or a desktop
            // probe may hold one for a moment: the old partitions would stay listed over zeros.
            ErrorCodes::EResult reread = FNode.rereadPartitions();
            for (int attempt = 0; reread == ErrorCodes::resBusy && attempt < kRereadAttempts; ++attempt) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                reread = FNode.rereadPartitions();
            }
            KX_LOG_THIS(Log::llInfo) << "Partition table of " << FFacts.FUniquePath << " read again: " << reread;
        }
        if (const int error = Platform::closeDescriptor(FNode.release()); error != 0 && complete) {
            FResult = Platform::resultFromErrno(error);
            complete = false;
        }
    }
    if (complete)
        FResult = ErrorCodes::resOK;
    return 0;
}

}  // namespace QMApp
