/*
 * Collects a FAT directory from consecutive sectors. The first sector must parse as one, the
 * following ones are added while they continue it, and trailing zero sectors are counted
 * separately up to an aligned length. FInfo holds the result of the latest parse, so its contents
 * go to the component before the next sector is parsed.
 */
#include "FileSystems/AnalyzerFATDirectory.h"

#include "Analyzers/SectorAccess.h"
#include "FileSystems/ComponentFATDirectory.h"

#include <algorithm>

namespace FileSystems
{

namespace
{

bool isZeroSector(const uint8_t* data)
{
    return std::all_of(data, data + SectorBytes, [](uint8_t b) { return b == 0; });
}

}  // namespace

std::unique_ptr<Component> AnalyzerFATDirectory::analyze(const uint8_t* sector,
                                                         uint64_t sectorIndex,
                                                         Utils::DataView& view)
{
    constexpr EFATDirParseMode Mode = EFATDirParseMode::Sweep;
    const EFATDirSectorKind first = parseFATDirectorySector(FInfo, sector, Mode);
    // An empty first sector gives no evidence of a directory, whereas further on an empty sector
    // is a normal end.
    if (first == dskNotDirectory || first == dskEmpty)
        return nullptr;

    auto directory = std::make_unique<ComponentFATDirectory>(sectorIndex);
    const bool opens = first == dskRootStart || first == dskSubdirectoryStart;
    // Only an opening sector with a dot entry can name the directory's own cluster; otherwise it
    // is 0.
    const uint32_t self = opens && FInfo.FDotIndex >= 0
                              ? FATDirectoryEntryClassifier::firstCluster(FInfo.FEntries[FInfo.FDotIndex].data())
                              : 0;
    directory->setStart(opens, first == dskRootStart, self);
    directory->raiseHighCluster(FInfo.FHighCluster, FInfo.FHighClusterSize);
    directory->appendEntries(FInfo.FEntries);

    // Continuation sectors belong to this directory; the walk counts the sector that ends it.
    uint64_t c = sectorIndex + 1;
    bool endedOnEmpty = true;
    for (;;) {
        if (c - sectorIndex >= MaxDirectorySectors) {
            endedOnEmpty = false;
            break;
        }
        const uint8_t* data = Detail::readSector(view, c);
        if (!data)
            break;
        const EFATDirSectorKind kind = parseFATDirectorySector(FInfo, data, Mode);
        // Advances before the kind is judged, so the sector that ends the walk counts in valid; an
        // unreadable one does not.
        ++c;
        if (kind == dskNotDirectory) {
            endedOnEmpty = false;
            break;
        }
        if (kind == dskEmpty) {
            endedOnEmpty = true;
            break;
        }
        directory->raiseHighCluster(FInfo.FHighCluster, FInfo.FHighClusterSize);
        if (kind != dskContinuation) {  // the next directory begins here
            endedOnEmpty = false;
            break;
        }
        directory->appendEntries(FInfo.FEntries);
    }
    const auto valid = uint32_t(c - sectorIndex);

    uint32_t zeros = 0;
    if (endedOnEmpty) {
        // Rounds valid up to a multiple of ZeroCountAlignment: if that were 8, 5 valid sectors
        // would allow 3 zero sectors and 8 would allow none.
        const uint64_t limit =
            sectorIndex + (uint64_t(valid) + ZeroCountAlignment - 1) / ZeroCountAlignment * ZeroCountAlignment;
        for (; c < limit; ++c, ++zeros) {
            const uint8_t* data = Detail::readSector(view, c);
            if (!data || !isZeroSector(data))
                break;
        }
    }
    directory->setSectorCounts(valid, zeros);
    return directory;
}

}  // namespace FileSystems
