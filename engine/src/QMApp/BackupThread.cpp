#include "QMApp/BackupThread.h"

#include "Devices/Device.h"
#include "Log/Log.h"
#include "Platform/DelegatedUser.h"
#include "Platform/Errno.h"
#include "Platform/File.h"
#include "Platform/PositionalIO.h"
#include "QM/Device.h"
#include "QM/QuillmarkImpl.h"
#include "Utils/BlockReader.h"
#include "Utils/HandleBlockReader.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace QMApp
{

namespace
{

ErrorCodes::EResult checkImage(const QM::Device& device, const std::string& imagePath,
                               const std::vector<Devices::ProtectedPlace>& places)
{
    if (device.containsPath(imagePath.c_str())) {
        KX_LOG(Log::llError) << "Refused to write the backup of " << device.getUniquePath() << " to " << imagePath
                             << ": the image would lie on the device it copies";
        return ErrorCodes::resAccessDenied;
    }
    // A path that names a block device (or a swap file, or the program) overwrites it.
    if (!device.engine())
        return ErrorCodes::resOK;
    return checkOverwrite(device.engine()->deviceManager(), std::string(), imagePath, places);
}

}  // namespace

ErrorCodes::EResult BackupThread::check(const QM::Device& device, const std::string& imagePath,
                                        const std::vector<std::string>& scratchFolders, const std::string& saveFolder)
{
    return checkImage(device, imagePath, protectedPlaces(scratchFolders, saveFolder));
}

BackupThread::BackupThread(const QM::Device& device, std::string imagePath,
                           const std::vector<std::string>& scratchFolders, const std::string& saveFolder)
    : DeviceJob(device, protectedPlaces(scratchFolders, saveFolder)), FImagePath(std::move(imagePath))
{
    FStartResult = checkImage(device, FImagePath, FPlaces);
    if (FStartResult != ErrorCodes::resOK)
        return;
    // The device's own reader: an image file's window and a volume's extent hold. It is made
    // here, on the thread that owns the handle; the worker only reads through it.
    if (!device.device()) {
        FStartResult = ErrorCodes::resNotReady;
        return;
    }
    std::unique_ptr<Utils::BlockReader> reader;
    FStartResult = device.device()->createBlockReader(reader);
    if (FStartResult == ErrorCodes::resOK)
        FReader = std::move(reader);
    else
        KX_LOG(Log::llError) << "Could not open " << FFacts.FUniquePath << " for the backup: " << FStartResult;
}

BackupThread::BackupThread(std::unique_ptr<Utils::BlockReader> reader, std::string imagePath)
    : DeviceJob(reader->getBlockSize(), reader->getBlockCount()), FReader(std::move(reader)),
      FImagePath(std::move(imagePath))
{
}

BackupThread::~BackupThread()
{
    requestStop();
    join();
}

ErrorCodes::EResult BackupThread::readChunk(uint64_t first, uint32_t count, uint8_t* buffer)
{
    const ErrorCodes::EResult whole = FReader->readBlocks(first, count, buffer);
    if (whole == ErrorCodes::resOK || whole == ErrorCodes::resOutOfBounds)
        return whole;
    // Read what can be read, one block at a time; each run of unreadable blocks gets one line.
    const uint32_t blockSize = FFacts.FBlockSize;
    uint64_t badStart = 0;
    uint64_t badCount = 0;
    auto reportBad = [&] {
        if (badCount != 0) {
            KX_LOG_THIS(Log::llError) << "Unreadable blocks " << badStart << " to " << badStart + badCount - 1
                                      << " (" << badCount << ") written as zeros";
        }
        badCount = 0;
    };
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* block = buffer + static_cast<size_t>(i) * blockSize;
        if (FReader->readBlocks(first + i, 1, block) == ErrorCodes::resOK) {
            reportBad();
            continue;
        }
        std::memset(block, 0, blockSize);
        if (badCount == 0)
            badStart = first + i;
        ++badCount;
        ++FUnreadableBlocks;
        // A failing card can take seconds per block: a stop is honoured in here too.
        if (isStopRequested())
            break;
    }
    reportBad();
    return ErrorCodes::resOK;
}

int BackupThread::execute()
{
    setName("BackupThread");
    if (FStartResult != ErrorCodes::resOK || !FReader) {
        FResult = FStartResult != ErrorCodes::resOK ? FStartResult : ErrorCodes::resNotReady;
        return 0;
    }
    // The image holds a whole device: its owner alone may read it, and the owner is the user
    // the program works for.
    Platform::FileDescriptor image;
    if (const int error = Platform::openFile(FImagePath, Platform::fomCreatePrivateReplace, image); error != 0) {
        KX_LOG_THIS(Log::llError) << "Could not create " << FImagePath << ": " << Platform::errnoText(error);
        FResult = Platform::resultFromErrno(error);
        return 0;
    }
    FImageCreated = true;
    if (const int error = Platform::giveToDelegatedUser(image.get()); error != 0) {
        KX_LOG_THIS(Log::llWarning) << "Could not give " << FImagePath << " to the user: " << Platform::errnoText(error);
    }
    if (auto* handleReader = dynamic_cast<Utils::HandleBlockReader*>(FReader.get()))
        Platform::adviseSequential(handleReader->handle());

    const uint32_t blockSize = FFacts.FBlockSize;
    const uint64_t blockCount = FFacts.FBlockCount;
    std::vector<uint8_t> buffer(static_cast<size_t>(kChunkBlocks) * blockSize);
    FResult = ErrorCodes::resCancelled;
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
        // written, and a stop during the last chunk still ends a complete copy.
        if (isStopRequested())
            break;
        const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(remaining, kChunkBlocks));
        if (const ErrorCodes::EResult read = readChunk(position, count, buffer.data()); read != ErrorCodes::resOK) {
            FResult = read;
            break;
        }
        if (isStopRequested())
            break;
        // The last block of an image file's window may be partial: the image ends where it does.
        const uint64_t offset = position * blockSize;
        const uint64_t bytes = std::min<uint64_t>(static_cast<uint64_t>(count) * blockSize, FFacts.FByteLength - offset);
        const Platform::Transfer written = Platform::writeAt(image.get(), buffer.data(), bytes, offset);
        if (const ErrorCodes::EResult result = Platform::transferResult(written, bytes); result != ErrorCodes::resOK) {
            KX_LOG_THIS(Log::llError) << "Could not write " << FImagePath << " at " << offset << ": "
                                      << Platform::errnoText(written.FError);
            FResult = result;
            break;
        }
        position += count;
        setProgressAt(position);
    }
    if (complete) {
        // Success means the image is on the disk, not in the page cache.
        if (const int error = Platform::flushDescriptor(image.get()); error != 0) {
            KX_LOG_THIS(Log::llError) << "Could not flush " << FImagePath << ": " << Platform::errnoText(error);
            FResult = Platform::resultFromErrno(error);
        } else if (FUnreadableBlocks != 0) {
            KX_LOG_THIS(Log::llError) << FUnreadableBlocks << " unreadable blocks were written as zeros";
            FResult = ErrorCodes::resIOError;
            FCopiedToTheEnd = true;
        } else {
            FResult = ErrorCodes::resOK;
            FCopiedToTheEnd = true;
        }
    }
    if (const int error = Platform::closeDescriptor(image.release()); error != 0 && FCopiedToTheEnd) {
        FResult = Platform::resultFromErrno(error);
        FCopiedToTheEnd = false;
    }
    FReader.reset();
    return 0;
}

}  // namespace QMApp
