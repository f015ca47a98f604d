/*
 * Turns a recognised boot-sector component into one plain geometry record and derives the
 * positions of the FATs, root directory and data area from it. Count fields are in the volume's
 * own sectors; the position methods convert them to 512-byte sectors, and the relative ones count
 * from the boot sector. The derived values need a readBootSectorGeometry call that returned true.
 */
#include "BootSectorGeometry.h"

#include "FileSystems/ComponentExFATBootSector.h"
#include "FileSystems/ComponentFAT1XBootSector.h"
#include "FileSystems/ComponentFAT32BootSector.h"
#include "SectorMath.h"

namespace FileSystems::Detail
{

using namespace SectorMath;

uint64_t BootSectorGeometry::relativeDataSector() const
{
    if (FFileSystem == fsExFAT)
        return toSectors(FClusterHeapOffset, FBytesPerSector);
    // With 512-byte sectors, a first FAT at 1, two FATs of 9 and 14 root sectors put the root at
    // 19 and the data at 33.
    return add(relativeRootDirectorySector(), toSectors(FRootDirSectorCount, FBytesPerSector));
}

uint64_t BootSectorGeometry::relativeRootDirectorySector() const
{
    // Summed in volume sectors and converted once: 32 + 2 x 100 is 232, which at 4096 bytes per
    // sector becomes 1856.
    return toSectors(add(mul(FSectorsPerFAT, FFATCount), FFirstFATSector), FBytesPerSector);
}

uint64_t BootSectorGeometry::relativeFirstFATSector() const
{
    return toSectors(FFirstFATSector, FBytesPerSector);
}

uint64_t BootSectorGeometry::fatSectors() const
{
    return toSectors(mul(FSectorsPerFAT, FFATCount), FBytesPerSector);
}

uint64_t BootSectorGeometry::endSector() const
{
    return add(FSector, toSectors(FSectorCount, FBytesPerSector));
}

uint64_t BootSectorGeometry::bytes(uint64_t volumeSectors) const
{
    // volumeSectors counts the volume's own sectors, not 512-byte ones.
    return mul(volumeSectors, FBytesPerSector);
}

bool readBootSectorGeometry(const Component& component, BootSectorGeometry& g)
{
    // On false, g holds its defaults apart from FSector, with nothing left over from an earlier
    // use.
    g = BootSectorGeometry();
    g.FSector = component.sectorIndex();
    const auto* b = dynamic_cast<const ComponentBootSector*>(&component);
    if (!b)
        return false;
    switch (component.componentType()) {
    case ctFAT12BootSector:
    case ctFAT16BootSector: {
        const auto* fat = dynamic_cast<const ComponentFAT1XBootSector*>(b);
        if (!fat)
            return false;
        g.FFileSystem = component.componentType() == ctFAT12BootSector ? fsFAT12 : fsFAT16;
        g.FRootDirSectorCount = fat->rootDirSectorCount();
        break;
    }
    case ctFAT32BootSector: {
        const auto* fat = dynamic_cast<const ComponentFAT32BootSector*>(b);
        if (!fat)
            return false;
        g.FFileSystem = fsFAT32;
        g.FRootDirClusterIndex = fat->rootDirClusterIndex();
        break;
    }
    case ctExFATBootSector: {
        const auto* exfat = dynamic_cast<const ComponentExFATBootSector*>(b);
        if (!exfat)
            return false;
        g.FFileSystem = fsExFAT;
        g.FClusterHeapOffset = exfat->clusterHeapOffset();
        g.FRootDirClusterIndex = exfat->rootDirClusterIndex();
        break;
    }
    default:
        // Boot-sector copies end here too, since ctFAT32BootSectorCopy and ctExFATBootSectorCopy
        // have no case.
        return false;
    }
    g.FBytesPerSector = b->bytesPerSector();
    g.FSectorCount = b->sectorCount();
    g.FFATCount = b->fatCount();
    g.FSectorsPerFAT = b->sectorsPerFAT();
    g.FFirstFATSector = b->firstFATSector();
    g.FClusterSize = b->clusterSize();
    g.FClusterCount = b->clusterCount();
    return true;
}

}  // namespace FileSystems::Detail
