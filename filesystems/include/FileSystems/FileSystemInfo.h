#pragma once
// The record of one file system that the layout analysis found: where it lies on the device,
// its cluster geometry, where its tables and root directory are, and (from a full sweep) the
// sector ranges where directory sectors of it were seen.
//
// Device sector numbers count 512-byte units of the device view given to the analyzer,
// whatever sector size the volume itself declares; byte offsets and lengths are bytes.

#include "FileSystems/EFileSystem.h"
#include "Utils/ExtentSet.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace Log
{
class ObjectDescriber;
}

namespace FileSystems
{

struct FileSystemInfo
{
    EFileSystem FileSystem = fsUnknown;
    /// The device sector where the volume begins (its boot sector, or where the evidence
    /// places the volume when the boot sector is lost).
    uint64_t FirstSector = 0;
    /// The device sector one past the volume's last sector.
    uint64_t EndSector = 0;
    /// Confidence from 0 to 1; 1 for a record made directly from a boot sector.
    float Score = 0.0f;
    /// The first sector of the data area (cluster 2; for exFAT the cluster heap), counted in
    /// 512-byte units from FirstSector.
    uint64_t RelativeDataSector = 0;
    /// Cluster size in bytes.
    uint32_t BlockSize = 0;
    /// Number of clusters.
    uint64_t BlockCount = 0;
    /// Sector ranges, relative to FirstSector, where a full sweep saw directory sectors of this
    /// volume; empty from the probing modes.
    Utils::ExtentSet SR;
    /// Number of FAT copies.
    uint32_t NumberOfFATs = 0;
    /// Bytes of one FAT copy.
    uint64_t LengthOfFAT = 0;
    /// Bytes from the volume start to the first FAT.
    uint64_t OffsetOfFirstFAT = 0;
    /// FAT12 and FAT16: bytes from the volume start to the root directory, and its length.
    uint64_t OffsetOfRootDirectory = 0;
    uint32_t LengthOfRootDirectory = 0;
    /// FAT32 and exFAT: the first cluster of the root directory.
    uint32_t RootDirectoryCluster = 0;

    /// True for FAT12 and FAT16, whose root directory has a fixed place.
    bool hasFixedRootDirectory() const { return FileSystem == fsFAT12 || FileSystem == fsFAT16; }

    /// The fields that belong to the record's kind, in declaration order.
    void describe(Log::ObjectDescriber& describer) const;
    /// The text form (operator<<) as a string.
    std::string toString() const;

    friend bool operator==(const FileSystemInfo& a, const FileSystemInfo& b) = default;
};

/// "FAT16 Sectors [63 - 40960] Score 1.000 RelativeDataSector 496 BlockSize 2048 BlockCount
/// 10000 SR ExtentSet[] NumberOfFATs 2 LengthOfFAT ... OffsetOfFirstFAT ...
/// OffsetOfRootDirectory ... LengthOfRootDirectory ..."; FAT32 and exFAT end with
/// " NumberOfFATs ", " LengthOfFAT ", " OffsetOfFirstFAT ", " RootDirectoryCluster " and their
/// values; other kinds end after SR. The stream's flags are left as they were.
std::ostream& operator<<(std::ostream& out, const FileSystemInfo& info);

}  // namespace FileSystems
