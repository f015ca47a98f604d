#pragma once
// The handle under which the engine reads one file or directory of a scanned volume. It holds
// only a pointer to its VolumeObjectImpl, which creates it and deletes it: a handle is valid
// exactly as long as its object, and no longer than the volume analyzer's run (until reset).

#include "Utils/ExtentSet.h"

#include <cstddef>
#include <cstdint>

namespace FileSystems
{

class Volume;
class VolumeObjectImpl;

class VolumeObject
{
public:
    explicit VolumeObject(VolumeObjectImpl* impl) : FImpl(impl) {}
    VolumeObject(const VolumeObject&) = delete;
    VolumeObject& operator=(const VolumeObject&) = delete;

    /// The volume the object belongs to.
    Volume* volume() const;
    /// The parent directory; null for a root or a detached directory.
    VolumeObject* parent() const;
    std::size_t childCount() const;
    /// Child index in the order the children were added; throws std::out_of_range for an
    /// index not below childCount().
    VolumeObject* child(std::size_t index) const;
    /// The name as UTF-8 (the long name when there is one), or null when it is empty.
    const char* name() const;
    /// The FAT short name when a long name was found, else null.
    const char* alternativeName() const;
    /// Byte length from the directory entry (0 for directories read from disk).
    uint64_t size() const;
    bool isDirectory() const;
    /// Whether the object can carry data extents (files).
    bool hasData() const;
    bool isDeleted() const;
    /// Time values (microseconds since 1970); 0 when unknown.
    uint64_t creationTime() const;
    uint64_t modificationTime() const;
    uint64_t accessTime() const;
    /// The data as byte ranges relative to the volume start, in file order. Chained extents
    /// cover whole clusters: only the first size() bytes belong to the file.
    const Utils::ExtentSet& dataExtents() const;
    /// The object that stands for all entries sharing this object's data location, or null.
    VolumeObject* duplicateOf() const;

    VolumeObjectImpl* impl() const { return FImpl; }

private:
    VolumeObjectImpl* FImpl;
};

}  // namespace FileSystems
