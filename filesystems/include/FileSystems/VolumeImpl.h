#pragma once
// One scanned volume: a copy of its file-system record, its root directory, the directories no
// parent claimed, and counts of the objects that exist. The volume analyzer owns it; a
// directory-tree scanner fills it in its finish.

#include "FileSystems/FileSystemInfo.h"
#include "Utils/ExtentSet.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Log
{
class ObjectDescriber;
}

namespace FileSystems
{

class Volume;
class VolumeObjectImpl;

class VolumeImpl
{
public:
    explicit VolumeImpl(const FileSystemInfo& info);
    /// Deletes the root tree and every detached tree before the front.
    ~VolumeImpl();
    VolumeImpl(const VolumeImpl&) = delete;
    VolumeImpl& operator=(const VolumeImpl&) = delete;

    const FileSystemInfo& fileSystemInfo() const { return FFileSystemInfo; }
    Volume* handle() const { return FHandle.get(); }

    VolumeObjectImpl* rootDirectory() const { return FRootDirectory.get(); }
    /// Replaces the root (the previous tree is deleted).
    void setRootDirectory(std::unique_ptr<VolumeObjectImpl> root);

    std::size_t detachedDirectoryCount() const { return FDetachedDirectories.size(); }
    /// Throws std::out_of_range for an index not below detachedDirectoryCount().
    VolumeObjectImpl* detachedDirectory(std::size_t index) const;
    /// Appends a directory; a file is ignored (and deleted).
    void addDetachedDirectory(std::unique_ptr<VolumeObjectImpl> directory);

    /// Directory and file objects of this volume that currently exist.
    int32_t directoryCount() const { return FDirectoryCount; }
    int32_t fileCount() const { return FFileCount; }

    /// Sectors (volume-relative) of known directories that could not be read: the entries
    /// they held are missing from the tree. Each sector counts once.
    void noteUnreadableDirectorySectors(uint64_t begin, uint64_t end) { FUnreadableDirectorySectors.add(begin, end); }
    uint64_t unreadableDirectorySectors() const { return FUnreadableDirectorySectors.sum(); }

    /// FFileSystemInfo, FDirectoryCount, FFileCount.
    void describe(Log::ObjectDescriber& describer) const;
    /// Debug lines: a begin marker, the root's tree, every detached tree, an end marker.
    void debugPrint() const;

private:
    friend class VolumeObjectImpl;  // keeps the counts

    FileSystemInfo FFileSystemInfo;
    std::unique_ptr<Volume> FHandle;
    std::unique_ptr<VolumeObjectImpl> FRootDirectory;
    std::vector<std::unique_ptr<VolumeObjectImpl>> FDetachedDirectories;
    int32_t FDirectoryCount = 0;
    int32_t FFileCount = 0;
    Utils::ExtentSet FUnreadableDirectorySectors;
};

}  // namespace FileSystems
