/*
 * Reads and writes one file at a position kept in FPosition and passed along with each transfer,
 * so the handle's own offset plays no part. The open and create calls all go through openAs;
 * transfers, seeks and size calls first ask requireOpen. A failure shows in the return value, with
 * the errno code in FLastError until a later call overwrites it.
 */
#include "Files/File.h"

#include "Platform/PositionalIO.h"
#include "Utils/UnicodeConversion.h"

#include <cerrno>

namespace Files
{

File::File(const std::string& path) : FPath(path) {}

File::File(const std::wstring& path) : FPath(Utils::toUTF8(path)) {}

File::~File() = default;

bool File::openAs(Platform::EFileOpenMode mode)
{
    // One object holds one handle: opening again without a close fails and leaves the open file
    // and its position alone.
    if (FHandle.isOpen()) {
        FLastError = EINVAL;
        return false;
    }
    const int error = Platform::openFile(FPath, mode, FHandle);
    FLastError = static_cast<uint32_t>(error);
    if (error != 0)
        return false;
    // Every mode but the two reading ones allows writing; setSize relies on this flag.
    FWritable = mode != Platform::fomRead && mode != Platform::fomReadMedia;
    FPosition = 0;
    return true;
}

bool File::open(bool forWriting)
{
    return openAs(forWriting ? Platform::fomReadWrite : Platform::fomRead);
}

bool File::openMedia()
{
    return openAs(Platform::fomReadMedia);
}

bool File::create(bool exclusive)
{
    return openAs(exclusive ? Platform::fomCreateNew : Platform::fomCreate);
}

bool File::createPrivate()
{
    return openAs(Platform::fomCreatePrivate);
}

bool File::remove()
{
    if (FHandle.isOpen()) {
        FLastError = EINVAL;
        return false;
    }
    FLastError = static_cast<uint32_t>(Platform::removeFile(FPath));
    return FLastError == 0;
}

void File::close()
{
    if (!FHandle.isOpen()) {
        FLastError = ENOENT;
        return;
    }
    // A failed close can mean that written data did not reach the disk.
    FLastError = static_cast<uint32_t>(FHandle.close());
}

void File::flush()
{
    if (FHandle.isOpen())
        (void)Platform::flushDescriptor(FHandle.get());
}

// On success FLastError keeps its old value, so the calling method has to set it.
bool File::requireOpen()
{
    if (FHandle.isOpen())
        return true;
    FLastError = EINVAL;
    return false;
}

uint32_t File::read(void* buffer, uint32_t count)
{
    if (!requireOpen())
        return 0;
    const Platform::Transfer done = Platform::readAt(FHandle.get(), buffer, count, FPosition);
    FLastError = static_cast<uint32_t>(done.FError);
    // The position moves by the bytes done, not by count: if 300 of 1000 bytes arrive at position
    // 50, the next transfer starts at 350.
    FPosition += done.FBytes;
    return static_cast<uint32_t>(done.FBytes);
}

uint32_t File::write(const void* buffer, uint32_t count)
{
    if (!requireOpen())
        return 0;
    const Platform::Transfer done = Platform::writeAt(FHandle.get(), buffer, count, FPosition);
    FLastError = static_cast<uint32_t>(done.FError);
    FPosition += done.FBytes;
    return static_cast<uint32_t>(done.FBytes);
}

uint64_t File::position()
{
    if (!requireOpen())
        return kUnknownPosition;
    FLastError = 0;
    return FPosition;
}

uint64_t File::size()
{
    if (!requireOpen())
        return kUnknownPosition;
    uint64_t bytes = 0;
    FLastError = static_cast<uint32_t>(Platform::fileSizeOf(FHandle, bytes));
    return FLastError == 0 ? bytes : kUnknownPosition;
}

uint64_t File::seek(int64_t offset, int whence)
{
    if (!requireOpen())
        return kUnknownPosition;
    // 128 bits hold any uint64_t base plus any int64_t offset without wrapping, so the range check
    // sees the true sum. At position 100 an offset of -150 gives -50: the answer is EINVAL and the
    // position stays 100.
    __int128 base;
    switch (whence) {
    case Utils::swBegin: base = 0; break;
    case Utils::swCurrent: base = FPosition; break;
    case Utils::swEnd: {
        // size has already set FLastError when it fails.
        const uint64_t bytes = size();
        if (bytes == kUnknownPosition)
            return kUnknownPosition;
        base = bytes;
        break;
    }
    default: FLastError = EINVAL; return kUnknownPosition;
    }
    const __int128 target = base + offset;
    // Positions beyond what an off_t holds could never be read or written.
    if (target < 0 || target > INT64_MAX) {
        FLastError = EINVAL;
        return kUnknownPosition;
    }
    // The target is not compared with the file size, so a seek past the end succeeds.
    FPosition = static_cast<uint64_t>(target);
    FLastError = 0;
    return FPosition;
}

bool File::setSize(uint64_t size)
{
    if (!requireOpen())
        return false;
    if (!FWritable) {
        // As a write to a file opened for reading: access denied.
        FLastError = EBADF;
        return false;
    }
    FLastError = static_cast<uint32_t>(Platform::resizeFile(FHandle, size));
    if (FLastError != 0)
        return false;
    // A resize also moves the position, to the new end of the file; after a failure it stays where
    // it was.
    FPosition = size;
    return true;
}

}  // namespace Files
