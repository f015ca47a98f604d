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
    int flags = (access == accReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC;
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

ErrorCodes::EResult BlockDevice::sizeInBytes(uint64_t& bytes)
{
    if (!FDescriptor.isOpen())
        return fail(EBADF);
    uint64_t value = 0;
    if (::ioctl(FDescriptor.get(), BLKGETSIZE64, &value) != 0)
        return fail(errno);
    bytes = value;
    FLastError = 0;
    return ErrorCodes::resOK;
}

ErrorCodes::EResult BlockDevice::logicalSectorSize(uint32_t& bytes)
{
    if (!FDescriptor.isOpen())
        return fail(EBADF);
    int value = 0;
    if (::ioctl(FDescriptor.get(), BLKSSZGET, &value) != 0)
        return fail(errno);
    if (value <= 0)
        return fail(EINVAL);
    bytes = static_cast<uint32_t>(value);
    FLastError = 0;
    return ErrorCodes::resOK;
}

ErrorCodes::EResult BlockDevice::physicalSectorSize(uint32_t& bytes)
{
    if (!FDescriptor.isOpen())
        return fail(EBADF);
    unsigned int value = 0;
    if (::ioctl(FDescriptor.get(), BLKPBSZGET, &value) != 0)
        return fail(errno);
    bytes = value;
    FLastError = 0;
    return ErrorCodes::resOK;
}

ErrorCodes::EResult BlockDevice::readOnlyFlag(bool& readOnly)
{
    if (!FDescriptor.isOpen())
        return fail(EBADF);
    int value = 0;
    if (::ioctl(FDescriptor.get(), BLKROGET, &value) != 0)
        return fail(errno);
    readOnly = value != 0;
    FLastError = 0;
    return ErrorCodes::resOK;
}

bool BlockDevice::mayWrite(const std::string& path)
{
    return ::access(path.c_str(), W_OK) == 0;
}

}  // namespace Platform
