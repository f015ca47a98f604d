#pragma once
// Display names of the file-system kinds (FileSystems::EFileSystem), as log lines and the
// engine's device descriptions show them.

#include <cstdint>

namespace QM
{

/// "Unknown", "FAT12", "FAT16", "FAT32", "ExFAT", "NTFS" for kinds 0 to 5, "<Unknown>" for
/// any other value. The text is static.
const char* getFileSystemName(uint32_t fileSystem);

}  // namespace QM
