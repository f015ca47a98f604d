/*
 * Replaces a file's content so that readers opening the path find either the old content or the
 * new, not a part of it. The content goes to a temporary file in the same folder, which is
 * flushed, closed and renamed over the path. A failure up to and including the rename returns an
 * errno value and leaves the target as it was.
 */
#include "Platform/AtomicWrite.h"

#include "Platform/DelegatedUser.h"
#include "Platform/FileDescriptor.h"
#include "Platform/PositionalIO.h"
#include "Platform/Random.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform
{
namespace
{

/// Creates "<path>.<16 hex digits>.tmp" exclusively; retried on a clash.
int createTemporaryBeside(const std::string& path, FileDescriptor& file, std::string& name)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        uint64_t random = 0;
        if (!randomBytes(&random, sizeof(random)))
            return EAGAIN;
        // The point, 16 digits, ".tmp" and the final zero take 22 of the 24 bytes.
        char suffix[24];
        std::snprintf(suffix, sizeof(suffix), ".%016llx.tmp", static_cast<unsigned long long>(random));
        name = path + suffix;
        int descriptor;
        do {
            // O_EXCL makes the call fail with EEXIST if the name is taken, so another writer's
            // file is never opened.
            descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        } while (descriptor < 0 && errno == EINTR);
        if (descriptor >= 0) {
            file.reset(descriptor);
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

/// Writes, flushes and hands over the temporary file; 0 or the errno value.
int fillTemporary(const FileDescriptor& file, const std::string& path, std::string_view content,
                  bool forDelegatedUser)
{
    struct stat existing;
    // The rename puts a new file in place of the old one, so the permission bits are carried over
    // first. If stat() fails, the mode from open() stays.
    if (::stat(path.c_str(), &existing) == 0 && ::fchmod(file.get(), existing.st_mode & 07777) != 0)
        return errno;
    const Transfer written = writeAt(file.get(), content.data(), content.size(), 0);
    if (written.FError != 0)
        return written.FError;
    // A short write without an error must count as a failure too, or the rename would install a
    // truncated file.
    if (written.FBytes != content.size())
        return EIO;
    // Flushed before the rename, so that the new name does not reach the disk ahead of the
    // content.
    if (const int error = flushDescriptor(file.get()))
        return error;
    return forDelegatedUser ? giveToDelegatedUser(file.get()) : 0;
}

void flushFolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // "a.txt" gives ".", "/a.txt" gives "/" and "dir/a.txt" gives "dir".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    FileDescriptor handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (handle.isOpen())
        (void)flushDescriptor(handle.get());
}

}  // namespace

int writeFileAtomically(const std::string& path, std::string_view content, bool forDelegatedUser)
{
    FileDescriptor file;
    std::string temporary;
    if (const int error = createTemporaryBeside(path, file, temporary))
        return error;
    int error = fillTemporary(file, path, content, forDelegatedUser);
    // Closed in either case, but a close error counts only if nothing failed earlier, so the first
    // error is the one returned.
    if (const int closeError = file.close(); error == 0)
        error = closeError;
    // rename() replaces the target in one step but works only within one file system, hence the
    // temporary beside the target.
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return error;
    }
    // The new content is already in place, so a failure to flush the folder is not reported.
    flushFolderOf(path);
    return 0;
}

}  // namespace Platform
