#pragma once
// A FAT or exFAT table copy read on a failing card: a sector of the copy that the device could
// not read is taken from another copy of the table, where that sector reads; a sector that no
// copy supplies is remembered, so that the files whose chains pass through it are marked
// incomplete instead of being put together from a guess.

#include "FileSystems/FileSystemInfo.h"

#include <cstdint>
#include <set>
#include <vector>

namespace Utils
{
class DataView;
}

namespace FileSystems
{

class FATCopyRepair
{
public:
    /// Copy copyIndex of the volume described by info, of copySectors sectors from firstSector.
    FATCopyRepair(const FileSystemInfo& info, uint32_t copyIndex, uint64_t firstSector, uint64_t copySectors);

    /// The bytes view gave for [offset, offset + length) (data, not null) with the part of every
    /// sector of this copy that view cannot read taken from another copy, when one reads. The
    /// answer is data itself when nothing needed repair, else a buffer valid until the next
    /// call. Reads view (so data may be invalid afterwards; it is copied first).
    const uint8_t* repair(Utils::DataView& view, uint64_t offset, uint32_t length, const uint8_t* data);

    /// Whether byte offset of the copy (from its first byte) lies in a sector no copy supplied.
    bool isLost(uint64_t offsetInCopy) const;

private:
    FileSystemInfo FInfo;
    uint32_t FCopyIndex;
    uint64_t FFirstSector;
    uint64_t FCopySectors;
    std::vector<uint8_t> FRepaired;
    std::set<uint64_t> FLostSectors;  ///< of the copy, from its first sector
};

}  // namespace FileSystems
