/*
 * Recognises an exFAT boot sector by its signature bytes, its name field, the zero area behind it
 * and plausible size shifts. A match becomes a component, and an identical sector at the backup
 * distance is attached to it as a subcomponent. A missing or differing backup does not reject the
 * sector.
 */
#include "FileSystems/AnalyzerExFATBootSector.h"

#include "Analyzers/SectorAccess.h"
#include "FileSystems/ComponentExFATBootSector.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace FileSystems
{

std::unique_ptr<Component> AnalyzerExFATBootSector::analyze(const uint8_t* sector,
                                                            uint64_t sectorIndex,
                                                            Utils::DataView& view)
{
    if (sector[510] != 0x55 || sector[511] != 0xAA)
        return nullptr;
    if (std::memcmp(sector + 3, "EXFAT   ", 8) != 0)
        return nullptr;
    if (!std::all_of(sector + 11, sector + 64, [](uint8_t b) { return b == 0; }))
        return nullptr;
    const uint32_t sectorShift = sector[108];
    const uint32_t clusterShift = sector[109];
    // Shifts are powers of two: 9 and 16 sum to 25, a 32 MiB cluster, and still pass.
    if (sectorShift < 9 || sectorShift > 12 || sectorShift + clusterShift > 25)
        return nullptr;

    auto bootSector = std::make_unique<ComponentExFATBootSector>(ctExFATBootSector, sectorIndex, sector);
    uint64_t backupIndex;
    if (Detail::addChecked(sectorIndex, ComponentExFATBootSector::BackupSectorOffset, backupIndex)) {
        // Saved before the read below, which may replace the buffer that sector points into.
        std::array<uint8_t, SectorBytes> kept;
        std::memcpy(kept.data(), sector, SectorBytes);
        const uint8_t* copy = Detail::readSector(view, backupIndex);
        if (copy && std::memcmp(copy, kept.data(), SectorBytes) == 0)
            bootSector->addSubComponent(std::make_unique<ComponentExFATBootSector>(
                ctExFATBootSectorCopy, backupIndex, kept.data()));
    }
    return bootSector;
}

}  // namespace FileSystems
