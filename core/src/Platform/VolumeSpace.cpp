/*
 * Asks the kernel about the file system that holds a path: its space in bytes, and whether it is
 * tmpfs or ramfs. Both queries are repeated when a signal interrupts them.
 */
#include "Platform/VolumeSpace.h"

#include "Platform/Errno.h"

#include <cerrno>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>

namespace Platform
{

ErrorCodes::EResult volumeSpace(const std::string& path, VolumeSpace& space)
{
    struct statvfs info = {};
    int rc;
    do {
        rc = ::statvfs(path.c_str(), &info);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return resultFromErrno(errno);
    // The block counts are in f_frsize units: 1000 blocks of 4096 give 4096000 bytes.
    const uint64_t unit = info.f_frsize ? info.f_frsize : info.f_bsize;
    space.FTotalBytes = static_cast<uint64_t>(info.f_blocks) * unit;
    space.FFreeBytes = static_cast<uint64_t>(info.f_bfree) * unit;
    // Unlike f_bfree, f_bavail leaves out blocks reserved for privileged users.
    space.FAvailableBytes = static_cast<uint64_t>(info.f_bavail) * unit;
    return ErrorCodes::resOK;
}

bool isMemoryFileSystem(const std::string& path)
{
    struct statfs info = {};
    int rc;
    do {
        rc = ::statfs(path.c_str(), &info);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return false;
    return info.f_type == TMPFS_MAGIC || info.f_type == RAMFS_MAGIC;
}

}  // namespace Platform
