/*
 * Answers questions about paths, makes and removes folders, finds mount points and lists folders.
 * statAt does the status work for both queryPath and DirectoryReader, so the two report sizes and
 * times alike. A DirectoryReader is opened, then asked with next until it returns false, at which
 * point it has closed itself; it can be opened again for another folder. Functions that return an
 * int give 0 or an errno value.
 */
#include "Platform/FileSystem.h"

#include "Platform/MountInfo.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace Platform
{
namespace
{

uint64_t microseconds(const struct statx_timestamp& stamp)
{
    // The result is unsigned, so times before 1970 become 0 instead of huge values.
    if (stamp.tv_sec < 0)
        return 0;
    // 2 seconds and 5000 nanoseconds give 2000005.
    return static_cast<uint64_t>(stamp.tv_sec) * 1000000u + stamp.tv_nsec / 1000u;
}

int statAt(int folder, const char* path, int flags, FileStatus& status)
{
    struct statx info;
    if (::statx(folder, path, flags, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
        return errno;
    status.FIsDirectory = S_ISDIR(info.stx_mode);
    status.FIsSymbolicLink = S_ISLNK(info.stx_mode);
    status.FIsRegularFile = S_ISREG(info.stx_mode);
    status.FSize = status.FIsDirectory ? 0 : info.stx_size;
    status.FDevice = makedev(info.stx_dev_major, info.stx_dev_minor);
    status.FModified = microseconds(info.stx_mtime);
    status.FAccessed = microseconds(info.stx_atime);
    // Not every file system records a creation time; the returned mask tells whether the field was
    // filled.
    status.FCreated =
        (info.stx_mask & STATX_BTIME) ? microseconds(info.stx_btime) : status.FModified;
    return 0;
}

// The canonical form of the deepest existing folder or file along an absolute path.
std::string deepestExisting(std::string path)
{
    for (;;) {
        // realpath allocates its result when given a null buffer, so it has to be released with
        // free.
        std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                             &std::free);
        if (resolved)
            return resolved.get();
        if (path == "/")
            return {};
        const size_t slash = path.find_last_of('/');
        // If only "/a" exists, "/a/b/c" is tried first, then "/a/b", then "/a". The walk ends at
        // "/" at the latest.
        path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }
}

bool isUnder(const std::string& path, const std::string& mountPoint)
{
    // The general test below would fail for the root: in "/home" the character after the prefix is
    // "h", not a slash.
    if (mountPoint == "/")
        return true;
    // The following character must be checked as well: "/mnt/data" is under "/mnt", but "/mnt2" is
    // not.
    return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

}  // namespace

int queryPath(const std::string& path, FileStatus& status, bool followLinks)
{
    if (path.empty())
        return ENOENT;
    // Cleared first, so a failed query does not leave the values of an earlier one.
    status = {};
    return statAt(AT_FDCWD, path.c_str(), followLinks ? 0 : AT_SYMLINK_NOFOLLOW, status);
}

int makeDirectory(const std::string& path)
{
    return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
}

int makePrivateDirectory(const std::string& path)
{
    // mkdir's mode passes through the umask, which can only take bits away from 0700.
    return ::mkdir(path.c_str(), 0700) == 0 ? 0 : errno;
}

bool isPrivateDirectory(const std::string& path)
{
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0)
        return false;
    // lstat makes a link fail here even if its target is private. Mode 0700 passes, 0750 does not.
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

int removeDirectory(const std::string& path)
{
    return ::rmdir(path.c_str()) == 0 ? 0 : errno;
}

std::string temporaryDirectory()
{
    const char* variable = std::getenv("TMPDIR");
    // A relative TMPDIR is ignored, since its meaning would change with the current folder.
    std::string folder = variable && variable[0] == '/' ? variable : "";
    FileStatus status;
    if (folder.empty() || queryPath(folder, status) != 0 || !status.FIsDirectory)
        folder = "/tmp";
    // Callers append "/name", so trailing slashes go, but "/" itself stays.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string currentDirectory()
{
    std::unique_ptr<char, decltype(&std::free)> folder(::getcwd(nullptr, 0), &std::free);
    return folder ? std::string(folder.get()) : std::string();
}

std::string mountPointOf(const std::string& path)
{
    if (path.empty())
        return {};
    std::string absolute = path;
    if (absolute[0] != '/') {
        const std::string current = currentDirectory();
        if (current.empty())
            return {};
        absolute = current + "/" + absolute;
    }
    // Links are resolved before the comparison, because a link can lead to another mount. The path
    // itself need not exist.
    const std::string canonical = deepestExisting(absolute);
    if (canonical.empty())
        return {};

    std::vector<MountEntry> mounts;
    if (readMountInfo("/proc/self/mountinfo", mounts) != ErrorCodes::resOK)
        return {};
    std::string best;
    for (const MountEntry& mount : mounts) {
        // The longest match is the innermost mount: with "/" and "/home" mounted, "/home/u" gives
        // "/home".
        if (!mount.FMountPoint.empty() && isUnder(canonical, mount.FMountPoint) &&
            mount.FMountPoint.size() >= best.size())
            best = mount.FMountPoint;
    }
    return best;
}

DirectoryReader::~DirectoryReader()
{
    close();
}

int DirectoryReader::open(const std::string& folder)
{
    close();
    DIR* handle = ::opendir(folder.c_str());
    if (!handle)
        return errno;
    struct stat info;
    if (::fstat(::dirfd(handle), &info) != 0) {
        // Saved because closedir may change errno.
        const int error = errno;
        ::closedir(handle);
        return error;
    }
    FHandle = handle;
    // next compares each entry with this number to recognise mount points.
    FDevice = info.st_dev;
    return 0;
}

bool DirectoryReader::next(Entry& entry)
{
    if (!FHandle)
        return false;
    DIR* handle = static_cast<DIR*>(FHandle);
    errno = 0;
    const struct dirent* found = ::readdir(handle);
    // The end of the folder and a read error both close the reader and return false.
    if (!found) {
        close();
        return false;
    }
    entry = {};
    entry.FName = found->d_name;
    // Looking names up relative to the open folder keeps working even if the folder is renamed
    // during the listing.
    const int folder = ::dirfd(handle);
    FileStatus own;
    if (statAt(folder, found->d_name, AT_SYMLINK_NOFOLLOW, own) != 0) {
        // Gone since it was listed, or not accessible: the name is still listed.
        return true;
    }
    entry.FIsSymbolicLink = own.FIsSymbolicLink;
    entry.FStatus = own;
    if (own.FIsSymbolicLink) {
        FileStatus target;
        // For a link the status describes the target; if that cannot be reached, the link's own
        // status remains.
        if (statAt(folder, found->d_name, 0, target) == 0)
            entry.FStatus = target;
        // Cleared in both cases, so only the entry's own flag tells that it is a link.
        entry.FStatus.FIsSymbolicLink = false;
    }
    const bool dots = entry.FName == "." || entry.FName == "..";
    // A folder on another device than its parent is a mount point. ".." is left out because at the
    // top of a mount it lies on the outer file system.
    entry.FIsMountPoint = !dots && !own.FIsSymbolicLink && own.FIsDirectory &&
                          own.FDevice != FDevice;
    return true;
}

void DirectoryReader::close()
{
    if (FHandle)
        ::closedir(static_cast<DIR*>(FHandle));
    // Keeps the destructor or a second close from closing the same handle twice.
    FHandle = nullptr;
}

}  // namespace Platform
