/*
 * Replaces unreadable sectors of one FAT copy with the same sectors of another copy. repair() gets
 * the bytes a read delivered and returns them untouched unless the request overlaps the copy and
 * has unreadable parts; otherwise it patches a buffer of its own. Sectors no copy can supply are
 * remembered in FLostSectors, which isLost() looks up, so isLost() knows only of sectors that were
 * already requested.
 */
#include "FileSystems/FATCopyRepair.h"

#include "ClusterChains.h"
#include "FileSystems/Analyzer.h"
#include "Log/Log.h"
#include "Utils/DataView.h"

#include <algorithm>
#include <cstring>

namespace FileSystems
{

FATCopyRepair::FATCopyRepair(const FileSystemInfo& info, uint32_t copyIndex, uint64_t firstSector,
                             uint64_t copySectors)
    : FInfo(info), FCopyIndex(copyIndex), FFirstSector(firstSector), FCopySectors(copySectors)
{
}

const uint8_t* FATCopyRepair::repair(Utils::DataView& view, uint64_t offset, uint32_t length, const uint8_t* data)
{
    const uint64_t copyBegin = FFirstSector * SectorBytes64;
    const uint64_t copyEnd = copyBegin + FCopySectors * SectorBytes64;
    const uint64_t end = offset + length;
    if (length == 0 || end <= copyBegin || offset >= copyEnd || !view.isUnreadable(offset, length))
        return data;

    // The returned pointer leads into this buffer, which the next patched read overwrites.
    FRepaired.assign(data, data + length);
    const uint64_t first = std::max(offset, copyBegin) / SectorBytes64;
    const uint64_t last = (std::min(end, copyEnd) - 1) / SectorBytes64;
    for (uint64_t sector = first; sector <= last; ++sector) {
        if (!view.isUnreadable(sector * SectorBytes64, SectorBytes64))
            continue;
        const uint64_t inCopy = sector - FFirstSector;
        // The part of this sector inside the request.
        const uint64_t from = std::max(offset, sector * SectorBytes64);
        // With 512-byte sectors a request for bytes 1000 to 1600 takes 24 bytes from sector 1:
        // from is 1000, to is 1024, and the source starts at byte 488.
        const uint64_t to = std::min(end, (sector + 1) * SectorBytes64);
        bool repaired = false;
        for (uint32_t copy = 0; copy < FInfo.NumberOfFATs && !repaired; ++copy) {
            uint64_t otherFirst = 0;
            if (copy == FCopyIndex || !Detail::fatCopyFirstSector(FInfo, copy, otherFirst))
                continue;
            const uint64_t other = (otherFirst + inCopy) * SectorBytes64;
            if (view.isUnreadable(other, SectorBytes64))
                continue;
            const uint8_t* bytes = view.getData(other, SectorBytes64);
            if (!bytes)
                continue;
            std::memcpy(FRepaired.data() + (from - offset), bytes + (from - sector * SectorBytes64), to - from);
            repaired = true;
        }
        // The bytes stay as the view delivered them, and insert() reports a sector as new only
        // once, so it is logged a single time.
        if (!repaired && FLostSectors.insert(inCopy).second) {
            KX_LOG_THIS(Log::llWarning) << "FAT sector unreadable in every copy" << Log::kv("Copy", FCopyIndex)
                                        << Log::kv("Sector", inCopy);
        }
    }
    return FRepaired.data();
}

bool FATCopyRepair::isLost(uint64_t offsetInCopy) const
{
    return !FLostSectors.empty() && FLostSectors.count(offsetInCopy / SectorBytes64) != 0;
}

}  // namespace FileSystems
