#pragma once
// What the backup and the wipe share: the copy of the device they take when they are made,
// the engine's busy count they hold, the places a device must not be overwritten under, and
// the progress and result the GUI thread reads.

#include "Devices/DeviceManager.h"
#include "Devices/DeviceTypes.h"
#include "ErrorCodes/EResult.h"
#include "Threads/CriticalSection.h"
#include "Threads/Thread.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Log
{
class ObjectDescriber;
}
namespace QM
{
class Device;
class QuillmarkImpl;
}  // namespace QM

namespace QMApp
{

/// What a job copies of its device when it is made: the engine's handles die at its next
/// rescan, so the job never looks at the handle again.
struct DeviceFacts
{
    std::string FIdentifier;
    std::string FUniquePath;
    Devices::EDeviceClass FClass = Devices::dcUnknown;
    uint32_t FBlockSize = 0;
    uint64_t FBlockCount = 0;
    /// The window of an image file (0, 0 for disks and volumes).
    uint64_t FBeginOffset = 0;
    uint64_t FEndOffset = 0;
    /// The device's bytes: the window of an image file (whose last block may be partial),
    /// else the block count times the block size.
    uint64_t FByteLength = 0;
    /// The volume identifiers of a disk.
    std::vector<std::string> FPartitions;

    [[nodiscard]] static DeviceFacts of(const QM::Device& device);
};

/// The places of this machine that no backup or wipe may overwrite: the running program, the
/// user's home folder, the scratch folders and the save folder (empty ones left out).
[[nodiscard]] std::vector<Devices::ProtectedPlace> protectedPlaces(const std::vector<std::string>& scratchFolders,
                                                                   const std::string& saveFolder);

/// resOK when the device may be overwritten, else resAccessDenied with a log line that names
/// the reason. Nothing is unmounted or written.
[[nodiscard]] ErrorCodes::EResult checkOverwrite(const Devices::DeviceManager& manager, const std::string& identifier,
                                                 const std::string& path,
                                                 const std::vector<Devices::ProtectedPlace>& places);

/// A worker that reads or overwrites a whole device in chunks of at most kChunkBlocks blocks.
/// Made, started, stopped, polled and deleted by the GUI thread.
class DeviceJob : public Threads::Thread
{
public:
    static constexpr uint32_t kChunkBlocks = 1024;

    ~DeviceJob() override;

    /// The fraction done, 0.0 to 1.0; any thread.
    [[nodiscard]] double getProgress() const;
    /// The device's bytes read or written so far (whole chunks); any thread.
    [[nodiscard]] uint64_t getBytesDone() const;
    /// resBusy while the worker runs, without waiting; otherwise joins it and gives its result.
    [[nodiscard]] ErrorCodes::EResult getResult();
    [[nodiscard]] const DeviceFacts& facts() const { return FFacts; }

    /// Progress, BlockCount, BlockSize, Result.
    void describe(Log::ObjectDescriber& describer) const;

protected:
    /// Copies the device and holds the engine's device lists until the job is deleted.
    DeviceJob(const QM::Device& device, std::vector<Devices::ProtectedPlace> places);
    /// A job over a reader or writer of the caller (tests): no device, no engine.
    DeviceJob(uint32_t blockSize, uint64_t blockCount);

    void setProgress(double progress);
    /// Count blocks from position as a fraction of the device, 1.0 at the end.
    void setProgressAt(uint64_t position);

    DeviceFacts FFacts;
    std::vector<Devices::ProtectedPlace> FPlaces;
    /// The manager of the device's engine; null for a job without a device.
    const Devices::DeviceManager* FManager = nullptr;
    /// Written by the worker only; read by the GUI thread after the worker ended.
    ErrorCodes::EResult FResult = ErrorCodes::resOK;

private:
    QM::QuillmarkImpl* FEngine = nullptr;
    mutable Threads::CriticalSection FLock;
    double FProgress = 0;
    uint64_t FBytesDone = 0;
};

}  // namespace QMApp
