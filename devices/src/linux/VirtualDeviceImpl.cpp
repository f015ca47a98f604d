#include "linux/VirtualDeviceImpl.h"

#include "linux/DeviceManagerImpl.h"

#include "Files/File.h"
#include "Files/Paths.h"
#include "Log/Log.h"
#include "Platform/FileIdentity.h"
#include "Platform/FileSystem.h"
#include "Utils/RandomAccessStreamBlockReader.h"

#include <cerrno>

namespace Devices::Linux
{

VirtualDeviceImpl::VirtualDeviceImpl(DeviceManagerImpl* manager, const std::string& fileName,
                                     uint64_t begin, uint64_t end, uint32_t blockSize)
    : DeviceImplBase(manager), FFile(std::make_unique<Files::File>(fileName))
{
    // Image files are only read, in transfers of a fixed size. Only a file or a disk is
    // opened, and never waited for: a FIFO without a writer would hold the open up for ever.
    FOptimalBlockCount = 512;
    const bool open = FFile->openMedia();
    // A file the user may not read is listed as such, with the size the folder shows for it.
    const uint32_t error = open ? 0 : FFile->lastError();
    FReadAccess = open || (error != EACCES && error != EPERM);
    if (begin == end) {
        Platform::FileStatus status;
        if (open)
            end = FFile->size();
        else if (Platform::queryPath(fileName, status) == 0 && status.FIsRegularFile)
            end = status.FSize;
        else
            end = UINT64_MAX;
    }
    FBeginOffset = begin;
    FEndOffset = end;
    FBlockSize = blockSize;
    // A file that did not open has no blocks; an open one has its range in whole blocks, the
    // last one partial. The manager refuses a block size of 0 and a range that runs backwards.
    if (open && blockSize != 0 && end >= begin) {
        const uint64_t length = end - begin;
        FBlockCount = length / blockSize + (length % blockSize != 0 ? 1 : 0);
    }
    FFileName = FFile->getFileName();
    Files::normalizePath(FFileName);
    FPropertyIdentifier = FFileName;
    FUniquePath = FFileName;
    FIdentifier = FFileName;
    FReady = open;
}

VirtualDeviceImpl::~VirtualDeviceImpl() = default;

ErrorCodes::EResult VirtualDeviceImpl::createBlockReader(std::unique_ptr<Utils::BlockReader>& reader)
{
    if (!FFile->isOpen())
        return ErrorCodes::resNotReady;
    reader = std::make_unique<Utils::RandomAccessStreamBlockReader>(
        FFile.get(), FBlockSize, FOptimalBlockCount, FBeginOffset, FEndOffset);
    return ErrorCodes::resOK;
}

ErrorCodes::EResult VirtualDeviceImpl::createBlockWriter(std::unique_ptr<Utils::BlockWriter>&)
{
    return ErrorCodes::resAccessDenied;
}

bool VirtualDeviceImpl::containsPath(const char* path) const
{
    if (!path || !*path)
        return false;
    Platform::FileIdentity mine;
    Platform::FileIdentity theirs;
    if (Platform::fileIdentity(FFileName, mine) == ErrorCodes::resOK &&
        Platform::fileIdentity(path, theirs) == ErrorCodes::resOK)
        return mine.FMajor == theirs.FMajor && mine.FMinor == theirs.FMinor &&
               mine.FInode == theirs.FInode;
    std::string normalised = path;
    Files::normalizePath(normalised);
    return normalised == FFileName;
}

}  // namespace Devices::Linux
