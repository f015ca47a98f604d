/*
 * Answers public queries about one file or directory by forwarding them to its VolumeObjectImpl,
 * translating related objects into handles and empty names into null.
 */
#include "FileSystems/VolumeObject.h"

#include "FileSystems/VolumeImpl.h"
#include "FileSystems/VolumeObjectImpl.h"

namespace FileSystems
{

namespace
{

// The pointer refers to the string passed in, so it is valid only while that string lives
// unchanged; the accessors below rely on name() and alternativeName() giving references to stored
// text.
const char* textOrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

VolumeObject* handleOf(const VolumeObjectImpl* object) { return object ? object->handle() : nullptr; }

}  // namespace

Volume* VolumeObject::volume() const { return FImpl->volume()->handle(); }
VolumeObject* VolumeObject::parent() const { return handleOf(FImpl->parent()); }
std::size_t VolumeObject::childCount() const { return FImpl->childCount(); }
// Unlike parent(), this has no null result: an index past the last child throws std::out_of_range.
VolumeObject* VolumeObject::child(std::size_t index) const { return FImpl->child(index)->handle(); }
const char* VolumeObject::name() const { return textOrNull(FImpl->name()); }
const char* VolumeObject::alternativeName() const { return textOrNull(FImpl->alternativeName()); }
uint64_t VolumeObject::size() const { return FImpl->size(); }
bool VolumeObject::isDirectory() const { return FImpl->isDirectory(); }
bool VolumeObject::hasData() const { return FImpl->hasData(); }
bool VolumeObject::isDeleted() const { return FImpl->isDeleted(); }
uint64_t VolumeObject::creationTime() const { return FImpl->creationTime(); }
uint64_t VolumeObject::modificationTime() const { return FImpl->modificationTime(); }
uint64_t VolumeObject::accessTime() const { return FImpl->accessTime(); }
const Utils::ExtentSet& VolumeObject::dataExtents() const { return FImpl->dataExtents(); }
// Null when the object is not marked as a duplicate.
VolumeObject* VolumeObject::duplicateOf() const { return handleOf(FImpl->duplicateOfSet()); }

}  // namespace FileSystems
