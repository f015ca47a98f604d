/*
 * Holds what was found in one volume: a root directory tree, directories detached from it, and
 * counts of directories and files. The counts are kept by the constructors and destructors of the
 * objects, so an object must be destroyed while its volume still exists.
 */
#include "FileSystems/VolumeImpl.h"

#include "FileSystems/Volume.h"
#include "FileSystems/VolumeObjectImpl.h"
#include "Log/Log.h"

#include <stdexcept>

namespace FileSystems
{

VolumeImpl::VolumeImpl(const FileSystemInfo& info)
    : FFileSystemInfo(info), FHandle(std::make_unique<Volume>(this))
{
}

VolumeImpl::~VolumeImpl()
{
    // The objects uncount themselves from this volume, so they go before anything else.
    FRootDirectory.reset();
    FDetachedDirectories.clear();
}

// Destroys an earlier root with its whole tree, which also takes those objects out of the counts.
void VolumeImpl::setRootDirectory(std::unique_ptr<VolumeObjectImpl> root)
{
    FRootDirectory = std::move(root);
}

VolumeObjectImpl* VolumeImpl::detachedDirectory(std::size_t index) const
{
    if (index >= FDetachedDirectories.size())
        throw std::out_of_range("VolumeImpl::detachedDirectory: index out of range");
    return FDetachedDirectories[index].get();
}

// Null and plain files are not kept: the parameter destroys a rejected file on return, and it is
// uncounted.
void VolumeImpl::addDetachedDirectory(std::unique_ptr<VolumeObjectImpl> directory)
{
    if (directory && directory->isDirectory())
        FDetachedDirectories.push_back(std::move(directory));
}

void VolumeImpl::describe(Log::ObjectDescriber& describer) const
{
    describer.field("FileSystemInfo", FFileSystemInfo);
    describer.field("DirectoryCount", FDirectoryCount);
    describer.field("FileCount", FFileCount);
}

void VolumeImpl::debugPrint() const
{
    // Tested first so that no tree is walked when debug messages are off.
    if (Log::llDebug < Log::globalThreshold.load(std::memory_order_relaxed))
        return;
    KX_LOG_THIS(Log::llDebug) << "      ==== Volume dump begin ====";
    if (FRootDirectory) {
        KX_LOG_THIS(Log::llDebug) << "      Volume root directory:";
        FRootDirectory->debugPrint(1);
    }
    for (std::size_t i = 0; i < FDetachedDirectories.size(); ++i) {
        KX_LOG_THIS(Log::llDebug) << "      Detached directory " << i;
        FDetachedDirectories[i]->debugPrint(1);
    }
    KX_LOG_THIS(Log::llDebug) << "      ==== Volume dump end ====";
}

}  // namespace FileSystems
