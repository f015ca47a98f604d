#pragma once
// Which device a file lives on, and which file it is: the st_dev and st_ino of stat(2). Two
// paths name the same file exactly when both agree, whatever their spelling.

#include "ErrorCodes/EResult.h"

#include <cstdint>
#include <string>

namespace Platform
{

struct FileIdentity
{
    uint32_t FMajor = 0;  ///< the device the file system lives on
    uint32_t FMinor = 0;
    uint64_t FInode = 0;
    /// For a block device node: the device it stands for (st_rdev); otherwise 0.
    bool FIsBlockDevice = false;
    uint32_t FNodeMajor = 0;
    uint32_t FNodeMinor = 0;
};

/// stat(2) of an existing path (symlinks followed).
[[nodiscard]] ErrorCodes::EResult fileIdentity(const std::string& path, FileIdentity& identity);

/// The identity of the path, or of its nearest existing ancestor folder when the path does not
/// exist yet: a file about to be created lands on that folder's device. A relative path is
/// taken from the current folder.
[[nodiscard]] ErrorCodes::EResult placeIdentity(const std::string& path, FileIdentity& identity);

}  // namespace Platform
