#pragma once
// One file or directory of a scanned volume, present or deleted, as a directory-tree scanner
// built it: names, size, deletion state, the scanner's confidence, and the data extents.
//
// Ownership: after the scanner's finish every object is owned exactly once, by its parent,
// by its volume as root, or by the volume's list of detached directories. Deleting an object
// deletes its whole subtree; that walk uses an explicit stack, so a hostile disk with very
// deep directory nesting cannot exhaust the call stack.

#include "Utils/ExtentSet.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace Log
{
class ObjectDescriber;
}

namespace FileSystems
{

class VolumeImpl;
class VolumeObject;

class VolumeObjectImpl
{
public:
    /// A new object of volume (which must outlive it); counted in the volume's directory or
    /// file count.
    VolumeObjectImpl(VolumeImpl* volume, bool isDirectory);
    /// Deletes the front and the whole subtree (without recursion) and uncounts each object.
    ~VolumeObjectImpl();
    VolumeObjectImpl(const VolumeObjectImpl&) = delete;
    VolumeObjectImpl& operator=(const VolumeObjectImpl&) = delete;

    VolumeImpl* volume() const { return FVolume; }
    VolumeObject* handle() const { return FHandle.get(); }

    VolumeObjectImpl* parent() const { return FParent; }
    std::size_t childCount() const { return FChildren.size(); }
    /// Throws std::out_of_range for an index not below childCount().
    VolumeObjectImpl* child(std::size_t index) const;
    /// Appends child (taking ownership) and makes this object its parent. The caller makes
    /// sure this object is not inside child's subtree (isAncestorOrSelf).
    void addChild(std::unique_ptr<VolumeObjectImpl> child);
    /// Moves every child of other, in order, to the end of this object's children.
    void adoptChildren(VolumeObjectImpl& other);
    /// Removes the child from this object and hands it back to the caller; null when it is
    /// not a child of this object.
    std::unique_ptr<VolumeObjectImpl> releaseChild(VolumeObjectImpl* child);

    /// True when candidate is this object or one of its ancestors, looked up at most
    /// maxDepth levels up. A chain longer than that also answers true, so a caller that uses
    /// the answer to refuse a link stays on the safe side.
    bool hasAncestorOrSelf(const VolumeObjectImpl* candidate, std::size_t maxDepth) const;

    const std::string& name() const { return FName; }
    void setName(std::string name) { FName = std::move(name); }
    const std::string& alternativeName() const { return FAlternativeName; }
    void setAlternativeName(std::string name) { FAlternativeName = std::move(name); }
    bool isDirectory() const { return FIsDirectory; }
    bool hasData() const { return FHasData; }
    bool isDeleted() const { return FDeleted; }
    void setDeleted(bool deleted) { FDeleted = deleted; }
    /// Records that place the file's data (its chain in the allocation table) could not be
    /// read: its extents are a guess, and the file is incomplete.
    bool isUnreadable() const { return FUnreadable; }
    void setUnreadable(bool unreadable) { FUnreadable = unreadable; }
    /// Part or all of the object's data lies in clusters of its volume that the device does not
    /// hold (it ends before the volume does: a truncated image): its extents end where the
    /// device does, and a file without extents has none of its bytes on the device.
    bool isBeyondDeviceEnd() const { return FBeyondDeviceEnd; }
    void setBeyondDeviceEnd(bool beyond) { FBeyondDeviceEnd = beyond; }
    uint64_t size() const { return FSize; }
    void setSize(uint64_t size) { FSize = size; }
    /// Byte offset, relative to the volume start, of the first data sector; 0 when none.
    uint64_t dataLocation() const { return FDataLocation; }
    void setDataLocation(uint64_t location) { FDataLocation = location; }
    /// Byte offset, relative to the volume start, of the directory that holds the entry.
    uint64_t containerLocation() const { return FContainerLocation; }
    void setContainerLocation(uint64_t location) { FContainerLocation = location; }
    /// 1.0 for an entry in use, 0.5 for a deleted entry, 0.0 for a directory built from its
    /// own sectors.
    float score() const { return FScore; }
    void setScore(float score) { FScore = score; }
    VolumeObjectImpl* duplicateOfSet() const { return FDuplicateOfSet; }
    void setDuplicateOfSet(VolumeObjectImpl* representative) { FDuplicateOfSet = representative; }
    const Utils::ExtentSet& dataExtents() const { return FDataExtents; }
    Utils::ExtentSet& dataExtents() { return FDataExtents; }
    uint64_t creationTime() const { return FCreationTime; }
    void setCreationTime(uint64_t time) { FCreationTime = time; }
    uint64_t modificationTime() const { return FModificationTime; }
    void setModificationTime(uint64_t time) { FModificationTime = time; }
    uint64_t accessTime() const { return FAccessTime; }
    void setAccessTime(uint64_t time) { FAccessTime = time; }

    /// Name, AlternativeName, Size, IsDirectory, Deleted, Score, ContainerLocation,
    /// DataLocation, DuplicateOfSet (whether a representative is set).
    void describe(Log::ObjectDescriber& describer) const;
    /// One debug line per object of the subtree, this object first, children in order.
    void debugPrint(int32_t depth) const;

private:
    VolumeImpl* FVolume;
    std::unique_ptr<VolumeObject> FHandle;
    VolumeObjectImpl* FDuplicateOfSet = nullptr;
    VolumeObjectImpl* FParent = nullptr;
    std::vector<std::unique_ptr<VolumeObjectImpl>> FChildren;
    std::string FName;
    std::string FAlternativeName;
    bool FIsDirectory;
    bool FHasData;
    bool FDeleted = false;
    bool FUnreadable = false;
    bool FBeyondDeviceEnd = false;
    uint64_t FSize = 0;
    uint64_t FDataLocation = 0;
    uint64_t FContainerLocation = 0;
    float FScore = 0.0f;
    Utils::ExtentSet FDataExtents;
    uint64_t FCreationTime = 0;
    uint64_t FModificationTime = 0;
    uint64_t FAccessTime = 0;
};

/// "'Name'" ["/'AlternativeName'"] " Size " n " Type " D|F " Deleted " true|false " Score " s
/// " ContainerSector " n " DataSector " n [" [Duplicate of " <representative's line> "]"].
std::ostream& operator<<(std::ostream& out, const VolumeObjectImpl& object);

}  // namespace FileSystems
