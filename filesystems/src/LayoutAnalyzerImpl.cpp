/*
 * Finds the volumes of a device, either by probing likely sectors or by sweeping all of them.
 * Probing follows FSectorsToVisit, which grows as partition tables, volume ends and lost starts
 * name further places; if expected volumes are missing it can turn into a sweep. The sweep shows
 * each unclaimed, readable sector to a row of recognisers and collects their components for
 * analyzeComponents. In both modes boot sectors pass through takeBootSector, and recordVolume adds
 * the volumes to FFileSystemInfo. Recognisers read through getData, which ends the sweep's current
 * window.
 */
#include "FileSystems/LayoutAnalyzerImpl.h"

#include "BackupBootSector.h"
#include "BootSectorGeometry.h"
#include "FileSystems/AnalyzerExFATBootSector.h"
#include "FileSystems/AnalyzerExFATTable.h"
#include "FileSystems/AnalyzerFAT12Table.h"
#include "FileSystems/AnalyzerFAT16Table.h"
#include "FileSystems/AnalyzerFAT1XBootSector.h"
#include "FileSystems/AnalyzerFAT32BootSector.h"
#include "FileSystems/AnalyzerFAT32Table.h"
#include "FileSystems/AnalyzerFATDirectory.h"
#include "FileSystems/AnalyzerMBRPartitionScheme.h"
#include "FileSystems/ComponentExFATBootSector.h"
#include "FileSystems/ComponentExtendedBootRecord.h"
#include "FileSystems/ComponentFAT32BootSector.h"
#include "FileSystems/ComponentMasterBootRecord.h"
#include "FileSystems/MBRPartitionTableEntry.h"
#include "Log/Log.h"
#include "SectorMath.h"

#include <cstring>

