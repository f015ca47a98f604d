/*
 * Hands each public call to the VolumeImpl behind it and turns the implementation objects that
 * come back into their public handles, with null for a missing root.
 */
#include "FileSystems/Volume.h"

#include "FileSystems/VolumeImpl.h"
#include "FileSystems/VolumeObjectImpl.h"

namespace FileSystems
{

VolumeObject* Volume::rootDirectory() const
{
    const VolumeObjectImpl* root = FImpl->rootDirectory();
    return root ? root->handle() : nullptr;
}

std::size_t Volume::detachedDirectoryCount() const { return FImpl->detachedDirectoryCount(); }

// An index past the end throws std::out_of_range from VolumeImpl instead of giving null.
VolumeObject* Volume::detachedDirectory(std::size_t index) const
{
    return FImpl->detachedDirectory(index)->handle();
}

int32_t Volume::directoryCount() const { return FImpl->directoryCount(); }
int32_t Volume::fileCount() const { return FImpl->fileCount(); }
const FileSystemInfo& Volume::fileSystemInfo() const { return FImpl->fileSystemInfo(); }

}  // namespace FileSystems
