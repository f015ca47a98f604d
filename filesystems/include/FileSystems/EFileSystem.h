#pragma once
// The kind of a file system found on a device. NTFS is never produced by the analysis; it
// exists so that the engine can name it.

#include <cstdint>

namespace Log
{
class ObjectDescriber;
}

namespace FileSystems
{

enum EFileSystem : uint32_t
{
    fsUnknown = 0,  ///< not set
    fsFAT12 = 1,
    fsFAT16 = 2,
    fsFAT32 = 3,
    fsExFAT = 4,
    fsNTFS = 5,
};

/// Writes the kind's display name (QM::getFileSystemName).
void describe(EFileSystem fileSystem, Log::ObjectDescriber& describer);

}  // namespace FileSystems
