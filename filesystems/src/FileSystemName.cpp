/*
 * Turns a file system number into a name by table index; numbers past the table give a bracketed
 * Unknown.
 */
#include "QM/FileSystemName.h"

#include <array>

namespace QM
{

const char* getFileSystemName(uint32_t fileSystem)
{
    static constexpr std::array<const char*, 6> Names = {"Unknown", "FAT12", "FAT16",
                                                         "FAT32",   "ExFAT", "NTFS"};
    return fileSystem < Names.size() ? Names[fileSystem] : "<Unknown>";
}

}  // namespace QM
