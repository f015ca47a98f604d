/*
 * Opens, measures, resizes, reserves, moves and removes files, with 0 for success and an errno
 * value for failure. openFile hands over its descriptor only after the checks on the opened object
 * have passed, so the caller's variable is unchanged on failure. A file created with mode 0600 can
 * later be given ordinary permissions and the delegated user's ownership through
 * setUserFileAccess. Opening, resizing and reserving start again when a signal interrupts them.
 */
#include "Platform/File.h"

#include "Platform/DelegatedUser.h"
#include "Platform/SmallFile.h"

#include <cerrno>
#include <fcntl.h>
#include <cstdio>
#include <limits>
#include <linux/falloc.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform
{
namespace
{
// Larger values would not fit off_t, so sizes are compared with this before the cast.
constexpr uint64_t kMaxOffset = static_cast<uint64_t>(std::numeric_limits<off_t>::max());

}  // namespace

int openFile(const std::string& path, EFileOpenMode mode, FileDescriptor& file)
{
    int flags = O_CLOEXEC;
    switch (mode) {
    case fomRead: flags |= O_RDONLY; break;
    case fomReadWrite: flags |= O_RDWR; break;
    case fomCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case fomCreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    // O_EXCL makes an existing name, even a dangling link, fail with EEXIST.
    case fomCreatePrivate: flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW; break;
    case fomCreatePrivateReplace: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    // Opening a FIFO without a writer would block; with O_NONBLOCK the open returns and the type
    // check below can refuse it.
    case fomReadMedia: flags |= O_RDONLY | O_NONBLOCK; break;
    }
    // The umask still takes bits away from either value: 0666 under umask 022 gives 0644.
    const mode_t permissions = mode == fomCreatePrivate || mode == fomCreatePrivateReplace ? 0600 : 0666;
    int descriptor;
    do {
        descriptor = ::open(path.c_str(), flags, permissions);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return errno;
    // Owns the descriptor from here on, so each early return closes it.
    FileDescriptor opened(descriptor);
    struct stat info;
    if (::fstat(descriptor, &info) != 0)
        return errno;
    // Linux lets a folder be opened read-only, so that mode needs this check.
    if (S_ISDIR(info.st_mode))
        return EISDIR;
    if (mode == fomReadMedia) {
        if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode))
            return ENXIO;
        // Reads of files and disks wait for their data as usual.
        const int status = ::fcntl(descriptor, F_GETFL);
        // Clears just this one flag and keeps the other status flags.
        if (status < 0 || ::fcntl(descriptor, F_SETFL, status & ~O_NONBLOCK) != 0)
            return errno;
    }
    file = std::move(opened);
    return 0;
}

int fileSizeOf(const FileDescriptor& file, uint64_t& size)
{
    struct stat info;
    if (::fstat(file.get(), &info) != 0)
        return errno;
    // st_size is 0 for a block device, so its capacity has to come from the driver.
    if (S_ISBLK(info.st_mode)) {
        uint64_t bytes = 0;
        if (::ioctl(file.get(), BLKGETSIZE64, &bytes) != 0)
            return errno;
        size = bytes;
        return 0;
    }
    size = static_cast<uint64_t>(info.st_size);
    return 0;
}

int resizeFile(const FileDescriptor& file, uint64_t size)
{
    if (size > kMaxOffset)
        return EINVAL;
    int result;
    do {
        result = ::ftruncate(file.get(), static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

int removeFile(const std::string& path)
{
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int reserveFileSpace(int descriptor, uint64_t size)
{
    if (size == 0)
        return 0;
    if (size > kMaxOffset)
        return EFBIG;
    int result;
    do {
        // Mode 0 allocates the blocks and also extends a shorter file to this size; a longer file
        // is not cut.
        result = ::fallocate(descriptor, 0, 0, static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        return 0;
    // Both spellings mean "this file system cannot reserve".
    return errno == ENOTSUP ? EOPNOTSUPP : errno;
}

// Read without changing it, since umask(2) can only be read by setting it, which would race
// with other threads creating files.
mode_t currentUmask()
{
    std::string status;
    if (readSmallFile("/proc/self/status", 1 << 16, status) == ErrorCodes::resOK) {
        // The newline ties the match to the start of a line, and 7 is the length of the searched
        // text. "%o" skips the tab and reads "0022" as octal.
        const size_t at = status.find("\nUmask:");
        if (at != std::string::npos) {
            unsigned value = 0;
            if (std::sscanf(status.c_str() + at + 7, "%o", &value) == 1)
                return static_cast<mode_t>(value & 0777);
        }
    }
    return 022;
}

int setUserFileAccess(int descriptor) { return setUserFileAccess(descriptor, currentUmask()); }

int setUserFileAccess(int descriptor, mode_t umask)
{
    // Umask 022 gives 0644 and 077 gives 0600. If this fails, the owner is left unchanged.
    if (::fchmod(descriptor, 0666 & ~umask) != 0)
        return errno;
    return giveToDelegatedUser(descriptor);
}

int moveFileNoReplace(const std::string& from, const std::string& to)
{
    // The kernel checks for the target and renames in one step, so no other process can create it
    // in between.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL can mean that the file system lacks the flag, ENOSYS that the kernel lacks the call;
    // other errors, such as EEXIST, are final.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: a hard link never replaces its target either.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    // Until this succeeds the file has both names. If it fails, the new name is withdrawn, and the
    // error is saved first because that second unlink may change errno.
    if (::unlink(from.c_str()) != 0) {
        const int error = errno;
        (void)::unlink(to.c_str());
        return error;
    }
    return 0;
}

}  // namespace Platform
