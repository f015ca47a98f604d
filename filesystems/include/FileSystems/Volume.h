#pragma once
// The handle under which the engine reads one scanned volume: its root directory, the
// directories no parent claimed, and its object counts. It holds only a pointer to its
// VolumeImpl, which creates and deletes it.

#include <cstddef>
#include <cstdint>

namespace FileSystems
{

struct FileSystemInfo;
class VolumeImpl;
class VolumeObject;

class Volume
{
public:
    explicit Volume(VolumeImpl* impl) : FImpl(impl) {}
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;

    /// The root directory, or null when the scan never found it.
    VolumeObject* rootDirectory() const;
    std::size_t detachedDirectoryCount() const;
    /// Throws std::out_of_range for an index not below detachedDirectoryCount().
    VolumeObject* detachedDirectory(std::size_t index) const;
    /// Objects of the volume that currently exist ("." and ".." entries, deleted entries and
    /// duplicates included).
    int32_t directoryCount() const;
    int32_t fileCount() const;
    /// The record of the file system the volume was built from.
    const FileSystemInfo& fileSystemInfo() const;

    VolumeImpl* impl() const { return FImpl; }

private:
    VolumeImpl* FImpl;
};

}  // namespace FileSystems
