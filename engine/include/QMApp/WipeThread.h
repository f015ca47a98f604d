#pragma once
// Overwrites every block of a device (a disk, a volume, or an image file's window) with
// zeros on a worker thread.

#include "Platform/BlockDevice.h"
#include "QMApp/DeviceJob.h"

#include <memory>
#include <string>
#include <vector>

namespace Utils
{
class BlockWriter;
}

namespace QMApp
{

/// The run first repeats the refusal check and refuses a read-only device, then unmounts
/// every file system that rests on the device (on this machine, whatever the engine's lists
/// say), then opens the device exclusively: while anything still holds it the kernel answers
/// EBUSY and nothing is written. Zeros go from the first block to the last (block 0 once more
/// before the loop), the data is flushed before success is reported, and a whole disk has its
/// partition table read again. An image file is written only inside its window [begin, end).
class WipeThread final : public DeviceJob
{
public:
    /// resOK when the device may be wiped, else resAccessDenied with a log line naming the
    /// reason (see checkOverwrite). The controller asks before its confirmation.
    [[nodiscard]] static ErrorCodes::EResult check(const QM::Device& device,
                                                   const std::vector<std::string>& scratchFolders,
                                                   const std::string& saveFolder);

    WipeThread(const QM::Device& device, const std::vector<std::string>& scratchFolders,
               const std::string& saveFolder);
    /// Writes through the caller's writer (tests): no device, no checks, no unmounting.
    explicit WipeThread(std::unique_ptr<Utils::BlockWriter> writer);
    ~WipeThread() override;

    int execute() override;
    /// Zeros reached the device: a write went through (a run refused, unable to open it, or
    /// whose every write was refused wrote nothing); read after the worker ended.
    [[nodiscard]] bool writingStarted() const { return FWritingStarted; }

private:
    /// Unmounts every file system on the device, the last mounted first. False after a
    /// failure, with FResult set and a log line naming the mount point.
    bool unmountAllVolumes();
    /// True, with FResult resReadOnly and a log line, when the kernel holds the device
    /// read-only.
    bool refuseReadOnly();
    /// Unless the device is read-only: unmounts, then opens the device for writing alone;
    /// EBUSY once more after a second unmount. False with FResult set.
    bool openDevice();

    /// The device as the thread opened it; closed for a job over the caller's writer.
    Platform::BlockDevice FNode;
    std::unique_ptr<Utils::BlockWriter> FWriter;
    bool FWritingStarted = false;
};

}  // namespace QMApp
