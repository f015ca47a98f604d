/*
 * Decodes a FAT12 or FAT16 boot sector into geometry fields and derives the cluster count from
 * them. The static helpers work on the raw sector bytes, so they can be used without building a
 * component, and the constructor uses the same helpers for its own totals. The layout behind the
 * sums is reserved sectors, FAT copies, root directory, then data.
 */
#include "FileSystems/ComponentFAT1XBootSector.h"

#include "Log/ObjectDescriber.h"
#include "Utils/ByteOrder.h"

#include <ostream>

namespace FileSystems
{

uint64_t ComponentFAT1XBootSector::totalSectors(const uint8_t* sector)
{
    // The 16-bit count is zero when the volume is too large for it; the 32-bit field then holds
    // the total.
    const uint16_t small = Utils::fromLittleEndian16(sector + 19);
    return small != 0 ? small : Utils::fromLittleEndian32(sector + 32);
}

uint64_t ComponentFAT1XBootSector::sectorsBeforeData(const uint8_t* sector)
{
    const uint32_t bytesPerSector = Utils::fromLittleEndian16(sector + 11);
    // A root entry takes 32 bytes, so 224 entries in 512-byte sectors fill 14 sectors. With 1
    // reserved sector and 2 FATs of 9 sectors, the data begins at sector 33.
    const uint64_t rootSectors =
        bytesPerSector ? uint64_t(Utils::fromLittleEndian16(sector + 17)) * 32 / bytesPerSector : 0;
    return uint64_t(Utils::fromLittleEndian16(sector + 14)) +
           uint64_t(sector[16]) * Utils::fromLittleEndian16(sector + 22) + rootSectors;
}

ComponentFAT1XBootSector::ComponentFAT1XBootSector(EComponentType type, uint64_t sectorIndex,
                                                   const uint8_t* sector)
    : ComponentBootSector(type, sectorIndex)
{
    FBytesPerSector = Utils::fromLittleEndian16(sector + 11);
    FSectorCount = totalSectors(sector);
    FFATCount = sector[16];
    FSectorsPerFAT = Utils::fromLittleEndian16(sector + 22);
    FSectorsPerCluster = sector[13];
    FFirstFATSector = Utils::fromLittleEndian16(sector + 14);
    FRootDirSectorCount =
        FBytesPerSector ? uint32_t(Utils::fromLittleEndian16(sector + 17)) * 32 / FBytesPerSector : 0;
    FClusterSize = FSectorsPerCluster * FBytesPerSector;
    const uint64_t before = sectorsBeforeData(sector);
    // With 2880 sectors, 33 before the data and 1 sector per cluster this gives 2847 clusters; a
    // partial cluster at the end is dropped. The comparison keeps the unsigned subtraction from
    // wrapping.
    FClusterCount = (FSectorCount > before && FSectorsPerCluster)
                        ? uint32_t((FSectorCount - before) / FSectorsPerCluster)
                        : 0;
}

void ComponentFAT1XBootSector::print(std::ostream& out) const
{
    const uint64_t root = uint64_t(FFATCount) * FSectorsPerFAT + FFirstFATSector;
    out << (FComponentType == ctFAT12BootSector ? "FAT12BS " : "FAT16BS ") << SectorRange
        << ": FAT " << FFirstFATSector << " Root " << root << " Data " << root + FRootDirSectorCount
        << " ClusterSize " << FClusterSize << " ClusterCount " << FClusterCount;
}

void ComponentFAT1XBootSector::describe(Log::ObjectDescriber& describer) const
{
    describeSectors(describer);
    describer.field("FRootDirSectorCount", FRootDirSectorCount);
    describeClusters(describer);
}

}  // namespace FileSystems
