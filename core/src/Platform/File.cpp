#include "Platform/File.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform
{
namespace
{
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
    }
    int descriptor;
    do {
        descriptor = ::open(path.c_str(), flags, 0666);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return errno;
    FileDescriptor opened(descriptor);
    struct stat info;
    if (::fstat(descriptor, &info) != 0)
        return errno;
    if (S_ISDIR(info.st_mode))
        return EISDIR;
    file = std::move(opened);
    return 0;
}

int fileSizeOf(const FileDescriptor& file, uint64_t& size)
{
    struct stat info;
    if (::fstat(file.get(), &info) != 0)
        return errno;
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

}  // namespace Platform
