/*
 * Implements the parts that logical and physical devices share when they are backed by a Linux
 * block node: access, size, write protection and block readers and writers. probeAccess opens the
 * node that the caller passes in, and querySizes then uses that same object, either its open
 * handle or the error left by the failed open, so they belong in that order. Sizes fall back to
 * sysfs when the node cannot give them.
 */
#include "linux/BlockNodeDeviceImpl.h"

#include "linux/SysfsRules.h"

#include "Devices/LogicalDevice.h"
#include "Devices/PhysicalDevice.h"
#include "Log/Log.h"
#include "Platform/BlockDevice.h"
#include "Platform/Errno.h"
#include "Utils/HandleBlockReader.h"
#include "Utils/HandleBlockWriter.h"

#include <cerrno>

namespace Devices::Linux
{

template <class Interface>
void BlockNodeDeviceImpl<Interface>::probeAccess(Platform::BlockDevice& node)
{
    // Both flags are cleared first so that a failed open cannot leave the values of an earlier
    // probe.
    this->FReadAccess = false;
    this->FWriteAccess = false;
    if (node.open(FNodePath, Platform::BlockDevice::accRead, true) != ErrorCodes::resOK) {
        // No medium is a state, not a fault: an empty card reader stays quiet.
        if (node.lastError() != ENOMEDIUM) {
            KX_LOG_THIS(Log::llWarning)
                << "open " << FNodePath << ": " << Platform::errnoText(node.lastError()) << " ("
                << node.lastError() << ")";
        }
        return;
    }
    this->FReadAccess = true;
    // The node is opened for reading only; write permission is asked separately, by path.
    this->FWriteAccess = Platform::BlockDevice::mayWrite(FNodePath);
}

template <class Interface>
bool BlockNodeDeviceImpl<Interface>::querySizes(const std::string& queueDevPath,
                                                Platform::BlockDevice& node, uint32_t& blockSize,
                                                uint64_t& blockCount)
{
    // Both outputs are zeroed first, so they hold zero whenever the method returns false.
    blockSize = 0;
    blockCount = 0;
    if (FNodePath.empty())
        return false;
    uint64_t bytes = 0;
    uint32_t sectorSize = 0;
    bool known = false;
    if (node.isOpen()) {
        known = node.sizeInBytes(bytes) == ErrorCodes::resOK &&
                node.logicalSectorSize(sectorSize) == ErrorCodes::resOK;
        const int error = node.lastError();
        // ENOTTY means that the node does not support the request and ENOMEDIUM that it is empty.
        // Neither is logged, and the sysfs values are tried next.
        if (!known && error != ENOTTY && error != ENOMEDIUM) {
            KX_LOG_THIS(Log::llWarning) << "size query " << FNodePath << ": "
                                        << Platform::errnoText(error) << " (" << error << ")";
        }
    } else if (node.lastError() == ENOMEDIUM) {
        // With no medium there is no size to find, so sysfs is not asked.
        return false;
    }
    if (!known) {
        // Without the node (no permission, or a node that is no block device) sysfs still
        // knows the size, in 512-byte units whatever the sector size.
        const Platform::SysfsTree& sysfs = this->FManager->access().sysfs();
        const uint64_t units = sysfs.numberAttribute(FSysfsPath, "size").value_or(0);
        // A count whose byte size would not fit in 64 bits becomes 0, which the test below turns
        // into false.
        bytes = units <= UINT64_MAX / 512 ? units * 512 : 0;
        sectorSize = logicalBlockSize(sysfs, queueDevPath);
    }
    // The sector size is tested first to avoid dividing by zero. 2048 units are 1048576 bytes, or
    // 256 blocks of 4096; less than one whole block counts as no size.
    if (sectorSize == 0 || bytes / sectorSize == 0)
        return false;
    blockSize = sectorSize;
    blockCount = bytes / sectorSize;
    return true;
}

// A missing attribute counts as not protected.
template <class Interface>
bool BlockNodeDeviceImpl<Interface>::isWriteProtected() const
{
    return this->FManager->access().sysfs().attribute(FSysfsPath, "ro").value_or("0") == "1";
}

template <class Interface>
ErrorCodes::EResult
BlockNodeDeviceImpl<Interface>::createBlockReader(std::unique_ptr<Utils::BlockReader>& reader)
{
    Platform::BlockDevice node;
    const ErrorCodes::EResult result = node.open(FNodePath, Platform::BlockDevice::accRead);
    if (result != ErrorCodes::resOK)
        return result;
    // release gives up the handle, so node does not close it on leaving the method. On failure
    // reader is left as it was.
    reader = std::make_unique<Utils::HandleBlockReader>(
        node.release(), this->getBlockSize(), this->getBlockCount(), this->getOptimalBlockCount());
    return ErrorCodes::resOK;
}

template <class Interface>
ErrorCodes::EResult
BlockNodeDeviceImpl<Interface>::createBlockWriter(std::unique_ptr<Utils::BlockWriter>& writer)
{
    // Tested before the open, so a read-only device gives resReadOnly and not whatever error the
    // open would return.
    if (this->isReadOnly())
        return ErrorCodes::resReadOnly;
    Platform::BlockDevice node;
    const ErrorCodes::EResult result = node.open(FNodePath, Platform::BlockDevice::accReadWrite);
    if (result != ErrorCodes::resOK)
        return result;
    writer = std::make_unique<Utils::HandleBlockWriter>(
        node.release(), this->getBlockSize(), this->getBlockCount(), this->getOptimalBlockCount());
    return ErrorCodes::resOK;
}

// The method bodies are visible only here, so another Interface type needs its own line or its
// users will not link.
template class BlockNodeDeviceImpl<LogicalDevice>;
template class BlockNodeDeviceImpl<PhysicalDevice>;

}  // namespace Devices::Linux
