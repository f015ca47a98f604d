#include "Platform/BlockDevice.h"

#include "Platform/Errno.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace Platform
{

BlockDevice::~BlockDevice()
{
    close();
}

BlockDevice::BlockDevice(BlockDevice&& other) noexcept
    : FDescriptor(other.FDescriptor), FLastError(other.FLastError)
{
    other.FDescriptor = -1;
}

BlockDevice& BlockDevice::operator=(BlockDevice&& other) noexcept
{
    if (this != &other) {
        close();
        FDescriptor = other.FDescriptor;
        FLastError = other.FLastError;
        other.FDescriptor = -1;
    }
    return *this;
}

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
    FDescriptor = fd;
    FLastError = 0;
    return ErrorCodes::resOK;
}

void BlockDevice::close()
{
    if (FDescriptor >= 0)
        ::close(FDescriptor);
    FDescriptor = -1;
}

int BlockDevice::release()
{
    const int fd = FDescriptor;
    FDescriptor = -1;
    return fd;
}

ErrorCodes::EResult BlockDevice::sizeInBytes(uint64_t& bytes)
{
    if (FDescriptor < 0)
        return fail(EBADF);
    uint64_t value = 0;
    if (::ioctl(FDescriptor, BLKGETSIZE64, &value) != 0)
        return fail(errno);
    bytes = value;
    FLastError = 0;
    return ErrorCodes::resOK;
}

ErrorCodes::EResult BlockDevice::logicalSectorSize(uint32_t& bytes)
{
    if (FDescriptor < 0)
        return fail(EBADF);
    int value = 0;
    if (::ioctl(FDescriptor, BLKSSZGET, &value) != 0)
        return fail(errno);
    if (value <= 0)
        return fail(EINVAL);
    bytes = static_cast<uint32_t>(value);
    FLastError = 0;
    return ErrorCodes::resOK;
}

ErrorCodes::EResult BlockDevice::physicalSectorSize(uint32_t& bytes)
{
    if (FDescriptor < 0)
        return fail(EBADF);
    unsigned int value = 0;
    if (::ioctl(FDescriptor, BLKPBSZGET, &value) != 0)
        return fail(errno);
    bytes = value;
    FLastError = 0;
    return ErrorCodes::resOK;
}

ErrorCodes::EResult BlockDevice::readOnlyFlag(bool& readOnly)
{
    if (FDescriptor < 0)
        return fail(EBADF);
    int value = 0;
    if (::ioctl(FDescriptor, BLKROGET, &value) != 0)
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
