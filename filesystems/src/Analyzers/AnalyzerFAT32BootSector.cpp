/*
 * Recognises a FAT32 boot sector from its signature, label and field ranges, then looks for the
 * backup it names. The backup is attached as a subcomponent only when it matches byte for byte;
 * without one the boot sector is still returned. backupOwnerSector relies on this, taking a boot
 * sector with a subcomponent as the volume's own.
 */
#include "FileSystems/AnalyzerFAT32BootSector.h"

#include "Analyzers/SectorAccess.h"
#include "FileSystems/AnalyzerFAT1XBootSector.h"
#include "FileSystems/ComponentFAT1XBootSector.h"
#include "FileSystems/ComponentFAT32BootSector.h"
#include "Utils/ByteOrder.h"

#include <array>
#include <cstring>

namespace FileSystems
{

std::unique_ptr<Component> AnalyzerFAT32BootSector::analyze(const uint8_t* sector,
                                                            uint64_t sectorIndex,
                                                            Utils::DataView& view)
{
    if (sector[510] != 0x55 || sector[511] != 0xAA)
        return nullptr;
    if (std::memcmp(sector + 82, "FAT32", 5) != 0)
        return nullptr;
    if (!hasPlausibleFATSectorAndClusterSize(sector))
        return nullptr;
    // 128 sectors of 512 bytes give 65536, the largest accepted; 128 of 1024 give 131072 and fail.
    const uint32_t clusterSize = uint32_t(sector[13]) * Utils::fromLittleEndian16(sector + 11);
    if (clusterSize > 65536)
        return nullptr;
    const uint32_t reserved = Utils::fromLittleEndian16(sector + 14);
    if (reserved < 1 || reserved > 32768)
        return nullptr;
    const uint64_t total = ComponentFAT1XBootSector::totalSectors(sector);
    const uint64_t before = ComponentFAT32BootSector::sectorsBeforeData(sector);
    // The first test keeps the subtraction from wrapping; the division is defined because
    // hasPlausibleFATSectorAndClusterSize refused a zero sector[13].
    if (total < before || (total - before) / sector[13] > UINT32_MAX)
        return nullptr;

    auto bootSector = std::make_unique<ComponentFAT32BootSector>(ctFAT32BootSector, sectorIndex, sector);
    const uint32_t backup = bootSector->bootSectorCopySectorIndex();
    uint64_t backupIndex;
    // A backup of 0 would point back at this very sector, which would match itself.
    if (backup != 0 && Detail::addChecked(sectorIndex, backup, backupIndex)) {
        // The caller's sector may live in the view's buffer, which the next read can replace.
        std::array<uint8_t, SectorBytes> kept;
        std::memcpy(kept.data(), sector, SectorBytes);
        const uint8_t* copy = Detail::readSector(view, backupIndex);
        if (copy && std::memcmp(copy, kept.data(), SectorBytes) == 0)
            bootSector->addSubComponent(std::make_unique<ComponentFAT32BootSector>(
                ctFAT32BootSectorCopy, backupIndex, kept.data()));
    }
    return bootSector;
}

}  // namespace FileSystems
