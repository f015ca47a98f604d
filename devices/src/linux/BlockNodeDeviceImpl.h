#pragma once
// The part that disks and volumes share: a block-device node below /dev that every open
// uses, and the sysfs device path behind it. Access, sizes and write protection are read
// from the node (or from sysfs when the node cannot tell); readers and writers open it anew.

#include "linux/DeviceImplBase.h"

#include <string>

namespace Platform
{
class BlockDevice;
}

namespace Devices::Linux
{

template <class Interface>
class BlockNodeDeviceImpl : public DeviceImplBase<Interface>
{
public:
    [[nodiscard]] ErrorCodes::EResult
    createBlockReader(std::unique_ptr<Utils::BlockReader>& reader) override;
    /// resReadOnly for a read-only device; otherwise the result of opening the node.
    [[nodiscard]] ErrorCodes::EResult
    createBlockWriter(std::unique_ptr<Utils::BlockWriter>& writer) override;
    bool isSystemDevice() const override { return true; }

protected:
    using DeviceImplBase<Interface>::DeviceImplBase;

    /// Opens the node for probing (no wait for a medium) and sets the access flags: read when
    /// it opens, write when the user may also write it. A failed open is logged, except for a
    /// drive without a medium. The node stays open for the queries that follow, so that one
    /// refresh opens it once.
    void probeAccess(Platform::BlockDevice& node);
    /// The node's block size and block count from the block layer; where the node cannot
    /// answer, from sysfs: the size attribute (512-byte units) and the logical block size of
    /// the queue of queueDevPath. node is this device's node after an attempt to open it for
    /// probing (open, or closed with the error of that attempt). False (both 0) without a
    /// medium or without blocks.
    [[nodiscard]] bool querySizes(const std::string& queueDevPath, Platform::BlockDevice& node,
                                  uint32_t& blockSize, uint64_t& blockCount);
    /// The ro attribute of the device says the medium is write-protected.
    bool isWriteProtected() const;

    std::string FNodePath;   ///< the node every open uses
    std::string FSysfsPath;  ///< the device path below the sysfs root
};

}  // namespace Devices::Linux
