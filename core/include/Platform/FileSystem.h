#pragma once
// Paths on the file system: what is there, folders, mount points, listings and the
// temporary folder. Functions that can fail answer with an errno
// value, 0 after success.

#include <cstdint>
#include <string>

namespace Platform
{

/// What the system knows of one directory entry. Times are microseconds since 1970 UTC,
/// 0 when unknown or before 1970.
struct FileStatus
{
    bool FIsDirectory = false;
    bool FIsSymbolicLink = false;  ///< only when links are not followed
    bool FIsRegularFile = false;   ///< a plain file (no folder, link, device, pipe or socket)
    uint64_t FSize = 0;
    uint64_t FDevice = 0;
    uint64_t FModified = 0;
    uint64_t FAccessed = 0;
    /// The birth time where the file system keeps one, else the modification time.
    uint64_t FCreated = 0;
};

/// The status of the entry at path; followLinks false describes a symbolic link itself.
[[nodiscard]] int queryPath(const std::string& path, FileStatus& status,
                            bool followLinks = true);

/// Creates one folder (permissions 0777 less the umask).
[[nodiscard]] int makeDirectory(const std::string& path);
/// Removes an empty folder.
[[nodiscard]] int removeDirectory(const std::string& path);

/// Creates one folder that only its owner may enter (0700). EEXIST when the name is taken.
[[nodiscard]] int makePrivateDirectory(const std::string& path);
/// Whether the path itself (a symbolic link is not followed) is a folder owned by this
/// process's effective user that nobody else may enter (no group or other permission bits).
[[nodiscard]] bool isPrivateDirectory(const std::string& path);

/// $TMPDIR when it names a folder, else /tmp; without a trailing separator (unless "/").
std::string temporaryDirectory();
/// The current working folder; empty when it cannot be read.
std::string currentDirectory();

/// The mount point of the file system that holds path (its deepest existing folder, with
/// links resolved), without a trailing separator unless it is "/"; empty when the path has
/// no existing ancestor or the mount table cannot be read.
std::string mountPointOf(const std::string& path);

/// Lists the entries of one folder, "." and ".." included, in the order the system gives.
class DirectoryReader
{
public:
    struct Entry
    {
        std::string FName;
        /// The entry, or for a symbolic link that resolves, its target.
        FileStatus FStatus;
        bool FIsSymbolicLink = false;
        /// A folder on another file system than the listed folder.
        bool FIsMountPoint = false;
    };

    DirectoryReader() = default;
    ~DirectoryReader();
    DirectoryReader(const DirectoryReader&) = delete;
    DirectoryReader& operator=(const DirectoryReader&) = delete;

    /// Starts listing folder (closing an earlier listing).
    [[nodiscard]] int open(const std::string& folder);
    /// The next entry; false at the end or on an error, after which the listing is closed.
    [[nodiscard]] bool next(Entry& entry);
    void close();
    [[nodiscard]] bool isOpen() const { return FHandle != nullptr; }

private:
    void* FHandle = nullptr;  // DIR*
    uint64_t FDevice = 0;
};

}  // namespace Platform
