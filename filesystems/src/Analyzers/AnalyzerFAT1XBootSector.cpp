/*
 * Recognises FAT12 and FAT16 boot sectors and tells the two apart by the number of clusters their
 * fields imply. The type label only has to be one of the two: a sector labelled FAT16 whose
 * cluster count fits FAT12 yields a FAT12 component. The size test comes before the arithmetic,
 * which divides by the cluster size.
 */
#include "FileSystems/AnalyzerFAT1XBootSector.h"

#include "FileSystems/ComponentFAT12BootSector.h"
#include "FileSystems/ComponentFAT16BootSector.h"
#include "Utils/ByteOrder.h"

#include <cstring>

namespace FileSystems
{

bool hasPlausibleFATSectorAndClusterSize(const uint8_t* sector)
{
    const uint32_t bytesPerSector = Utils::fromLittleEndian16(sector + 11);
    const uint32_t sectorsPerCluster = sector[13];
    const bool sectorSizeOk = bytesPerSector == 512 || bytesPerSector == 1024 ||
                              bytesPerSector == 2048 || bytesPerSector == 4096;
    // Clearing the lowest set bit leaves 0 for a power of two: 8 & 7 is 0, 6 & 5 is 4. Zero would
    // pass that too, hence the separate test.
    const bool clusterOk =
        sectorsPerCluster != 0 && (sectorsPerCluster & (sectorsPerCluster - 1)) == 0;
    return sectorSizeOk && clusterOk;
}

std::unique_ptr<Component> AnalyzerFAT1XBootSector::analyze(const uint8_t* sector,
                                                            uint64_t sectorIndex,
                                                            Utils::DataView&)
{
    if (sector[510] != 0x55 || sector[511] != 0xAA)
        return nullptr;
    if (std::memcmp(sector + 54, "FAT12   ", 8) != 0 && std::memcmp(sector + 54, "FAT16   ", 8) != 0)
        return nullptr;
    if (!hasPlausibleFATSectorAndClusterSize(sector))
        return nullptr;
    const uint32_t reserved = Utils::fromLittleEndian16(sector + 14);
    if (reserved < 1 || reserved > 128)
        return nullptr;

    const uint64_t total = ComponentFAT1XBootSector::totalSectors(sector);
    const uint64_t before = ComponentFAT1XBootSector::sectorsBeforeData(sector);
    // Keeps the unsigned subtraction below from wrapping to a huge cluster count.
    if (total < before)
        return nullptr;
    const uint64_t clusters = (total - before) / sector[13];
    const uint32_t clusterSize = uint32_t(sector[13]) * Utils::fromLittleEndian16(sector + 11);
    if (clusters <= MaxFAT12Clusters) {
        // Eight 512-byte sectors make 4096 and pass; sixteen make 8192 and are rejected, with no
        // second try as FAT16.
        if (clusterSize > 4096)
            return nullptr;
        return std::make_unique<ComponentFAT12BootSector>(sectorIndex, sector);
    }
    if (clusters <= MaxFAT16Clusters) {
        if (clusterSize > 65536)
            return nullptr;
        return std::make_unique<ComponentFAT16BootSector>(sectorIndex, sector);
    }
    return nullptr;
}

}  // namespace FileSystems
