#pragma once
// What the engine tells its event handler about one found file.

#include "QM/RecoverableFileImpl.h"

#include <memory>
#include <string>

namespace QM
{

/// One owning pointer to its record. The engine creates it, lends it to the event handler
/// and deletes it when the file's writing has ended or the file was dropped: a handler that
/// keeps anything copies it.
class RecoverableFile
{
public:
    explicit RecoverableFile(std::unique_ptr<RecoverableFileImpl> impl) : FImpl(std::move(impl)) {}
    RecoverableFile(const RecoverableFile&) = delete;
    RecoverableFile& operator=(const RecoverableFile&) = delete;

    bool isContent() const { return FImpl->FContent; }
    bool isFileSystem() const { return !FImpl->FContent; }
    const std::string& getName() const { return FImpl->FName; }
    /// The size the source claims (a directory entry's size may exceed what exists).
    uint64_t getSize() const { return FImpl->FSize; }
    /// The bytes that will be written: reserve this, never getSize().
    uint64_t getRecoverableSize() const { return FImpl->FRecoverableSize; }
    EFileType getFileType() const { return FImpl->FFileType; }
    /// "FAT12", "FAT16", "FAT32", "ExFAT"...; null for a content file.
    const char* getFileSystemName() const { return FImpl->FFileSystemName; }
    /// The directories above the file, each followed by "/"; empty in the root directory.
    /// Names come from the disk: sanitise each component before using it in a path.
    const std::string& getPath() const { return FImpl->FPath; }
    bool isDeleted() const { return FImpl->FDeleted; }
    /// Final once the file is reported completed or canceled.
    bool isPartial() const { return FImpl->FPartial; }
    /// Partial because blocks of the device could not be read (they were written as zeros);
    /// final once the file is reported completed or canceled.
    bool isUnreadable() const { return FImpl->FUnreadable; }
    /// Canceled because the writer refused bytes (a full target, say), not by a cancel.
    bool hasWriteFailed() const { return FImpl->FWriteFailed; }

    RecoverableFileImpl& impl() { return *FImpl; }
    const RecoverableFileImpl& impl() const { return *FImpl; }

private:
    std::unique_ptr<RecoverableFileImpl> FImpl;
};

}  // namespace QM
