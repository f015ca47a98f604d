/*
 * Holds what the device jobs share: a copy of the device's figures, the check that refuses to
 * overwrite places in use, and the progress a worker reports. A job built from a device registers
 * with its engine at construction and signs off in the destructor. FLock guards FProgress and
 * FBytesDone, so other threads can read them during the run, while getResult hands out FResult
 * only after joining the worker.
 */
#include "QMApp/DeviceJob.h"

#include "Devices/Device.h"
#include "Log/Log.h"
#include "Log/ObjectDescriber.h"
#include "Platform/DelegatedUser.h"
#include "Platform/SystemInfo.h"
#include "QM/Device.h"
#include "QM/QuillmarkImpl.h"
#include "Threads/Lock.h"

#include <algorithm>
#include <utility>

namespace QMApp
{

DeviceFacts DeviceFacts::of(const QM::Device& device)
{
    DeviceFacts facts;
    // A null text from the device becomes an empty string; building a std::string from null would
    // be undefined.
    auto text = [](const char* value) { return value ? std::string(value) : std::string(); };
    facts.FIdentifier = text(device.getIdentifier());
    facts.FUniquePath = text(device.getUniquePath());
    facts.FClass = device.getDeviceClass();
    facts.FBlockSize = device.getBlockSize();
    facts.FBlockCount = device.getBlockCount();
    facts.FBeginOffset = device.getBeginOffset();
    facts.FEndOffset = device.getEndOffset();
    const uint64_t blockBytes = facts.FBlockCount * facts.FBlockSize;
    facts.FByteLength = blockBytes;
    // An image window may end inside its last block. With 3 blocks of 512 bytes, begin 100 and end
    // 1400, the window's 1300 bytes win over 1536. An end before the begin would wrap the unsigned
    // subtraction, so the block product stays.
    if (facts.FClass == Devices::dcVirtual && facts.FEndOffset >= facts.FBeginOffset)
        facts.FByteLength = std::min(blockBytes, facts.FEndOffset - facts.FBeginOffset);
    for (uint32_t i = 0; i < device.getLogicalDeviceCount(); ++i)
        facts.FPartitions.push_back(text(device.getLogicalDeviceId(i)));
    return facts;
}

std::vector<Devices::ProtectedPlace> protectedPlaces(const std::vector<std::string>& scratchFolders,
                                                     const std::string& saveFolder)
{
    std::vector<Devices::ProtectedPlace> places;
    // A place that cannot be determined is left out and does not stop the check.
    if (std::string program; Platform::executablePath(program) == 0)
        places.push_back({program, "the running program"});
    if (std::string home = Platform::userHomeDirectory(); !home.empty())
        places.push_back({home, "the user's home folder"});
    for (const std::string& folder : scratchFolders)
        if (!folder.empty())
            places.push_back({folder, "a scratch folder"});
    if (!saveFolder.empty())
        places.push_back({saveFolder, "the save folder"});
    return places;
}

ErrorCodes::EResult checkOverwrite(const Devices::DeviceManager& manager, const std::string& identifier,
                                   const std::string& path, const std::vector<Devices::ProtectedPlace>& places)
{
    const std::string reason = manager.findOverwriteRefusal(identifier, path, places);
    // An empty reason means that nothing stands against the overwrite.
    if (reason.empty())
        return ErrorCodes::resOK;
    KX_LOG(Log::llError) << "Refused to overwrite " << path << ": " << reason;
    return ErrorCodes::resAccessDenied;
}

DeviceJob::DeviceJob(const QM::Device& device, std::vector<Devices::ProtectedPlace> places)
    : FFacts(DeviceFacts::of(device)), FPlaces(std::move(places)), FEngine(device.engine())
{
    // Without an engine nothing is acquired, and the destructor releases nothing.
    if (FEngine) {
        FEngine->acquireDeviceJob();
        FManager = &FEngine->deviceManager();
    }
}

DeviceJob::DeviceJob(uint32_t blockSize, uint64_t blockCount)
{
    FFacts.FBlockSize = blockSize;
    FFacts.FBlockCount = blockCount;
    FFacts.FByteLength = blockCount * blockSize;
}

DeviceJob::~DeviceJob()
{
    // The subclass has joined its worker; the device lists may change again.
    if (FEngine)
        FEngine->releaseDeviceJob();
}

double DeviceJob::getProgress() const
{
    Threads::Lock lock(FLock);
    return FProgress;
}

ErrorCodes::EResult DeviceJob::getResult()
{
    // FResult has no lock of its own: a running worker gives resBusy, and the join makes its last
    // write visible here.
    if (isRunning())
        return ErrorCodes::resBusy;
    join();
    return FResult;
}

void DeviceJob::setProgress(double progress)
{
    Threads::Lock lock(FLock);
    FProgress = progress;
}

uint64_t DeviceJob::getBytesDone() const
{
    Threads::Lock lock(FLock);
    return FBytesDone;
}

void DeviceJob::setProgressAt(uint64_t position)
{
    // The position counts blocks. With 3 blocks of 512 bytes and a length of 1300, position 2
    // gives 0.67 and 1024 bytes, position 3 gives 1.0 and 1300. A block count of 0 takes the first
    // branch, so nothing is divided by zero.
    setProgress(position >= FFacts.FBlockCount ? 1.0
                                               : static_cast<double>(position) / static_cast<double>(FFacts.FBlockCount));
    Threads::Lock lock(FLock);
    // The last block of an image file's window may be partial.
    FBytesDone = position >= FFacts.FBlockCount ? FFacts.FByteLength
                                                : std::min(position * FFacts.FBlockSize, FFacts.FByteLength);
}

void DeviceJob::describe(Log::ObjectDescriber& describer) const
{
    describer.field("FProgress", getProgress());
    describer.field("FBlockCount", FFacts.FBlockCount);
    describer.field("FBlockSize", FFacts.FBlockSize);
    describer.field("FResult", FResult);
}

}  // namespace QMApp
