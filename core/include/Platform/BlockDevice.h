#pragma once
// An open block-device node (or any file standing in for one) and the size queries of the
// block layer: BLKGETSIZE64, BLKSSZGET, BLKPBSZGET, BLKROGET.

#include "ErrorCodes/EResult.h"
#include "Platform/FileDescriptor.h"

#include <cstdint>
#include <string>

namespace Platform
{

class BlockDevice
{
public:
    enum EAccess
    {
        accRead,
        accReadWrite,
        /// writing only, and exclusively (O_EXCL): the kernel answers EBUSY while a file
        /// system, a mapping or another exclusive opener holds the device or one of its
        /// partitions
        accWriteExclusive,
    };

    BlockDevice() = default;

    /// Opens the node (O_CLOEXEC always). With probe set the open does not wait for a medium
    /// and does not close an optical drive's tray (O_NONBLOCK). A node already open is closed
    /// first. On failure lastError() holds the errno value.
    [[nodiscard]] ErrorCodes::EResult open(const std::string& path, EAccess access,
                                           bool probe = false);
    void close() { FDescriptor.reset(); }

    bool isOpen() const { return FDescriptor.isOpen(); }
    int descriptor() const { return FDescriptor.get(); }
    /// Hands the descriptor to the caller, who closes it; the object is closed afterwards.
    int release() { return FDescriptor.release(); }
    /// errno of the last failed operation, 0 after a success.
    int lastError() const { return FLastError; }

    /// The size in bytes (BLKGETSIZE64).
    [[nodiscard]] ErrorCodes::EResult sizeInBytes(uint64_t& bytes);
    /// The logical sector size: the unit of addressing (BLKSSZGET).
    [[nodiscard]] ErrorCodes::EResult logicalSectorSize(uint32_t& bytes);
    /// The physical sector size (BLKPBSZGET).
    [[nodiscard]] ErrorCodes::EResult physicalSectorSize(uint32_t& bytes);
    /// The kernel's read-only flag of the device (BLKROGET).
    [[nodiscard]] ErrorCodes::EResult readOnlyFlag(bool& readOnly);

    /// Asks the kernel to read the partition table again (BLKRRPART).
    [[nodiscard]] ErrorCodes::EResult rereadPartitions();
    /// Whether this process may open the node for writing (access(2), no open: opening a disk
    /// for writing makes udev re-read it when it is closed).
    static bool mayWrite(const std::string& path);

private:
    [[nodiscard]] ErrorCodes::EResult fail(int error);
    /// One ioctl that fills value; resOK (and lastError 0) when it succeeded.
    [[nodiscard]] ErrorCodes::EResult query(unsigned long request, void* value);

    FileDescriptor FDescriptor;
    int FLastError = 0;
};

}  // namespace Platform
