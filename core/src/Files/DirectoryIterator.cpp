/*
 * Walks the entries of one folder and shows the current one through plain fields. open reads the
 * first entry at once and next each later one; fill then copies the entry into the fields. At the
 * end, or when the folder cannot be opened, the fields are emptied and next does nothing more.
 */
#include "Files/DirectoryIterator.h"

#include "Files/Paths.h"
#include "Platform/FileSystem.h"
#include "Utils/UnicodeConversion.h"

namespace Files
{

/// The open listing and its current entry.
class DirectoryIteratorImpl
{
public:
    Platform::DirectoryReader FReader;
    Platform::DirectoryReader::Entry FEntry;
    // FEntry counts only while this is true; it is false after the last entry and when the folder
    // did not open.
    bool FHasEntry = false;

    void advance() { FHasEntry = FReader.next(FEntry); }
};

DirectoryIterator::DirectoryIterator(const std::string& folder)
{
    open(folder);
}

DirectoryIterator::DirectoryIterator(const std::wstring& folder)
{
    open(Utils::toUTF8(folder));
}

// Defaulted here, where DirectoryIteratorImpl is a complete type that can be deleted.
DirectoryIterator::~DirectoryIterator() = default;

void DirectoryIterator::open(const std::string& folder)
{
    FImpl = std::make_unique<DirectoryIteratorImpl>();
    FDirectory = folder;
    normalizePath(FDirectory);
    if (!FDirectory.empty() && FDirectory.back() != '/')
        FDirectory += '/';
    if (!FDirectory.empty() && FImpl->FReader.open(FDirectory) == 0)
        FImpl->advance();
    fill();
}

void DirectoryIterator::next()
{
    if (!FImpl->FHasEntry)
        return;
    FImpl->advance();
    fill();
}

void DirectoryIterator::fill()
{
    if (!FImpl->FHasEntry) {
        FName.clear();
        FSize = 0;
        FModified = FCreated = FAccessed = Utils::Time();
        FIsDirectory = FIsReparsePoint = FIsFile = false;
        return;
    }
    const Platform::DirectoryReader::Entry& entry = FImpl->FEntry;
    FName = entry.FName;
    FSize = entry.FStatus.FSize;
    FModified = Utils::Time::fromUnixTimeUS(entry.FStatus.FModified);
    FCreated = Utils::Time::fromUnixTimeUS(entry.FStatus.FCreated);
    FAccessed = Utils::Time::fromUnixTimeUS(entry.FStatus.FAccessed);
    FIsDirectory = entry.FStatus.FIsDirectory;
    FIsFile = !FIsDirectory;
    // Set in addition to FIsFile or FIsDirectory, not instead of them.
    FIsReparsePoint = entry.FIsSymbolicLink || entry.FIsMountPoint;
}

}  // namespace Files
