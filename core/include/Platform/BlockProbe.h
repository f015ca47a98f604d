#pragma once
// What libblkid finds at the start of a block device or image: a file system (type, label,
// UUID) or a partition table.

#include "ErrorCodes/EResult.h"

#include <string>
#include <vector>

namespace Platform
{

struct BlockContent
{
    std::string FType;                ///< "vfat", "exfat", "ntfs", "ext4"...; empty when none
    std::string FUsage;               ///< "filesystem", "raid", "crypto", "other"
    std::string FLabel;               ///< volume label, empty when none
    std::string FUUID;                ///< libblkid's UUID text ("1234-ABCD" for FAT and exFAT)
    std::string FPartitionTableType;  ///< "dos", "gpt"...; empty when none
    /// Numbers of the extended (container) partitions of the table, as the kernel numbers
    /// partitions.
    std::vector<int> FExtendedPartitions;

    bool hasFileSystem() const { return !FType.empty() && FUsage == "filesystem"; }
};

/// Probes an open descriptor (not closed here) from offset 0. resOK with an empty content
/// when nothing was recognised; resNotSupported when libblkid cannot be set up for it.
[[nodiscard]] ErrorCodes::EResult probeBlockContent(int descriptor, BlockContent& content);

}  // namespace Platform
