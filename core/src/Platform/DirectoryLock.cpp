#include "Platform/DirectoryLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform
{
namespace
{

int lockDirectory(const std::string& path, int operation, FileDescriptor& lock)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return errno;
    FileDescriptor folder(descriptor);
    int result;
    do {
        result = ::flock(descriptor, operation);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        return errno;
    // The holder of an exclusive lock may have removed the folder while this one waited, and
    // another process may have made a new one under the same name.
    if (!isLockedDirectory(folder, path))
        return ESTALE;
    lock = std::move(folder);
    return 0;
}

}  // namespace

int lockDirectoryShared(const std::string& path, FileDescriptor& lock) { return lockDirectory(path, LOCK_SH, lock); }

int tryLockDirectoryExclusive(const std::string& path, FileDescriptor& lock)
{
    return lockDirectory(path, LOCK_EX | LOCK_NB, lock);
}

bool isLockedDirectory(const FileDescriptor& lock, const std::string& path)
{
    struct stat held;
    struct stat named;
    return lock.isOpen() && ::fstat(lock.get(), &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace Platform
