#include "FileSystems/FSScannerFAT.h"

#include "FileSystems/Analyzer.h"
#include "DirectoryClaiming.h"
#include "FileSystems/CodePage437.h"
#include "FileSystems/FATDirectoryEntryClassifier.h"
#include "FileSystems/FATTable.h"
#include "FileSystems/VolumeImpl.h"
#include "FileSystems/VolumeObjectImpl.h"
#include "FreeClusterRuns.h"
#include "Log/Log.h"

#include <algorithm>

namespace FileSystems
{

namespace
{
constexpr uint32_t DirEntriesPerSector = SectorBytes / FATDirectoryEntryClassifier::EntryBytes;

constexpr uint8_t AttrLongName = 0x0F;
constexpr uint8_t AttrVolumeLabel = 0x08;
constexpr uint8_t AttrDirectory = 0x10;

bool isDotName(const std::string& name) { return name == "." || name == ".."; }

/// Whether one of the sixteen entries of a sector is an end entry (first byte 0).
bool hasEndEntry(const uint8_t* sector)
{
    for (uint32_t i = 0; i < DirEntriesPerSector; ++i)
        if (sector[i * FATDirectoryEntryClassifier::EntryBytes] == 0)
            return true;
    return false;
}

}  // namespace

FSScannerFAT::FSScannerFAT(const VolumeAnalyzerOptions& options, Utils::DataView* volumeView,
                           const FileSystemInfo& info)
    : FSScannerFATFamily(options, volumeView, info)
{
}

FSScannerFAT::~FSScannerFAT() = default;

int FSScannerFAT::prepare()
{
    resetScan();
    FTable.clear();
    FFreeRuns.reset();
    FFoundDirectories.clear();
    FNamedDirectorySectors.clear();
    FRootExtent = Utils::Extent();
    FRootDone = true;

    const FileSystemInfo& info = FFileSystemInfo;
    if (info.FileSystem != fsFAT12 && info.FileSystem != fsFAT16 && info.FileSystem != fsFAT32)
        return 1;
    if (!setGeometry())
        return 1;

    // The FAT32 root is read from its first cluster like the fixed root of FAT12/16, also
    // where the sweep's ranges leave it out: its sectors may hold only names the sweep does not
    // take on their own (OEM letters without a long name).
    const bool candidates = addOptionCandidates();
    if (info.FileSystem == fsFAT32 && (!candidates || option(vaoSweepRanges))) {
        const uint64_t root = clusterToSector(info.RootDirectoryCluster);
        if (root != NoSector)
            FPendingSectors.add(root, std::min(root + FSectorsPerCluster, FVolumeSectors));
    }

    if (info.hasFixedRootDirectory() && info.OffsetOfRootDirectory != 0 &&
        info.LengthOfRootDirectory != 0) {
        const uint64_t begin = info.OffsetOfRootDirectory / SectorBytes64;
        const uint64_t end = std::min(begin + info.LengthOfRootDirectory / SectorBytes64, FVolumeSectors);
        if (begin < end)
            FRootExtent = Utils::Extent(begin, end);
    }
    FRootDone = FRootExtent.isEmpty();
    KX_LOG_THIS(Log::llDebug) << "Prepared" << Log::kv("RootExtent", FRootExtent)
                              << Log::kv("Pending", FPendingSectors);
    return 0;
}

const uint8_t* FSScannerFAT::readSector(uint64_t sector)
{
    if (sector >= FVolumeSectors)
        return nullptr;
    return getData(sector * SectorBytes64, SectorBytes64);
}

void FSScannerFAT::nextPosition(uint64_t v)
{
    const FileSystemInfo& info = FFileSystemInfo;
    if (!FVolume) {
        FPosition = info.EndSector;
        return;
    }

    if (v < info.RelativeDataSector) {
        // FAT copies and the fixed root directory lie in front of the data area.
        if (moreFATCopies()) {
            const uint64_t start = fatCopyStart(FLoadedFATs);
            if (start != NoSector && v >= start) {
                FTable.offer(this, FFileSystemInfo, FLoadedFATs);
                ++FLoadedFATs;
                FPosition = start + fatCopySectors();
                return;
            }
        }
        if (!FRootDone && v >= FRootExtent.begin()) {
            processRootDirectory();
            FRootDone = true;
            FPosition = FRootExtent.end();
            return;
        }
        // Nothing to do before the next copy, the root or the data area: go there directly.
        uint64_t next = info.RelativeDataSector;
        if (moreFATCopies())
            next = std::min(next, fatCopyStart(FLoadedFATs));
        if (!FRootDone)
            next = std::min(next, FRootExtent.begin());
        // Candidates below the data area (sweep ranges) are served once the data area begins.
        FPosition = std::max(next, v + 1);
        return;
    }

    for (;;) {
        if (FPendingSectors.isEmpty()) {
            FPosition = info.EndSector;
            return;
        }
        const uint64_t c = FPendingSectors.beginPos();
        if (c > v) {
            FPosition = c;
            return;
        }
        if (FVisitedSectors.contains(Utils::Extent(c, c + 1)))
            removePending(c, c + 1);  // examined before as part of a directory
        else
            processDirectorySector(c);
    }
}

void FSScannerFAT::processRootDirectory()
{
    markVisited(FRootExtent.begin(), FRootExtent.end());
    std::vector<FATDirectoryEntry> entries;
    uint64_t slots = 0;
    for (uint64_t s = FRootExtent.begin(); s < FRootExtent.end() && slots < MaxDirectoryEntries;
         ++s, slots += DirEntriesPerSector) {
        const uint8_t* data = readSector(s);
        if (!data) {
            // Keep what was read: the entries before an unreadable sector are still good.
            KX_LOG_THIS(Log::llDebug) << "Root directory sector unreadable" << Log::kv("Sector", s);
            break;
        }
        noteUnreadableDirectory(s, s + 1);
        const EFATDirSectorKind kind =
            parseFATDirectorySector(FParseBuffer, data, EFATDirParseMode::KnownDirectory);
        if (kind != dskNotDirectory && kind != dskEmpty)
            entries.insert(entries.end(), FParseBuffer.FEntries.begin(), FParseBuffer.FEntries.end());
    }
    createDirectoryObject(FRootExtent.begin(), entries);
}

void FSScannerFAT::processDirectorySector(uint64_t s)
{
    const uint8_t* data = readSector(s);
    // The sector leaves the candidates whatever it turns out to be, so the scan advances.
    markVisited(s, std::max(s + 1, std::min(s + FSectorsPerCluster, FVolumeSectors)));
    if (!data)
        return;
    // A directory that an entry names, or the root, whose first sector cannot be read.
    const bool named = FNamedDirectorySectors.contains(Utils::Extent(s, s + 1)) ||
                       (FFileSystemInfo.FileSystem == fsFAT32 && sectorToCluster(s) == FFileSystemInfo.RootDirectoryCluster);
    if (named)
        noteUnreadableDirectory(s, std::min(s + FSectorsPerCluster, FVolumeSectors));

    EFATDirSectorKind kind = parseFATDirectorySector(FParseBuffer, data, EFATDirParseMode::KnownDirectory);
    const uint32_t cluster = sectorToCluster(s);
    // A FAT32 root has no "." entry and need not have a label; an empty one is still the
    // root the boot sector names.
    if (FFileSystemInfo.FileSystem == fsFAT32 && cluster == FFileSystemInfo.RootDirectoryCluster &&
        (kind == dskContinuation || kind == dskEmpty))
        kind = dskRootStart;
    if (kind == dskNotDirectory || kind == dskEmpty)
        return;

    if (FParseBuffer.FDotIndex >= 0) {
        const auto& dot = FParseBuffer.FEntries[size_t(FParseBuffer.FDotIndex)];
        if (FATDirectoryEntryClassifier::firstCluster(dot.data()) != cluster)
            return;
    } else if (kind != dskRootStart && !option(vaoLenientDirectoryStart)) {
        return;
    }
    if (objectLimitReached())
        return;

    std::vector<FATDirectoryEntry> entries;
    walkDirectory(s, cluster, entries);
    createDirectoryObject(s, entries);
}

void FSScannerFAT::walkDirectory(uint64_t start, uint32_t first, std::vector<FATDirectoryEntry>& entries)
{
    // A directory's chain counts only when it ends properly; otherwise the walk guesses that
    // the directory's clusters follow each other.
    bool chained = false;
    if (FATTable* fat = table()) {
        EChainStatus status;
        EChainLength length;
        chained = fat->followChain(first, FChain, 0, status, length) && status == csEndOfChain;
    }

    uint64_t slots = 0;
    std::vector<FATDirectoryEntry> clusterEntries;
    uint64_t cluster = first;
    for (size_t index = 0;; ++index) {
        if (chained) {
            if (index >= FChain.size())
                break;
            cluster = FChain[index];
        } else if (index > 0) {
            ++cluster;
        }
        const uint64_t head = clusterToSector(cluster);
        if (head == NoSector || head >= FVolumeSectors)
            break;
        // A cluster that another directory already owns says an unchained directory ends.
        if (!chained && index > 0 && FVisitedSectors.contains(Utils::Extent(head, head + 1)))
            break;

        // A cluster counts only when all its sectors read as directory sectors.
        clusterEntries.clear();
        bool passed = true;
        bool ended = false;
        for (uint64_t s = head; s < head + FSectorsPerCluster; ++s) {
            const uint8_t* data = readSector(s);
            if (!data) {
                passed = false;
                break;
            }
            // The chain says this cluster belongs to the directory, readable or not.
            if (chained)
                noteUnreadableDirectory(s, s + 1);
            const bool endEntry = hasEndEntry(data);
            const EFATDirSectorKind kind =
                parseFATDirectorySector(FParseBuffer, data, EFATDirParseMode::KnownDirectory);
            if (kind == dskNotDirectory ||
                (s != start && (kind == dskRootStart || kind == dskSubdirectoryStart))) {
                passed = false;
                break;
            }
            clusterEntries.insert(clusterEntries.end(), FParseBuffer.FEntries.begin(),
                                  FParseBuffer.FEntries.end());
            slots += DirEntriesPerSector;
            if ((!chained && endEntry) || slots >= MaxDirectoryEntries) {
                ended = true;
                break;
            }
        }
        if (!passed)
            break;
        markVisited(head, std::min(head + FSectorsPerCluster, FVolumeSectors));
        entries.insert(entries.end(), clusterEntries.begin(), clusterEntries.end());
        if (ended)
            break;
    }
}

void FSScannerFAT::createDirectoryObject(uint64_t sector, const std::vector<FATDirectoryEntry>& entries)
{
    if (objectLimitReached())
        return;
    auto directory = std::make_unique<VolumeObjectImpl>(FVolume, true);
    directory->setDataLocation(sector * SectorBytes64);
    directory->setContainerLocation(0);
    directory->setScore(0.0f);

    FLongName.clear();
    for (const FATDirectoryEntry& entry : entries) {
        const uint8_t attributes = entry[11];
        if (attributes == AttrLongName) {
            FLongName.feed(entry.data());
            continue;
        }
        if (!(attributes & AttrVolumeLabel)) {
            if (objectLimitReached())
                break;
            directory->addChild(createEntryObject(sector * SectorBytes64, entry.data(), FLongName.name()));
        }
        FLongName.clear();
    }
    FFoundDirectories.push_back(std::move(directory));
}

std::unique_ptr<VolumeObjectImpl> FSScannerFAT::createEntryObject(uint64_t containerOffset,
                                                                  const uint8_t* entry,
                                                                  const std::string& longName)
{
    const bool isDirectory = (entry[11] & AttrDirectory) != 0;
    auto object = std::make_unique<VolumeObjectImpl>(FVolume, isDirectory);
    object->setSize(FATDirectoryEntryClassifier::fileSize(entry));

    std::string shortName = shortNameToUTF8(entry);
    if (!longName.empty()) {
        object->setName(longName);
        object->setAlternativeName(std::move(shortName));
    } else {
        object->setName(std::move(shortName));
    }

    if (entry[0] == FATDirectoryEntryClassifier::DeletedMarker) {
        object->setDeleted(true);
        object->setScore(0.5f);
    } else {
        object->setScore(1.0f);
    }

    const uint32_t firstCluster = FATDirectoryEntryClassifier::firstCluster(entry);
    if (firstCluster != 0) {
        const uint64_t sector = clusterToSector(firstCluster);
        // An entry pointing outside the volume names no data: it gets neither location nor
        // extents, so no bytes from elsewhere can be taken for the file. One pointing into the
        // volume beyond the end of the device has its data there, out of reach.
        if (beyondDeviceEnd(sector) && (object->size() != 0 || (isDirectory && !isDotName(object->name()))))
            object->setBeyondDeviceEnd(true);
        if (sector != NoSector && sector < FVolumeSectors) {
            if (object->hasData())
                buildDataExtents(*object, firstCluster);
            object->setDataLocation(sector * SectorBytes64);
            const uint64_t end = std::min(sector + FSectorsPerCluster, FVolumeSectors);
            if (isDirectory && !isDotName(object->name()))
                FNamedDirectorySectors.add(sector, sector + 1);
            if (isDirectory && !FVisitedSectors.contains(Utils::Extent(sector, end)))
                FPendingSectors.add(sector, end);
        }
    }

    object->setContainerLocation(containerOffset);
    return object;
}

void FSScannerFAT::buildDataExtents(VolumeObjectImpl& object, uint32_t firstCluster)
{
    FATTable* fat = table();
    if (fat)
        fat->clearLostEntryRead();
    buildExtentsFromTable(fat, object, firstCluster);
    // Extents placed by table entries that no copy of the table could supply are a guess.
    if (fat && fat->readLostEntry())
        object.setUnreadable(true);
}

void FSScannerFAT::buildExtentsFromTable(FATTable* fat, VolumeObjectImpl& object, uint32_t firstCluster)
{
    // Deleting a file frees its chain, and later files may take any free cluster: the
    // deleted file's bytes are in the clusters that are still free, not in a run that may
    // cross a live file. A first cluster in use again was overwritten; such a file, and one
    // whose chain was left in place, is judged by its chain as a present one is.
    if (fat && object.isDeleted() && fat->isFree(firstCluster)) {
        buildFreeClusterExtents(*fat, object, firstCluster);
        return;
    }

    bool useChain = false;
    if (fat) {
        EChainStatus status;
        EChainLength length;
        if (fat->followChain(firstCluster, FChain, object.size(), status, length))
            useChain = length == clExact &&
                       (status == csEndOfChain || status == csLoop || status == csFreeLater);
    }

    Utils::ExtentSet& extents = object.dataExtents();
    const uint64_t clusterBytes = uint64_t(FSectorsPerCluster) * SectorBytes64;
    if (useChain) {
        for (uint32_t cluster : FChain) {
            const uint64_t sector = clusterToSector(cluster);
            // A chain that leaves the volume keeps the part before: later clusters would put
            // other bytes in the file's place. Where the device ends inside the volume, what
            // it holds of the file is kept, up to its last sector.
            if (beyondDeviceEnd(sector)) {
                object.setBeyondDeviceEnd(true);
                break;
            }
            if (sector == NoSector)
                break;
            if (sector + FSectorsPerCluster > FVolumeSectors) {
                if (deviceEndsInVolume()) {
                    extents.append(sector * SectorBytes64, FVolumeSectors * SectorBytes64);
                    object.setBeyondDeviceEnd(true);
                }
                break;
            }
            extents.append(sector * SectorBytes64, sector * SectorBytes64 + clusterBytes);
        }
        return;
    }
    // Contiguous: the file's bytes from its first cluster on, clipped at the volume's end.
    const uint64_t begin = clusterToSector(firstCluster) * SectorBytes64;
    const uint64_t volumeBytes = FVolumeSectors * SectorBytes64;
    const uint64_t end = begin + std::min(object.size(), volumeBytes - begin);
    if (end > begin)
        extents.append(begin, end);
    if (object.size() > volumeBytes - begin && deviceEndsInVolume())
        object.setBeyondDeviceEnd(true);
}

void FSScannerFAT::buildFreeClusterExtents(FATTable& fat, VolumeObjectImpl& object, uint32_t firstCluster)
{
    if (!FFreeRuns)
        FFreeRuns = std::make_unique<Detail::FreeClusterRuns>();
    if (!FFreeRuns->isBuilt())
        FFreeRuns->build(clusterLimitInView(),
                         [&fat](uint32_t cluster) { return fat.isFree(cluster); });
    if (gatherFreeClusters(*FFreeRuns, firstCluster, object.size(), object.dataExtents()))
        object.setBeyondDeviceEnd(true);
}

void FSScannerFAT::finish()
{
    if (!FVolume) {
        FFoundDirectories.clear();
        return;
    }

    uint64_t rootLocation = NoSector;
    if (!FRootExtent.isEmpty())
        rootLocation = FRootExtent.begin() * SectorBytes64;
    else if (FFileSystemInfo.FileSystem == fsFAT32) {
        const uint64_t sector = clusterToSector(FFileSystemInfo.RootDirectoryCluster);
        if (sector != NoSector)
            rootLocation = sector * SectorBytes64;
    }

    // Claim: the entries (not "." or "..") pointing at a directory's location take its
    // children; see claimDirectories for the choice among several and the cycle guard.
    std::vector<std::unique_ptr<VolumeObjectImpl>> found = std::move(FFoundDirectories);
    FFoundDirectories.clear();
    Detail::DirectoryClaims claims = Detail::claimDirectories(
        *FVolume, found, rootLocation, [](const VolumeObjectImpl& entry) { return !isDotName(entry.name()); },
        MaxLinkDepth);
    const auto& byLocation = claims.FByLocation;
    auto& unclaimed = claims.FUnclaimed;

    // Detached: a directory no entry claims is taken as deleted; its ".." entry may still
    // name its parent.
    for (auto& directory : unclaimed) {
        directory->setDeleted(true);
        VolumeObjectImpl* dotDot = nullptr;
        for (size_t i = 0; i < directory->childCount() && !dotDot; ++i)
            if (directory->child(i)->name() == "..")
                dotDot = directory->child(i);
        VolumeObjectImpl* parent = nullptr;
        if (dotDot && dotDot->dataLocation() != 0) {
            const auto it = byLocation.find(dotDot->dataLocation());
            if (it != byLocation.end())
                parent = it->second;
        }
        if (parent && !parent->hasAncestorOrSelf(directory.get(), MaxLinkDepth)) {
            directory->setContainerLocation(dotDot->dataLocation());
            parent->addChild(std::move(directory));
        } else {
            FVolume->addDetachedDirectory(std::move(directory));
        }
    }

    KX_LOG_THIS(Log::llDebug) << "Finished" << Log::kv("Directories", FVolume->directoryCount())
                              << Log::kv("Files", FVolume->fileCount())
                              << Log::kv("Detached", FVolume->detachedDirectoryCount());
    FVolume->debugPrint();
}

}  // namespace FileSystems
