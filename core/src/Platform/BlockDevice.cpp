/*
 * Opens a device node and asks the kernel about it through ioctls. The typed queries all run
 * through query, which needs an earlier successful open and otherwise answers with EBADF. Failures
 * of open and of the queries pass through fail, so the raw errno stays in FLastError beside the
 * translated result, and a success sets it back to 0. Output arguments are written only when the
 * result is resOK.
 */
#include "Platform/BlockDevice.h"

#include "Platform/Errno.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace Platform
{

ErrorCodes::EResult BlockDevice::fail(int error)
{
    FLastError = error;
    return resultFromErrno(error);
}

ErrorCodes::EResult BlockDevice::open(const std::string& path, EAccess access, bool probe)
{
    close();
    int flags = O_CLOEXEC;
    switch (access) {
    case accRead: flags |= O_RDONLY; break;
    case accReadWrite: flags |= O_RDWR; break;
    // Without O_CREAT, O_EXCL makes Linux refuse a block device that is in use, such as a mounted
    // one, with EBUSY.
    case accWriteExclusive: flags |= O_WRONLY | O_EXCL; break;
    }
    // Lets an optical drive be opened even when it holds no disc.
    if (probe)
        flags |= O_NONBLOCK;
    int fd;
    do {
        fd = ::open(path.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fail(errno);
    FDescriptor.reset(fd);
    FLastError = 0;
    return ErrorCodes::resOK;
}

ErrorCodes::EResult BlockDevice::query(unsigned long request, void* value)
{
    if (!FDescriptor.isOpen())
        return fail(EBADF);
    if (::ioctl(FDescriptor.get(), request, value) != 0)
        return fail(errno);
    FLastError = 0;
    return ErrorCodes::resOK;
}

ErrorCodes::EResult BlockDevice::rereadPartitions()
{
    return query(BLKRRPART, nullptr);
}

ErrorCodes::EResult BlockDevice::sizeInBytes(uint64_t& bytes)
{
    uint64_t value = 0;
    const ErrorCodes::EResult result = query(BLKGETSIZE64, &value);
    if (result == ErrorCodes::resOK)
        bytes = value;
    return result;
}

ErrorCodes::EResult BlockDevice::logicalSectorSize(uint32_t& bytes)
{
    int value = 0;
    const ErrorCodes::EResult result = query(BLKSSZGET, &value);
    if (result != ErrorCodes::resOK)
        return result;
    // The kernel fills a signed int, so this runs before the cast: -1 would otherwise become
    // 4294967295.
    if (value <= 0)
        return fail(EINVAL);
    bytes = static_cast<uint32_t>(value);
    return ErrorCodes::resOK;
}

ErrorCodes::EResult BlockDevice::physicalSectorSize(uint32_t& bytes)
{
    unsigned int value = 0;
    const ErrorCodes::EResult result = query(BLKPBSZGET, &value);
    if (result == ErrorCodes::resOK)
        bytes = value;
    return result;
}

ErrorCodes::EResult BlockDevice::readOnlyFlag(bool& readOnly)
{
    int value = 0;
    const ErrorCodes::EResult result = query(BLKROGET, &value);
    if (result == ErrorCodes::resOK)
        readOnly = value != 0;
    return result;
}

bool BlockDevice::mayWrite(const std::string& path)
{
    // access(2) judges by the real user and group ids, not the effective ones.
    return ::access(path.c_str(), W_OK) == 0;
}

}  // namespace Platform
