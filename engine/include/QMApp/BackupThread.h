#pragma once
// A copy of a whole device (a disk, a volume or an image file's window) into an image file,
// block by block, on a worker thread.

#include "QMApp/DeviceJob.h"

#include <memory>
#include <string>
#include <vector>

namespace Utils
{
class BlockReader;
}

namespace QMApp
{

/// The image holds the device's bytes in order and nothing else. Blocks that cannot be read
/// are written as zeros, counted and logged, and the copy goes on: a failing card is what a
/// backup is for. The run then ends with resIOError and the count, never with plain success.
/// A stop takes effect after the chunk being read or written; the partial image stays.
class BackupThread final : public DeviceJob
{
public:
    /// Why the image may not be written: resAccessDenied (with a log line) when it lies on the
    /// device it copies, or names a block device that must not be overwritten (see
    /// checkOverwrite); else resOK. The controller asks before it makes the thread.
    [[nodiscard]] static ErrorCodes::EResult check(const QM::Device& device, const std::string& imagePath,
                                                   const std::vector<std::string>& scratchFolders,
                                                   const std::string& saveFolder);

    /// Copies the device, repeats check and opens the device's own block reader (so an image
    /// file's window holds); a refusal or an open failure becomes the result of the run.
    BackupThread(const QM::Device& device, std::string imagePath, const std::vector<std::string>& scratchFolders,
                 const std::string& saveFolder);
    /// Copies the reader's blocks (tests): no device, no checks.
    BackupThread(std::unique_ptr<Utils::BlockReader> reader, std::string imagePath);
    ~BackupThread() override;

    int execute() override;

    /// Blocks written as zeros because they could not be read; read after the worker ended.
    [[nodiscard]] uint64_t getUnreadableBlockCount() const { return FUnreadableBlocks; }
    [[nodiscard]] const std::string& imagePath() const { return FImagePath; }
    /// The run created (or replaced) the image file; read after the worker ended.
    [[nodiscard]] bool imageCreated() const { return FImageCreated; }
    /// Every block went into the image (unreadable ones as zeros) and the image was flushed;
    /// read after the worker ended.
    [[nodiscard]] bool copiedToTheEnd() const { return FCopiedToTheEnd; }

private:
    /// Reads count blocks at first into the buffer; a chunk that fails is read again block by
    /// block and each unreadable block becomes zeros. resOK, or a failure that ends the copy.
    ErrorCodes::EResult readChunk(uint64_t first, uint32_t count, uint8_t* buffer);

    std::unique_ptr<Utils::BlockReader> FReader;
    std::string FImagePath;
    ErrorCodes::EResult FStartResult = ErrorCodes::resOK;
    uint64_t FUnreadableBlocks = 0;
    bool FImageCreated = false;
    bool FCopiedToTheEnd = false;
};

}  // namespace QMApp
