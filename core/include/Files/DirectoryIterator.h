#pragma once
// Listing the entries of one folder.

#include "Utils/Time.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Files
{

class DirectoryIteratorImpl;

/// A cursor over the entries of one folder, in the order the system gives them; "." and
/// ".." are listed like any other entry (callers skip them). After construction the first
/// entry is current, or the cursor is at its end (also when the folder cannot be listed).
/// One thread uses an iterator.
class DirectoryIterator
{
public:
    explicit DirectoryIterator(const std::string& folder);
    explicit DirectoryIterator(const std::wstring& folder);
    ~DirectoryIterator();
    DirectoryIterator(const DirectoryIterator&) = delete;
    DirectoryIterator& operator=(const DirectoryIterator&) = delete;

    /// True when there is no current entry.
    [[nodiscard]] bool atEnd() const { return FName.empty(); }
    /// Moves to the next entry; nothing happens at the end.
    void next();

    [[nodiscard]] const std::string& name() const { return FName; }
    /// The folder, with a trailing "/".
    [[nodiscard]] const std::string& directory() const { return FDirectory; }
    /// directory() followed by name().
    [[nodiscard]] std::string path() const { return FDirectory + FName; }
    [[nodiscard]] uint64_t size() const { return FSize; }
    [[nodiscard]] Utils::Time modified() const { return FModified; }
    /// The birth time where the file system keeps one, else the modification time.
    [[nodiscard]] Utils::Time created() const { return FCreated; }
    [[nodiscard]] Utils::Time accessed() const { return FAccessed; }
    /// A folder, or a symbolic link to one.
    [[nodiscard]] bool isDirectory() const { return FIsDirectory; }
    /// A symbolic link or the mount point of another file system.
    [[nodiscard]] bool isReparsePoint() const { return FIsReparsePoint; }
    [[nodiscard]] bool isFile() const { return FIsFile; }

private:
    void open(const std::string& folder);
    void fill();

    std::unique_ptr<DirectoryIteratorImpl> FImpl;
    std::string FDirectory;
    std::string FName;
    uint64_t FSize = 0;
    Utils::Time FModified;
    Utils::Time FCreated;
    Utils::Time FAccessed;
    bool FIsDirectory = false;
    bool FIsReparsePoint = false;
    bool FIsFile = false;
};

}  // namespace Files
