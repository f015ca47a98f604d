#pragma once
// The mount table of the process (/proc/self/mountinfo): which device is mounted where.

#include "ErrorCodes/EResult.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Platform
{

/// One line of a mountinfo file. Texts are unescaped (the kernel writes a space as \040).
struct MountEntry
{
    uint32_t FMountID = 0;
    uint32_t FParentID = 0;
    uint32_t FMajor = 0;         ///< device number of the mounted file system
    uint32_t FMinor = 0;
    std::string FRoot;           ///< the folder of the file system that is mounted ("/" for all of it)
    std::string FMountPoint;     ///< where it is mounted
    std::string FFileSystemType; ///< "vfat", "ext4", ...
    std::string FSource;         ///< the mount source ("/dev/sda1", or a name for virtual file systems)
};

/// Parses mountinfo text. Malformed lines are skipped; the rest keep their order.
std::vector<MountEntry> parseMountInfo(std::string_view text);

/// Reads and parses a mountinfo file (normally "/proc/self/mountinfo"). On failure the list is
/// left empty and the result tells why.
[[nodiscard]] ErrorCodes::EResult readMountInfo(const std::string& path,
                                                std::vector<MountEntry>& entries);

/// The names of the active swap areas in swaps text (/proc/swaps): partitions as their node
/// paths, swap files as their paths, unescaped. The header line and malformed lines are skipped.
std::vector<std::string> parseSwaps(std::string_view text);
/// Reads a swaps file (normally "/proc/swaps"); a file that cannot be read gives the error and
/// an empty list.
[[nodiscard]] ErrorCodes::EResult readSwaps(const std::string& path, std::vector<std::string>& names);

/// Unmounts the file system mounted at the path (umount2 without detaching, so a file system
/// still in use stays mounted and answers EBUSY). 0 or the errno value.
[[nodiscard]] int unmountFileSystem(const std::string& mountPoint);

}  // namespace Platform
