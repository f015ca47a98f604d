/*
 * Renders a file system record in two ways: as named fields for an ObjectDescriber and as one line
 * of text for streams, which toString also uses. Both print the general fields first and add the
 * table fields for the FAT kinds and exFAT alone. Within those, a fixed root directory is shown by
 * offset and length, any other by its first cluster.
 */
#include "FileSystems/FileSystemInfo.h"

#include "Log/ObjectDescriber.h"
#include "QM/FileSystemName.h"

#include <ios>
#include <ostream>
#include <sstream>

namespace FileSystems
{

void FileSystemInfo::describe(Log::ObjectDescriber& describer) const
{
    describer.field("FileSystem", FileSystem);
    describer.field("FirstSector", FirstSector);
    describer.field("EndSector", EndSector);
    describer.field("Score", Score);
    describer.field("RelativeDataSector", RelativeDataSector);
    describer.field("BlockSize", BlockSize);
    describer.field("BlockCount", BlockCount);
    describer.field("SR", SR);
    // A range test, so the FAT kinds and exFAT must keep neighbouring values; other file systems
    // have no table fields to show.
    if (FileSystem < fsFAT12 || FileSystem > fsExFAT)
        return;
    describer.field("NumberOfFATs", NumberOfFATs);
    describer.field("LengthOfFAT", LengthOfFAT);
    describer.field("OffsetOfFirstFAT", OffsetOfFirstFAT);
    if (hasFixedRootDirectory()) {
        describer.field("OffsetOfRootDirectory", OffsetOfRootDirectory);
        describer.field("LengthOfRootDirectory", LengthOfRootDirectory);
    } else {
        describer.field("RootDirectoryCluster", RootDirectoryCluster);
    }
}

std::string FileSystemInfo::toString() const
{
    std::ostringstream out;
    out << *this;
    return out.str();
}

std::ostream& operator<<(std::ostream& out, const FileSystemInfo& info)
{
    std::ostringstream text;  // own stream: the caller's flags and precision stay untouched
    text << QM::getFileSystemName(info.FileSystem) << " Sectors [" << info.FirstSector << " - "
         << info.EndSector << "]";
    // Set before the score is written, so that a score of 1 reads 1.000.
    text.setf(std::ios::fixed, std::ios::floatfield);
    text.precision(3);
    text << " Score " << info.Score << " RelativeDataSector " << info.RelativeDataSector
         << " BlockSize " << info.BlockSize << " BlockCount " << info.BlockCount << " SR "
         << info.SR;
    if (info.hasFixedRootDirectory()) {
        text << " NumberOfFATs " << info.NumberOfFATs << " LengthOfFAT " << info.LengthOfFAT
             << " OffsetOfFirstFAT " << info.OffsetOfFirstFAT << " OffsetOfRootDirectory "
             << info.OffsetOfRootDirectory << " LengthOfRootDirectory "
             << info.LengthOfRootDirectory;
    } else if (info.FileSystem == fsFAT32 || info.FileSystem == fsExFAT) {
        text << " NumberOfFATs " << info.NumberOfFATs << " LengthOfFAT " << info.LengthOfFAT
             << " OffsetOfFirstFAT " << info.OffsetOfFirstFAT << " RootDirectoryCluster "
             << info.RootDirectoryCluster;
    }
    // Written as one string, so a field width set by the caller pads the whole line and not just
    // its first item.
    return out << text.str();
}

}  // namespace FileSystems
