#pragma once
// Size and free space of a mounted file system (statvfs).

#include "ErrorCodes/EResult.h"

#include <cstdint>
#include <string>

namespace Platform
{

struct VolumeSpace
{
    uint64_t FTotalBytes = 0;
    uint64_t FFreeBytes = 0;       ///< free, including what only the superuser may use
    uint64_t FAvailableBytes = 0;  ///< free to this process
};

/// The figures of the file system that holds the path.
[[nodiscard]] ErrorCodes::EResult volumeSpace(const std::string& path, VolumeSpace& space);

/// Whether the file system that holds the path keeps its files in memory (tmpfs, ramfs), so
/// that files written there take from the RAM they would relieve. False when it cannot be
/// told.
[[nodiscard]] bool isMemoryFileSystem(const std::string& path);

}  // namespace Platform