namespace FileSystems
{

using namespace SectorMath;

namespace
{

/// The sweep's window onto a segment is at most this long, whatever segment length a view
/// reports.
constexpr uint64_t MaxWindowSectors = 16384;

/// Option values after reset.
constexpr std::array<uint64_t, LayoutAnalyzerOptionCount> ResetOptions = {
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 512, 512, 0};

/// Where a FAT32 (6, the usual value) and an exFAT (12) volume keep the backup of their boot
/// sector, in 512-byte sectors after it.
constexpr uint64_t BackupBootSectorDistances[] = {6, 12};

/// The clusters the volume's declared length holds. An exFAT boot sector states its cluster
/// count apart from its length; a count beyond the length would place clusters of an intact
/// device beyond its end.
uint64_t clustersInVolume(const Detail::BootSectorGeometry& g)
{
    const uint64_t dataBegin = add(g.FSector, g.relativeDataSector());
    // Keeps the subtraction below from wrapping and the division from meeting zero.
    if (g.FClusterSize == 0 || g.endSector() <= dataBegin)
        return 0;
    // Rounded down: 1000 sectors of data area with clusters of 4096 bytes hold 512000 / 4096 = 125
    // clusters.
    return mul(g.endSector() - dataBegin, 512) / g.FClusterSize;
}

// The copy types set by asBackupCopy do not count as boot sectors here.
bool isBootSector(EComponentType type)
{
    return type == ctFAT12BootSector || type == ctFAT16BootSector || type == ctFAT32BootSector ||
           type == ctExFATBootSector;
}

}  // namespace

LayoutAnalyzerImpl::LayoutAnalyzerImpl(Utils::DataView* view) : Utils::DataViewDelegate(view)
{
    reset();
}

LayoutAnalyzerImpl::~LayoutAnalyzerImpl() = default;

// The value is stored as it is; start checks the mode, and the other options are read where they
// are used.
ErrorCodes::EResult LayoutAnalyzerImpl::setOption(uint32_t index, uint64_t value)
{
    if (index >= LayoutAnalyzerOptionCount)
        return ErrorCodes::resOutOfBounds;
    FOptions[index] = value;
    return ErrorCodes::resOK;
}

// An unknown index gives 0, which cannot be told from an option set to 0.
uint64_t LayoutAnalyzerImpl::getOption(uint32_t index) const
{
    return index < LayoutAnalyzerOptionCount ? FOptions[index] : 0;
}

// Options return to their defaults as well, so they have to be set after a reset and before start.
void LayoutAnalyzerImpl::reset()
{
    FState = lasIdle;
    FFileSystemInfo.clear();
    FFindings = LayoutFindings();
    FFATPartitionStarts.clear();
    FLostStarts.clear();
    FSectorsToVisit.clear();
    FMBRSectors.clear();
    FClaimedSectors.clear();
    FBootSectorExtents.clear();
    FCurrentBlock = 0;
    FEndBlock = 0;
    FAnalyzers.clear();
    FAnalyzerResume.clear();
    FComponents.clear();
    FBackupBootSectors.clear();
    FOptions = ResetOptions;
    FMode = 0;
    FWindowData = nullptr;
    // An empty window matches no sector, so FReadGeneration need not be put back.
    FWindowFirst = FWindowEnd = 0;
    FStepLimit = 0;
    FNextClaimValid = false;
}

ErrorCodes::EResult LayoutAnalyzerImpl::start()
{
    // A finished run also answers resBusy; reset has to come before another start.
    if (FState != lasIdle)
        return ErrorCodes::resBusy;
    const uint32_t mode = uint32_t(FOptions[loMode]);
    // A refused mode leaves the state idle, so the option can be set again and start repeated.
    if (mode != lamProbe && mode != lamProbeDeep && mode != lamSweep)
        return ErrorCodes::resInvalidConfiguration;

    // The running mode is kept apart from the option, because a search after probing changes it
    // without touching what the caller set.
    FMode = mode;
    FCurrentBlock = 0;
    // A trailing part of a sector is left out: 1000000 bytes give 1953 sectors.
    FEndBlock = size() / 512;
    if (mode == lamSweep) {
        startSweep();
    } else {
        const Utils::Extent first(0, FOptions[loProbeStartSectors]);
        FSectorsToVisit.add(first);
        if (FOptions[loPartitionTables])
            FMBRSectors.add(first);
        // The option is found by distance from the first kind, so the boot sector options and the
        // file system kinds must keep the same order.
        for (uint32_t kind = fsFAT12; kind <= fsExFAT; ++kind)
            if (FOptions[loFAT12BootSectors + kind - fsFAT12])
                FBootSectorExtents[kind].add(first);
    }
    FState = lasRunning;
    return ErrorCodes::resOK;
}

// Called by start and, after probing, by searchInsteadOfEnding, so it sets the position and the
// window afresh. The order of the recognisers matters: one whose component claims its sectors
// hides them from those after it.
void LayoutAnalyzerImpl::startSweep()
{
    FMode = lamSweep;
    FCurrentBlock = 0;
    FSectorsToVisit.clear();
    FSectorsToVisit.add(0, FEndBlock);
    FAnalyzers.clear();
    if (FOptions[loPartitionTables])
        FAnalyzers.push_back(std::make_unique<AnalyzerMBRPartitionScheme>());
    // One recogniser serves FAT12 and FAT16 boot sectors.
    if (FOptions[loFAT12BootSectors] || FOptions[loFAT16BootSectors])
        FAnalyzers.push_back(std::make_unique<AnalyzerFAT1XBootSector>());
    if (FOptions[loFAT32BootSectors])
        FAnalyzers.push_back(std::make_unique<AnalyzerFAT32BootSector>());
    if (FOptions[loExFATBootSectors])
        FAnalyzers.push_back(std::make_unique<AnalyzerExFATBootSector>());
    if (FOptions[loFAT12Tables])
        FAnalyzers.push_back(std::make_unique<AnalyzerFAT12Table>());
    if (FOptions[loFAT16Tables])
        FAnalyzers.push_back(std::make_unique<AnalyzerFAT16Table>());
    if (FOptions[loFAT32Tables])
        FAnalyzers.push_back(std::make_unique<AnalyzerFAT32Table>());
    if (FOptions[loExFATTables])
        FAnalyzers.push_back(std::make_unique<AnalyzerExFATTable>());
    if (FOptions[loFATDirectories])
        FAnalyzers.push_back(std::make_unique<AnalyzerFATDirectory>());
    // Runs parallel to FAnalyzers; 0 means that the recogniser is not waiting for a sector.
    FAnalyzerResume.assign(FAnalyzers.size(), 0);
    FWindowData = nullptr;
    FWindowFirst = FWindowEnd = 0;
    FNextClaimValid = false;
}

// Answers resOK for the step that ends the run too, so the caller has to watch state().
ErrorCodes::EResult LayoutAnalyzerImpl::step()
{
    if (FState != lasRunning)
        return ErrorCodes::resInactive;

    if (FMode == lamSweep) {
        // At a segment boundary one step covers the segment (one block-cache chunk), else one
        // sector, so that the caller can report progress and react between steps.
        uint64_t count = 1;
        // A segment of 65536 bytes gives a step of 128 sectors when the position is on its
        // boundary.
        const uint32_t segment = segmentLength();
        if (segment >= 512 && FCurrentBlock <= UINT64_MAX / 512 &&
            segmentStart(FCurrentBlock * 512) == FCurrentBlock * 512)
            count = segment / 512;
        FStepLimit = min(add(FCurrentBlock, count), FEndBlock);
        // analyzeSector moves the position itself when it answers true, perhaps past FStepLimit,
        // so it is advanced here only on false.
        while (FCurrentBlock < FStepLimit)
            if (!analyzeSector(FCurrentBlock))
                ++FCurrentBlock;
        // The window is given up between steps, because its pointer is only good until the view is
        // read again.
        FWindowData = nullptr;
        FWindowEnd = 0;
        // Reached once per sweep, since the state becomes lasDone below.
        if (FCurrentBlock >= FEndBlock)
            analyzeComponents();
    } else {
        const uint64_t sector = FCurrentBlock;
        if (FSectorsToVisit.contains(Utils::Extent(sector, sector + 1))) {
            bool bootSector = false;
            if (!FBootSectorExtents.empty()) {
                // One bit for each kind that is wanted at this sector, so that a single read
                // serves all the recognisers.
                uint32_t kinds = 0;
                for (const auto& [kind, extents] : FBootSectorExtents)
                    if (extents.contains(Utils::Extent(sector, sector + 1)))
                        kinds |= 1u << kind;
                bootSector = checkBlockForBootSector(kinds, sector);
            }
            bool table = false;
            // FAT boot sectors and partition tables end in the same signature, so the table is
            // tried only after the boot sectors have been ruled out.
            if (!bootSector && FMBRSectors.contains(Utils::Extent(sector, sector + 1)))
                table = checkBlockForMBR(sector);
            // Only sector 0 and the starts of FAT partitions are expected to hold something. Other
            // probed places, such as those after a volume's end, are guesses whose failure means
            // nothing.
            if (!bootSector && !table && (sector == 0 || FFATPartitionStarts.count(sector)))
                noteStartLost(sector);
            FCurrentBlock = sector + 1;
        } else {
            // Jump to the next extent to visit.
            const std::size_t next = FSectorsToVisit.indexOf(sector + 1);
            // max makes the position move on by at least one sector, whichever extent the lookup
            // gives.
            FCurrentBlock = next < FSectorsToVisit.count()
                                ? max(FSectorsToVisit[next].begin(), sector + 1)
                                : FEndBlock;
        }
    }

    // A jump over a claimed component may pass the device's end, so the position is pulled back to
    // it.
    if (FCurrentBlock >= FEndBlock) {
        FCurrentBlock = FEndBlock;
        // When a search begins, the position is back at 0 and the state stays lasRunning; the
        // caller simply goes on stepping.
        if (FMode != lamSweep && searchInsteadOfEnding())
            return ErrorCodes::resOK;
        FState = lasDone;
        logResult();
    }
    return ErrorCodes::resOK;
}

// Decides at the end of probing whether to sweep the whole device. That takes the option, at least
// one lost start, and either no volume at all or a lost partition. The mode becomes lamSweep, so
// this happens at most once per run.
bool LayoutAnalyzerImpl::searchInsteadOfEnding()
{
    // Sector 0 is not a partition: lost starts at 0, 2048 and 409600 count as 2. The number goes
    // to the findings even when no search follows.
    const std::size_t partitionsLost = FLostStarts.size() - FLostStarts.count(0);
    FFindings.FVolumeStartsLost = uint32_t(partitionsLost);
    // Sector 0 lost while volumes were found elsewhere: they are what the device holds.
    if (!FOptions[loSearchWhenStartLost] || FLostStarts.empty() ||
        (!FFileSystemInfo.empty() && partitionsLost == 0))
        return false;
    KX_LOG_THIS(Log::llInfo) << "No volume where one was expected; the whole device is searched"
                             << Log::kv("LostStarts", FLostStarts.size())
                             << Log::kv("Records", FFileSystemInfo.size());
    // The sweep finds every boot sector again, backups included: what probing recorded goes.
    FFileSystemInfo.clear();
    FBackupBootSectors.clear();
    // Only the findings that the sweep makes anew are cleared; what is known about the lost starts
    // and the device's first sector stays.
    FFindings.FFromBackupUnreadable = 0;
    FFindings.FFromBackupUnusable = 0;
    FFindings.FSectorsBeyondEnd = 0;
    FFindings.FSearchedDevice = true;
    FMBRSectors.clear();
    FBootSectorExtents.clear();
    FFATPartitionStarts.clear();
    FLostStarts.clear();
    startSweep();
    return true;
}

bool LayoutAnalyzerImpl::sectorUnreadable(uint64_t sector)
{
    // Beyond this the byte offset would wrap round to a low address, so such a sector counts as
    // unreadable.
    if (sector > UINT64_MAX / 512)
        return true;
    // Asks both ways, since the view may hand out data for a sector that it still reports as
    // unreadable.
    return !getData(sector * 512, SectorBytes) || FView->isUnreadable(sector * 512, SectorBytes);
}

// Called when sector 0 or the start of a FAT partition held neither a boot sector nor a table. It
// seeds the places of a backup, then decides whether the start counts as lost.
void LayoutAnalyzerImpl::noteStartLost(uint64_t sector)
{
    // Where the boot sector may only be damaged, its backup is looked for all the same: it is
    // taken only with the tables where its volume has them (takeBootSector).
    for (uint64_t distance : BackupBootSectorDistances) {
        // A partition at 2048 has 2054 and 2060 probed, both still ahead of the current position.
        const uint64_t backup = add(sector, distance);
        if (backup < FEndBlock)
            seedBootSectors(Utils::Extent(backup, backup + 1));
    }
    // A sector with the boot-record signature holds something: another file system, a table
    // this analyzer does not read, or a damaged boot sector. Only an unreadable or a blank one
    // is a volume missed for sure. (The signature is taken before asking whether the sector
    // was read: that question may read, and end the data's validity.)
    const uint8_t* data = getData(sector * 512, SectorBytes);
    const bool hasSignature = data && data[510] == 0x55 && data[511] == 0xAA;
    const bool unreadable = !data || FView->isUnreadable(sector * 512, SectorBytes);
    if (hasSignature && !unreadable)
        return;
    // Of these two findings exactly one is set, and only for the device's first sector.
    if (sector == 0) {
        FFindings.FDeviceStartUnreadable = unreadable;
        FFindings.FDeviceStartBlank = !unreadable;
    }
    KX_LOG_THIS(Log::llInfo) << (unreadable ? "Unreadable" : "Blank") << " sector where a volume or table was expected"
                             << Log::kv("Sector", sector);
    // Not final: recordVolume removes the entry if a backup still yields the volume, so what is
    // left at the end of probing is really missing.
    FLostStarts[sector] = unreadable;
}

uint64_t LayoutAnalyzerImpl::currentBlock() const { return min(FCurrentBlock, FEndBlock); }

void LayoutAnalyzerImpl::logResult()
{
    KX_LOG_THIS(Log::llDebug) << "LayoutAnalyzer result:";
    for (const FileSystemInfo& info : FFileSystemInfo)
        KX_LOG_THIS(Log::llDebug) << info.toString();
}

void LayoutAnalyzerImpl::logUnhandled(const Component& component)
{
    KX_LOG_THIS(Log::llError) << "Unhandled component type " << Log::kv("Comp", component);
}

// Probing only moves forward, so sectors behind the current position are added without being
// visited. Kinds whose option is off are left out.
void LayoutAnalyzerImpl::seedBootSectors(const Utils::Extent& sectors)
{
    if (sectors.isEmpty())
        return;
    FSectorsToVisit.add(sectors);
    for (uint32_t kind = fsFAT12; kind <= fsExFAT; ++kind)
        if (FOptions[loFAT12BootSectors + kind - fsFAT12])
            FBootSectorExtents[kind].add(sectors);
}

// Answers true for any partition table, even one that seeds nothing, so that the sector is not
// taken for a lost start.
bool LayoutAnalyzerImpl::checkBlockForMBR(uint64_t sector)
{
    std::array<uint8_t, SectorBytes> bytes;
    const uint8_t* data = sector <= UINT64_MAX / 512 ? getData(sector * 512, SectorBytes) : nullptr;
    if (!data)
        return false;
    // Copied because the recogniser may read further sectors through this analyzer, which can end
    // the validity of data.
    std::memcpy(bytes.data(), data, SectorBytes);

    AnalyzerMBRPartitionScheme recogniser;
    std::unique_ptr<Component> record = recogniser.analyze(bytes.data(), sector, *this);
    if (!record)
        return false;
    if (record->componentType() != ctMasterBootRecord) {
        logUnhandled(*record);
        return false;
    }

    // Partition starts are relative to the table's own sector, so a disk image stored inside
    // another device is probed where its partitions really are.
    const uint64_t base = record->sectorIndex();
    auto seed = [&](uint64_t relative, uint32_t type) {
        // In a table at sector 0 a relative start of 2048 is sector 2048; in one at sector 100 it
        // is 2148. A sum that does not fit is skipped.
        const uint64_t first = add(base, relative);
        if (first == Saturated)
            return;
        seedBootSectors(Utils::Extent(first, first + 1));
        // Other types are probed as well, but only a FAT type makes a missing boot sector count as
        // a lost start.
        if (isFATPartitionType(type))
            FFATPartitionStarts.insert(first);
    };
    // The parts have to be taken before the record is moved into the list, as the pointer is null
    // afterwards.
    std::vector<std::unique_ptr<Component>> work = record->takeSubComponents();
    work.insert(work.begin(), std::move(record));
    for (const std::unique_ptr<Component>& component : work) {
        if (component->componentType() == ctMasterBootRecord) {
            const auto& mbr = static_cast<const ComponentMasterBootRecord&>(*component);
            for (const auto& partition : mbr.partitions())
                if (!isExtendedPartitionType(partition.Type))
                    seed(partition.Extent.begin(), partition.Type);
        } else if (component->componentType() == ctExtendedBootRecord) {
            const auto& ebr = static_cast<const ComponentExtendedBootRecord&>(*component);
            if (!isExtendedPartitionType(ebr.type()) && !ebr.partitionExtent().isEmpty())
                seed(ebr.partitionExtent().begin(), ebr.type());
        } else {
            logUnhandled(*component);
        }
    }
    return true;
}

// Tries the wanted kinds in turn and stops at the first match. It answers true for a backup copy
// too, so the caller does not look for a table there or note a lost start.
bool LayoutAnalyzerImpl::checkBlockForBootSector(uint32_t kinds, uint64_t sector)
{
    std::array<uint8_t, SectorBytes> bytes;
    const uint8_t* data = sector <= UINT64_MAX / 512 ? getData(sector * 512, SectorBytes) : nullptr;
    if (!data)
        return false;
    std::memcpy(bytes.data(), data, SectorBytes);

    std::unique_ptr<Component> found;
    if (kinds & (KindFAT12 | KindFAT16)) {
        AnalyzerFAT1XBootSector recogniser;
        found = recogniser.analyze(bytes.data(), sector, *this);
        // The FAT12 and FAT16 recogniser may find the kind that is not wanted here; dropping it
        // leaves the later kinds their turn.
        if (found && ((found->componentType() == ctFAT12BootSector && !(kinds & KindFAT12)) ||
                      (found->componentType() == ctFAT16BootSector && !(kinds & KindFAT16))))
            found.reset();
    }
    if (!found && (kinds & KindFAT32)) {
        AnalyzerFAT32BootSector recogniser;
        found = recogniser.analyze(bytes.data(), sector, *this);
        if (found && found->componentType() != ctFAT32BootSector) {
            logUnhandled(*found);
            found.reset();
        }
    }
    if (!found && (kinds & KindExFAT)) {
        AnalyzerExFATBootSector recogniser;
        found = recogniser.analyze(bytes.data(), sector, *this);
        if (found && found->componentType() != ctExFATBootSector) {
            logUnhandled(*found);
            found.reset();
        }
    }
    if (!found)
        return false;

    if (isBootSector(found->componentType())) {
        uint64_t end = 0;
        (void)takeBootSector(*found, end);
        const uint64_t after = FOptions[loProbeAfterSectors];
        // Another volume may follow directly: an end at 100000 and a value of 512 probe sectors
        // 100000 to 100511. An end of 0 means that nothing new was recorded.
        if (end != 0 && after != 0)
            seedBootSectors(Utils::Extent(end, add(end, after)));
    } else {
        logUnhandled(*found);
    }
    return true;
}

// Answers true when the boot sector is a backup belonging to another sector. endSector is the end
// of a newly recorded volume, or 0 if none was added.
bool LayoutAnalyzerImpl::takeBootSector(const Component& bootSector, uint64_t& endSector)
{
    endSector = 0;
    const uint64_t owner = Detail::backupOwnerSector(bootSector, *this);
    // Saturated stands for no owner: the sector is then taken as the start of its own volume.
    if (owner == Saturated) {
        createFSInfoFromBootSector(bootSector, endSector);
        return false;
    }
    // If the owner is already recorded, the backup adds nothing and endSector stays 0.
    for (const FileSystemInfo& recorded : FFileSystemInfo)
        if (recorded.FirstSector == owner) {
            KX_LOG_THIS(Log::llDebug) << "Boot sector copy " << Log::kv("Comp", bootSector) << "of "
                                      << recorded.toString();
            return true;
        }
    // Tells why the backup was needed: the owner could not be read, or it was read but gave no
    // volume.
    const bool unreadable = sectorUnreadable(owner);
    ++(unreadable ? FFindings.FFromBackupUnreadable : FFindings.FFromBackupUnusable);
    KX_LOG_THIS(Log::llInfo) << "Volume taken from the backup of its boot sector, which "
                             << (unreadable ? "could not be read" : "holds none that can be used")
                             << Log::kv("Sector", owner)
                             << Log::kv("Backup", bootSector.sectorIndex());
    // The volume starts at the owner: a backup at 2054 that belongs to 2048 is recorded with
    // FirstSector 2048.
    recordVolume(bootSector, owner, endSector);
    return true;
}

void LayoutAnalyzerImpl::createFSInfoFromBootSector(const Component& bootSector, uint64_t& endSector)
{
    recordVolume(bootSector, bootSector.sectorIndex(), endSector);
}

// Adds one volume to the list unless the geometry cannot be read or the boot sector is a copy of a
// recorded one; in both cases endSector stays 0.
void LayoutAnalyzerImpl::recordVolume(const Component& bootSector, uint64_t firstSector, uint64_t& endSector)
{
    endSector = 0;
    Detail::BootSectorGeometry g;
    if (!Detail::readBootSectorGeometry(bootSector, g)) {
        logUnhandled(bootSector);
        return;
    }
    // Has to come before the geometry is used, as the volume's end and its cluster count are
    // reckoned from this sector.
    g.FSector = firstSector;
    FileSystemInfo info;
    info.FileSystem = g.FFileSystem;
    info.FirstSector = g.FSector;
    // A boot sector may claim more sectors than the device has (a truncated image, a damaged
    // count); the record ends where the device does, and the shortfall is kept for the user.
    const uint64_t deviceSectors = size() / 512;
    info.EndSector = min(g.endSector(), deviceSectors);
    // The largest shortfall is kept: volumes that run 300 and 800 sectors over leave 800.
    if (g.endSector() > deviceSectors)
        FFindings.FSectorsBeyondEnd = max(FFindings.FSectorsBeyondEnd, g.endSector() - deviceSectors);
    info.Score = 1.0f;
    info.RelativeDataSector = g.relativeDataSector();
    info.BlockSize = g.FClusterSize;
    // A declared count of 200 with room for 125 clusters is recorded as 125.
    info.BlockCount = uint32_t(min(uint64_t(g.FClusterCount), clustersInVolume(g)));
    info.NumberOfFATs = g.FFATCount;
    info.LengthOfFAT = g.bytes(g.FSectorsPerFAT);
    info.OffsetOfFirstFAT = g.bytes(g.FFirstFATSector);
    // The answer depends on the file system kind, which is why that is filled in above.
    if (info.hasFixedRootDirectory()) {
        // The fixed root directory follows the last table: a first table at sector 1 and two
        // tables of 32 sectors put it at sector 65.
        info.OffsetOfRootDirectory = g.bytes(add(mul(g.FSectorsPerFAT, g.FFATCount), g.FFirstFATSector));
        info.LengthOfRootDirectory = uint32_t(g.bytes(g.FRootDirSectorCount));
    } else {
        info.RootDirectoryCluster = g.FRootDirClusterIndex;
    }
    for (const FileSystemInfo& recorded : FFileSystemInfo) {
        // A copy lies between its volume's first sector and the first table. For a volume at 2048
        // whose table starts 32 sectors on, sector 2054 is 6 away and qualifies, while 2080 does
        // not.
        const bool inReservedSectors =
            recorded.FirstSector < info.FirstSector &&
            info.FirstSector - recorded.FirstSector < recorded.OffsetOfFirstFAT / 512;
        // The end sector is not compared, because a copy counts its end from its own position and
        // so comes out later.
        if (inReservedSectors && recorded.FileSystem == info.FileSystem &&
            recorded.RelativeDataSector == info.RelativeDataSector &&
            recorded.BlockSize == info.BlockSize && recorded.BlockCount == info.BlockCount &&
            recorded.NumberOfFATs == info.NumberOfFATs && recorded.LengthOfFAT == info.LengthOfFAT &&
            recorded.OffsetOfFirstFAT == info.OffsetOfFirstFAT) {
            KX_LOG_THIS(Log::llDebug) << "Boot sector copy " << Log::kv("Comp", bootSector)
                                      << "of " << recorded.toString();
            FBackupBootSectors.insert(&bootSector);
            return;
        }
    }
    endSector = info.EndSector;
    // A start noted as lost is found after all when its backup gives the volume.
    FLostStarts.erase(info.FirstSector);
    FFileSystemInfo.push_back(std::move(info));
}

// The recognisers' reads come through here. Each one may end the validity of earlier data, so the
// counter tells sweepSector that its window is stale; sweepSector reads the view directly and so
// does not end its own window.
const uint8_t* LayoutAnalyzerImpl::getData(uint64_t offset, uint32_t length)
{
    ++FReadGeneration;
    return FView->getData(offset, length);
}

// Gives the bytes of one sector, or null if it cannot be read. The pointer holds only until the
// next read, so it is asked for again after anything that may have read.
const uint8_t* LayoutAnalyzerImpl::sweepSector(uint64_t sector)
{
    if (FWindowGeneration == FReadGeneration && sector >= FWindowFirst && sector < FWindowEnd) {
        if (FWindowData)
            return FWindowData + (sector - FWindowFirst) * 512;
        // The window could not be read as a whole: sector by sector, so that only the
        // unreadable sectors are lost.
        return FView->getData(sector * 512, SectorBytes);
    }
    // A new window from this sector to the end of its segment (or of the step).
    const uint64_t offset = sector * 512;
    // Not beyond the current step or the device, but at least one sector.
    uint64_t end = min(max(FStepLimit, sector + 1), FEndBlock);
    const uint32_t segment = FView->segmentLength();
    if (segment >= 512) {
        // With segments of 65536 bytes, sector 130 lies in the segment from 128 to 256, so the
        // window has at most 126 sectors.
        const uint64_t segmentEnd = (FView->segmentStart(offset) + segment) / 512;
        end = segmentEnd > sector ? min(end, segmentEnd) : sector + 1;
    } else {
        end = sector + 1;
    }
    // The limit also keeps the byte length below within 32 bits: 16384 * 512 is 8388608.
    end = min(end, sector + MaxWindowSectors);
    if (end <= sector)
        end = sector + 1;
    // The range is noted even if the read fails; a null FWindowData inside it sends later calls to
    // single-sector reads.
    FWindowFirst = sector;
    FWindowEnd = end;
    FWindowGeneration = FReadGeneration;
    FWindowData = FView->getData(offset, uint32_t((end - sector) * 512));
    // A window of one sector that failed would only fail again, so it is not read twice.
    if (FWindowData || end == sector + 1)
        return FWindowData;
    return FView->getData(offset, SectorBytes);
}

// Keeps the claimed extent at or after the sector, which spares a lookup per sector as the sweep
// moves upward. With claims at 10 to 20 and 50 to 60, sectors 25 to 49 are answered from the
// second one. Whatever adds a claim must clear FNextClaimValid.
bool LayoutAnalyzerImpl::isClaimed(uint64_t sector)
{
    if (FClaimedSectors.isEmpty())
        return false;
    if (!FNextClaimValid || sector >= FNextClaim.end()) {
        // The lookup may give an extent that ends before the sector; the next one is then meant.
        std::size_t index = FClaimedSectors.indexOf(sector);
        if (index < FClaimedSectors.count() && FClaimedSectors[index].end() <= sector)
            ++index;
        // With no claim left, an extent at the far end of the number range stands in, so the
        // lookup is not repeated.
        FNextClaim = index < FClaimedSectors.count() ? FClaimedSectors[index]
                                                     : Utils::Extent(Saturated - 1, Saturated);
        FNextClaimValid = true;
    }
    return sector >= FNextClaim.begin() && sector < FNextClaim.end();
}

// Answers true after moving sector on itself, and false when nothing was found and the caller has
// to advance by one.
bool LayoutAnalyzerImpl::analyzeSector(uint64_t& sector)
{
    if (isClaimed(sector))
        return false;
    if (!sweepSector(sector))
        return false;

    bool found = false;
    for (std::size_t i = 0; i < FAnalyzers.size(); ++i) {
        // Skips a recogniser whose own table still covers this sector.
        if (FAnalyzerResume[i] != 0) {
            if (sector < FAnalyzerResume[i])
                continue;
            FAnalyzerResume[i] = 0;
        }
        // Fetched again for every recogniser: the one before may have read through the
        // analyzer and so ended the window.
        const uint8_t* data = sweepSector(sector);
        if (!data)
            break;
        std::unique_ptr<Component> component = FAnalyzers[i]->analyze(data, sector, *this);
        if (!component)
            continue;
        uint64_t end = 0;
        // The end sector is not needed here, as the sweep reaches the sectors after the volume
        // anyway.
        if (isBootSector(component->componentType()) && takeBootSector(*component, end))
            component = asBackupCopy(std::move(component), sector);

        const uint64_t length = component->sectorRange().size();
        // An empty range counts as one sector, so the sweep cannot stand still. A table of 200
        // sectors at 1000 gives 1200.
        const uint64_t next = add(sector, length != 0 ? length : 1);
        std::vector<std::unique_ptr<Component>> parts = component->takeSubComponents();
        // Moving the pointer leaves the component where it is, so this reference still holds after
        // the next line.
        const Component& kept = *component;
        FComponents.emplace(sector, std::move(component));
        for (std::unique_ptr<Component>& part : parts) {
            if (part->claimsSectors()) {
                FClaimedSectors.add(part->sectorRange());
                // A new claim may lie before the remembered one.
                FNextClaimValid = false;
            }
            const uint64_t at = part->sectorRange().begin();
            FComponents.emplace(at, std::move(part));
        }
        if (kept.claimsSectors()) {
            // What claims its sectors hides them from every recogniser.
            sector = next;
            return true;
        }
        // A table: its recogniser need not look inside it again, the others still do.
        FAnalyzerResume[i] = next;
        found = true;
    }
    if (found) {
        ++sector;
        return true;
    }
    return false;
}

// Marks a boot sector as a backup. FAT32 and exFAT ones are rebuilt from the sector under a copy
// type; others, or one whose sector can no longer be read, keep their component and are marked by
// address.
std::unique_ptr<Component> LayoutAnalyzerImpl::asBackupCopy(std::unique_ptr<Component> bootSector, uint64_t sector)
{
    // Read again: taking the boot sector read other sectors through the analyzer.
    const uint8_t* data = sweepSector(sector);
    std::array<uint8_t, SectorBytes> bytes;
    if (data)
        std::memcpy(bytes.data(), data, SectorBytes);
    // The component is replaced: recordVolume may have noted its address as a copy's.
    if (data && bootSector->componentType() == ctFAT32BootSector) {
        FBackupBootSectors.erase(bootSector.get());
        return std::make_unique<ComponentFAT32BootSector>(ctFAT32BootSectorCopy, sector, bytes.data());
    }
    if (data && bootSector->componentType() == ctExFATBootSector) {
        FBackupBootSectors.erase(bootSector.get());
        return std::make_unique<ComponentExFATBootSector>(ctExFATBootSectorCopy, sector, bytes.data());
    }
    // The address stays good when the caller moves the pointer into FComponents.
    FBackupBootSectors.insert(bootSector.get());
    return bootSector;
}

void LayoutAnalyzerImpl::describe(Log::ObjectDescriber& describer) const
{
    describer.field("FCurrentBlock", FCurrentBlock);
    describer.field("FEndBlock", FEndBlock);
    describer.field("FState", FState);
    describer.field("FOptions", FOptions);
    describer.field("FBootSectorExtents", FBootSectorExtents);
    describer.field("FFileSystemInfo", FFileSystemInfo);
}

}  // namespace FileSystems
