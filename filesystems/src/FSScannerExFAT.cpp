#include "FileSystems/FSScannerExFAT.h"

#include "FileSystems/Analyzer.h"
#include "DirectoryClaiming.h"
#include "FileSystems/ExFATBitmap.h"
#include "FileSystems/ExFATTable.h"
#include "FileSystems/VolumeImpl.h"
#include "FileSystems/VolumeObjectImpl.h"
#include "FreeClusterRuns.h"
#include "Log/Log.h"
#include "Utils/ByteOrder.h"
#include "Utils/UnicodeConversion.h"

#include <algorithm>

namespace FileSystems
{

namespace
{

constexpr uint8_t TypeFile = 0x85;
constexpr uint8_t TypeStream = 0xC0;
constexpr uint8_t TypeName = 0xC1;
constexpr uint8_t TypeBitmap = 0x81;

/// The entry's type with the in-use bit set, so present and deleted entries compare alike.
uint8_t typeOf(const ExFATDirectoryEntry& entry) { return entry[0] | 0x80; }

uint64_t clustersFor(uint64_t bytes, uint64_t clusterSize)
{
    return bytes / clusterSize + (bytes % clusterSize != 0);
}

}  // namespace

FSScannerExFAT::FSScannerExFAT(const VolumeAnalyzerOptions& options, Utils::DataView* volumeView,
                               const FileSystemInfo& info)
    : FSScannerFATFamily(options, volumeView, info)
{
}

FSScannerExFAT::~FSScannerExFAT() = default;

int FSScannerExFAT::prepare()
{
    resetScan();
    FBitmapDone = false;
    FBitmap.reset();
    FFreeRuns.reset();
    FTable.clear();
    FFoundDirectories.clear();
    FFoundIndex.clear();
    FNamedDirectories.clear();
    FEntrySet.clear();

    const FileSystemInfo& info = FFileSystemInfo;
    if (info.FileSystem != fsExFAT)
        return 1;
    if (!setGeometry() || info.BlockSize > MaxClusterBytes)
        return 1;
    FClassifier = ExFATEntryClassifier(info.BlockCount, info.BlockSize);

    addOptionCandidates();
    // The root is always read as a directory, whatever the candidates are: every path starts
    // there.
    const uint64_t root = clusterToSector(info.RootDirectoryCluster);
    if (root != NoSector && root < FVolumeSectors)
        nameDirectory(root, 0, false);
    KX_LOG_THIS(Log::llDebug) << "Prepared" << Log::kv("RootSector", root)
                              << Log::kv("Pending", FPendingSectors);
    return 0;
}

uint64_t FSScannerExFAT::maxDirectoryClusters() const
{
    return std::max<uint64_t>(MaxDirectoryBytes / std::max<uint32_t>(FFileSystemInfo.BlockSize, 1), 1);
}

void FSScannerExFAT::nextPosition(uint64_t v)
{
    const FileSystemInfo& info = FFileSystemInfo;
    if (!FVolume) {
        FPosition = info.EndSector;
        return;
    }

    if (v < info.RelativeDataSector) {
        // The FAT copies lie in front of the cluster heap.
        if (moreFATCopies()) {
            const uint64_t start = fatCopyStart(FLoadedFATs);
            if (start != NoSector && v >= start) {
                FTable.offer(this, FFileSystemInfo, FLoadedFATs);
                ++FLoadedFATs;
            }
        }
        uint64_t next = info.RelativeDataSector;
        if (moreFATCopies())
            next = std::min(next, fatCopyStart(FLoadedFATs));
        FPosition = std::max(next, v + 1);
        return;
    }

    if (!FBitmapDone) {
        FBitmapDone = true;
        findBitmap();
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
        const auto named = FNamedDirectories.find(c);
        if (named != FNamedDirectories.end() && !named->second.FRead)
            processNamedDirectory(c);
        else if (!FVisitedSectors.contains(Utils::Extent(c, c + 1)))
            processDirectoryCluster(c);
        // Whatever the sector turned out to be, it is done: the scan always advances.
        removePending(c, c + 1);
    }
}

void FSScannerExFAT::findBitmap()
{
    const uint64_t root = clusterToSector(FFileSystemInfo.RootDirectoryCluster);
    if (root == NoSector || !readUnit(root))
        return;
    std::vector<ExFATDirectoryEntry> entries;
    FClassifier.classifyCluster(FClusterBuffer.data(), FClusterBuffer.size(), entries);
    const uint64_t clusterBytes = uint64_t(FSectorsPerCluster) * SectorBytes64;
    for (const ExFATDirectoryEntry& entry : entries) {
        if (entry[0] != TypeBitmap || FClassifier.classify(entry.data()) != eecAllocationBitmap)
            continue;
        const uint64_t length = ExFATEntryClassifier::dataLength(entry.data());
        clusterList(ExFATEntryClassifier::firstCluster(entry.data()), length, false,
                    clustersFor(length, FFileSystemInfo.BlockSize), FChain);
        Utils::ExtentSet extents;
        for (uint32_t cluster : FChain) {
            const uint64_t sector = clusterToSector(cluster);
            extents.append(sector * SectorBytes64, sector * SectorBytes64 + clusterBytes);
        }
        extents.mergeTouching();
        if (extents.isEmpty())
            continue;
        KX_LOG_THIS(Log::llDebug) << "Allocation bitmap" << Log::kv("Extents", extents);
        FBitmap = std::make_unique<ExFATBitmap>(this, FFileSystemInfo, std::move(extents));
    }
}

bool FSScannerExFAT::readUnit(uint64_t unit)
{
    const uint64_t bytes = uint64_t(FSectorsPerCluster) * SectorBytes64;
    FClusterBuffer.resize(bytes);
    if (unit >= FVolumeSectors || FSectorsPerCluster > FVolumeSectors - unit)
        return false;
    // Read in the largest pieces the view holds in one segment.
    uint64_t offset = unit * SectorBytes64;
    uint64_t done = 0;
    while (done < bytes) {
        const uint64_t segment = segmentLength();
        uint64_t piece = SectorBytes64;
        if (segment >= SectorBytes64) {
            const uint64_t inSegment = segmentStart(offset) + segment - offset;
            if (inSegment >= SectorBytes64 && inSegment <= segment)
                piece = inSegment / SectorBytes64 * SectorBytes64;
        }
        piece = std::min(piece, bytes - done);
        const uint8_t* data = getData(offset, uint32_t(piece));
        if (!data)
            return false;
        std::copy(data, data + piece, FClusterBuffer.begin() + done);
        done += piece;
        offset += piece;
    }
    return true;
}

bool FSScannerExFAT::clusterList(uint32_t first, uint64_t byteLength, bool noFatChain,
                                 uint64_t maxClusters, std::vector<uint32_t>& clusters)
{
    clusters.clear();
    // Only clusters inside the volume are listed (see the end), so no list can hold more
    // than the volume has: a length or cluster count the volume cannot back (a hostile entry,
    // a truncated image) allocates nothing for the part beyond.
    const uint64_t dataSector = FFileSystemInfo.RelativeDataSector;
    // A last cluster the volume holds only in part still counts, as it does below.
    const uint64_t volumeClusters =
        FVolumeSectors > dataSector ? (FVolumeSectors - dataSector - 1) / FSectorsPerCluster + 1 : 0;
    maxClusters = std::min(maxClusters, volumeClusters);
    const uint64_t needed = clustersFor(byteLength, std::max<uint32_t>(FFileSystemInfo.BlockSize, 1));
    ExFATTable* fat = table();
    if (noFatChain || !fat) {
        const uint64_t count = std::min(needed, maxClusters);
        for (uint64_t i = 0; i < count && uint64_t(first) + i <= UINT32_MAX; ++i)
            clusters.push_back(uint32_t(first + i));
    } else {
        EChainStatus status;
        EChainLength length;
        // A known length bounds the walk; the root's unknown one walks to the chain's end.
        const uint64_t bound = byteLength ? std::min(needed, maxClusters) : maxClusters;
        fat->followChain(first, clusters, byteLength, status, length, bound);
    }
    // A cluster outside the volume ends the list: later ones would put other bytes in the
    // object's place.
    for (size_t i = 0; i < clusters.size(); ++i) {
        const uint64_t sector = clusterToSector(clusters[i]);
        if (sector == NoSector || sector >= FVolumeSectors) {
            clusters.resize(i);
            return beyondDeviceEnd(sector);
        }
    }
    return false;
}

bool FSScannerExFAT::isFreeInBitmap(uint32_t cluster) const
{
    return FBitmap && FBitmap->allocation(cluster) == caFree;
}

bool FSScannerExFAT::freedChain(uint32_t first, uint64_t byteLength, std::vector<uint32_t>& clusters,
                                bool& beyondDeviceEnd)
{
    clusters.clear();
    ExFATTable* fat = table();
    if (!fat)
        return false;
    EChainStatus status;
    EChainLength length;
    const uint64_t needed = clustersFor(byteLength, std::max<uint32_t>(FFileSystemInfo.BlockSize, 1));
    // A chain longer than the clusters the view holds cannot be whole here; the length bounds
    // the walk (and what it keeps) otherwise.
    if (needed > clusterLimitInView() - 2)
        return false;
    fat->followChain(first, clusters, byteLength, status, length, needed + 1);
    const bool whole = status == csEndOfChain && length == clExact &&
                       std::all_of(clusters.begin(), clusters.end(),
                                   [this](uint32_t cluster) { return isFreeInBitmap(cluster); });
    if (!whole) {
        clusters.clear();
        return false;
    }
    // A cluster outside the volume ends the list, as for every other object.
    for (size_t i = 0; i < clusters.size(); ++i)
        if (const uint64_t sector = clusterToSector(clusters[i]); sector == NoSector || sector >= FVolumeSectors) {
            clusters.resize(i);
            beyondDeviceEnd = this->beyondDeviceEnd(sector);
            break;
        }
    return true;
}

const Detail::FreeClusterRuns& FSScannerExFAT::freeRuns()
{
    if (!FFreeRuns) {
        FFreeRuns = std::make_unique<Detail::FreeClusterRuns>();
        FFreeRuns->build(clusterLimitInView(),
                         [this](uint32_t cluster) { return isFreeInBitmap(cluster); });
    }
    return *FFreeRuns;
}

void FSScannerExFAT::nameDirectory(uint64_t sector, uint64_t bytes, bool noFatChain)
{
    NamedDirectory named;
    named.FBytes = bytes;
    named.FNoFatChain = noFatChain;
    // The first entry that names a directory decides how it is read.
    if (!FNamedDirectories.emplace(sector, named).second)
        return;
    // A sector the scan has already passed is the lowest pending one now, so the running
    // loop reads it next.
    FPendingSectors.add(sector, std::min(sector + FSectorsPerCluster, FVolumeSectors));
}

void FSScannerExFAT::processNamedDirectory(uint64_t sector)
{
    NamedDirectory& named = FNamedDirectories[sector];
    named.FRead = true;
    std::vector<uint64_t> units;
    const uint32_t first = sectorToCluster(sector);
    if (first != NoCluster) {
        clusterList(first, named.FBytes, named.FNoFatChain, maxDirectoryClusters(), FChain);
        for (uint32_t cluster : FChain)
            units.push_back(clusterToSector(cluster));
    }
    if (units.empty())
        units.push_back(sector);
    readDirectory(sector, units, true);
}

void FSScannerExFAT::processDirectoryCluster(uint64_t sector)
{
    // Most candidates hold file data: look at the first cluster before walking a chain, so a
    // long chained file is not walked again from each of its clusters.
    std::vector<ExFATDirectoryEntry> probe;
    if (!readUnit(sector) ||
        FClassifier.classifyCluster(FClusterBuffer.data(), FClusterBuffer.size(), probe) == eckEmpty ||
        probe.empty()) {
        markVisited(sector, std::min(sector + FSectorsPerCluster, FVolumeSectors));
        return;
    }
    std::vector<uint64_t> units;
    const uint32_t first = sectorToCluster(sector);
    if (first != NoCluster && table()) {
        clusterList(first, 0, false, maxDirectoryClusters(), FChain);
        for (uint32_t cluster : FChain)
            units.push_back(clusterToSector(cluster));
    }
    if (units.empty())
        units.push_back(sector);
    readDirectory(sector, units, false);
}

void FSScannerExFAT::readDirectory(uint64_t sector, const std::vector<uint64_t>& units, bool named)
{
    if (objectLimitReached())
        return;
    FEntrySet.clear();
    Utils::ExtentSet read;
    std::vector<uint64_t> readUnits;
    for (uint64_t unit : units) {
        if (unit >= FVolumeSectors)
            break;
        const uint64_t end = std::min(unit + FSectorsPerCluster, FVolumeSectors);
        markVisited(unit, end);
        if (!readUnit(unit))
            continue;  // an unreadable cluster loses its entries only
        if (named)
            noteUnreadableDirectory(unit, end);
        read.add(unit, end);
        readUnits.push_back(unit);
        const EExFATClusterKind kind =
            FClassifier.classifyCluster(FClusterBuffer.data(), FClusterBuffer.size(), FEntrySet);
        // Not directory data: the directory ends after this cluster. An empty cluster is
        // past the directory's last entry.
        if (kind == eckNotDirectory || kind == eckEmpty)
            break;
    }

    // A named directory replaces what a candidate read found at its first sector.
    if (const auto it = FFoundIndex.find(sector); it != FFoundIndex.end()) {
        FFoundDirectories[it->second].FObject.reset();
        FFoundIndex.erase(it);
    }

    std::unique_ptr<VolumeObjectImpl> directory = createDirectoryObject(sector, FEntrySet);
    const bool isRoot = sector == clusterToSector(FFileSystemInfo.RootDirectoryCluster);
    // A cluster without a single entry set (most candidate clusters hold file data) makes no
    // directory: the tree would fill with empty detached directories.
    if (!directory || (directory->childCount() == 0 && !isRoot))
        return;

    // Pieces of this directory that were read earlier on their own (candidate clusters of a
    // directory whose entry came later) hold nothing this read does not.
    for (uint64_t unit : readUnits) {
        if (unit == sector)
            continue;
        const auto it = FFoundIndex.find(unit);
        if (it == FFoundIndex.end() || FFoundDirectories[it->second].FNamed)
            continue;
        const Utils::ExtentSet& pieceRead = FFoundDirectories[it->second].FRead;
        const bool covered = std::all_of(pieceRead.begin(), pieceRead.end(),
                                         [&read](const Utils::Extent& e) { return read.contains(e); });
        if (covered) {
            FFoundDirectories[it->second].FObject.reset();
            FFoundIndex.erase(it);
        }
    }

    FFoundIndex[sector] = FFoundDirectories.size();
    FFoundDirectories.push_back(FoundDirectory{std::move(directory), std::move(read), named});
}

std::unique_ptr<VolumeObjectImpl> FSScannerExFAT::createDirectoryObject(
    uint64_t sector, const std::vector<ExFATDirectoryEntry>& entries)
{
    if (objectLimitReached())
        return nullptr;
    auto directory = std::make_unique<VolumeObjectImpl>(FVolume, true);
    directory->setDataLocation(sector * SectorBytes64);
    directory->setContainerLocation(0);
    directory->setScore(0.0f);

    const size_t count = entries.size();
    std::u16string name;
    size_t i = 0;
    while (i < count) {
        if (typeOf(entries[i]) != TypeFile) {
            ++i;
            continue;
        }
        if (i + 1 >= count)
            break;
        const uint8_t* stream = entries[i + 1].data();
        if (typeOf(entries[i + 1]) != TypeStream) {
            ++i;
            continue;
        }
        if (i + 2 >= count)
            break;
        const uint32_t nameLength = ExFATEntryClassifier::nameLength(stream);
        const uint32_t perEntry = ExFATEntryClassifier::NameCharactersPerEntry;
        const size_t nameEntries = (nameLength + perEntry - 1) / perEntry;
        if (nameEntries + 1 != ExFATEntryClassifier::secondaryCount(entries[i].data())) {
            ++i;
            continue;
        }
        name.clear();
        size_t taken = 0;
        while (taken < nameEntries && i + 2 + taken < count &&
               typeOf(entries[i + 2 + taken]) == TypeName) {
            const uint8_t* part = entries[i + 2 + taken].data();
            const size_t take = std::min<size_t>(perEntry, nameLength - name.size());
            for (size_t k = 0; k < take; ++k)
                name.push_back(char16_t(Utils::fromLittleEndian16(part + 2 + 2 * k)));
            ++taken;
        }
        if (taken != nameEntries) {
            ++i;
            continue;
        }
        if (objectLimitReached())
            break;
        directory->addChild(createFileObject(sector * SectorBytes64, entries[i].data(), stream, name));
        i += 2 + nameEntries;
    }
    return directory;
}

std::unique_ptr<VolumeObjectImpl> FSScannerExFAT::createFileObject(uint64_t containerOffset,
                                                                   const uint8_t* fileEntry,
                                                                   const uint8_t* streamEntry,
                                                                   const std::u16string& name)
{
    const bool isDirectory =
        (ExFATEntryClassifier::attributes(fileEntry) & ExFATEntryClassifier::DirectoryAttribute) != 0;
    auto object = std::make_unique<VolumeObjectImpl>(FVolume, isDirectory);
    const uint64_t length = ExFATEntryClassifier::dataLength(streamEntry);
    const uint64_t validLength = ExFATEntryClassifier::validDataLength(streamEntry);
    const bool noFatChain = (ExFATEntryClassifier::streamFlags(streamEntry) &
                             ExFATEntryClassifier::NoFatChainFlag) != 0;
    object->setSize(length);
    object->setName(Utils::utf16ToUTF8(name));

    const bool inUse = ExFATEntryClassifier::inUse(fileEntry);
    const uint32_t first = ExFATEntryClassifier::firstCluster(streamEntry);
    const uint64_t sector = clusterToSector(first);
    // An entry pointing outside the volume names no data: it gets neither location nor
    // extents, so no bytes from elsewhere can be taken for the file. One pointing into the
    // volume beyond the end of the device has its data there, out of reach.
    bool cut = first != 0 && length != 0 && beyondDeviceEnd(sector);
    if (first != 0 && length != 0 && sector != NoSector && sector < FVolumeSectors) {
        object->setDataLocation(sector * SectorBytes64);
        // Whole clusters; a preallocated file (valid length below its length) only as far as
        // it was written: the rest of it reads as zeros, whatever the clusters hold.
        uint64_t left = !isDirectory && validLength < length ? validLength : UINT64_MAX;
        const uint64_t volumeBytes = FVolumeSectors * SectorBytes64;
        Utils::ExtentSet& extents = object->dataExtents();
        const uint64_t maxClusters = isDirectory ? maxDirectoryClusters() : UINT64_MAX;
        if (!inUse && !noFatChain && !isDirectory && isFreeInBitmap(first)) {
            if (!freedChain(first, length, FChain, cut)) {
                const uint64_t clusterBytes = FFileSystemInfo.BlockSize;
                const uint64_t wanted = left != UINT64_MAX ? left
                                        : length >= volumeBytes ? volumeBytes
                                                                : clustersFor(length, clusterBytes) * clusterBytes;
                cut = gatherFreeClusters(freeRuns(), first, wanted, extents);
                FChain.clear();
            }
        } else {
            cut = clusterList(first, length, noFatChain, maxClusters, FChain);
        }
        for (uint32_t cluster : FChain) {
            if (left == 0)
                break;
            const uint64_t begin = clusterToSector(cluster) * SectorBytes64;
            const uint64_t wanted = std::min(uint64_t(FFileSystemInfo.BlockSize), left);
            const uint64_t bytes = std::min(wanted, volumeBytes - begin);
            // The last cluster the device holds only in part.
            cut = cut || (bytes < wanted && deviceEndsInVolume());
            extents.append(begin, begin + bytes);
            if (left != UINT64_MAX)
                left -= bytes;
        }
        if (isDirectory)
            nameDirectory(sector, length, noFatChain);
    }
    object->setBeyondDeviceEnd(cut);

    if (inUse) {
        object->setScore(1.0f);
    } else {
        object->setDeleted(true);
        object->setScore(0.5f);
    }
    object->setContainerLocation(containerOffset);
    return object;
}

void FSScannerExFAT::finish()
{
    if (!FVolume) {
        FFoundDirectories.clear();
        FFoundIndex.clear();
        return;
    }
    std::vector<std::unique_ptr<VolumeObjectImpl>> found;
    for (FoundDirectory& directory : FFoundDirectories)
        if (directory.FObject)
            found.push_back(std::move(directory.FObject));
    FFoundDirectories.clear();
    FFoundIndex.clear();

    const uint64_t root = clusterToSector(FFileSystemInfo.RootDirectoryCluster);
    const uint64_t rootLocation = root == NoSector ? NoSector : root * SectorBytes64;
    // exFAT has no "." and ".." entries: every directory entry may claim.
    Detail::DirectoryClaims claims = Detail::claimDirectories(
        *FVolume, found, rootLocation, [](const VolumeObjectImpl&) { return true; }, MaxLinkDepth);
    for (auto& directory : claims.FUnclaimed) {
        directory->setDeleted(true);
        FVolume->addDetachedDirectory(std::move(directory));
    }

    KX_LOG_THIS(Log::llDebug) << "Finished" << Log::kv("Directories", FVolume->directoryCount())
                              << Log::kv("Files", FVolume->fileCount())
                              << Log::kv("Detached", FVolume->detachedDirectoryCount())
                              << Log::kv("Bitmap", FBitmap != nullptr);
    FVolume->debugPrint();
}

}  // namespace FileSystems
