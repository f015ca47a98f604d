#pragma once
// The engine behind LayoutAnalyzer. It walks the sectors of a device view and makes one
// FileSystemInfo per file system, in one of two ways chosen by the mode option at start:
//
// - Probing (modes 0 and 1) reads only the sectors of a visiting set: the first sectors of
//   the device, the partition starts that a partition table there lists, and the sectors
//   just after every file system found (so that volumes lying back to back are found too).
// - The sweep (mode 2) shows every sector to the enabled recognisers, keeps what they find as
//   components, and at the end assembles candidate layouts from boot sectors, allocation
//   tables and directory sectors (analyzeComponents), so that file systems whose boot sector
//   is lost are found as well.
//
// Where probing meets neither a partition table nor a boot sector at sector 0 or at a FAT
// partition's start (unreadable, or blank), it looks for the backup boot sector a few sectors
// on; a FAT32 or exFAT boot sector found there is taken for its volume, wherever it is met
// (probing or sweep), when the tables lie where that volume has them. With
// loSearchWhenStartLost set, probing that still misses an expected volume sweeps the device.
// What was met is kept in findings() for the user.
//
// The analyzer is itself a view over the device view: recognisers read further sectors (an
// EBR chain, a boot-sector backup, the rest of a table) through it. Sector numbers are
// 512-byte units of the device view.

#include "ErrorCodes/EResult.h"
#include "FileSystems/Analyzer.h"
#include "FileSystems/Component.h"
#include "FileSystems/ELayoutAnalyzerOption.h"
#include "FileSystems/ELayoutAnalyzerState.h"
#include "FileSystems/FileSystemInfo.h"
#include "FileSystems/LayoutFindings.h"
#include "Utils/DataViewDelegate.h"
#include "Utils/ExtentSet.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>
#include <vector>

namespace Log
{
class ObjectDescriber;
}

namespace FileSystems
{

class LayoutAnalyzerImpl : public Utils::DataViewDelegate
{
public:
    using ComponentMap = std::multimap<uint64_t, std::unique_ptr<Component>>;

    /// Bits of the kind set handed to checkBlockForBootSector: 1 << EFileSystem.
    static constexpr uint32_t KindFAT12 = 1u << fsFAT12;
    static constexpr uint32_t KindFAT16 = 1u << fsFAT16;
    static constexpr uint32_t KindFAT32 = 1u << fsFAT32;
    static constexpr uint32_t KindExFAT = 1u << fsExFAT;

    /// view is not owned and must outlive the analyzer.
    explicit LayoutAnalyzerImpl(Utils::DataView* view);
    ~LayoutAnalyzerImpl() override;

    /// See LayoutAnalyzer.
    [[nodiscard]] ErrorCodes::EResult setOption(uint32_t index, uint64_t value);
    uint64_t getOption(uint32_t index) const;
    [[nodiscard]] ErrorCodes::EResult start();
    [[nodiscard]] ErrorCodes::EResult step();
    void reset();
    uint64_t currentBlock() const;
    uint64_t endBlock() const { return FEndBlock; }
    ELayoutAnalyzerState state() const { return FState; }
    const std::vector<FileSystemInfo>& fileSystemInfos() const { return FFileSystemInfo; }
    /// What the analysis met at the starts of the device and its volumes and at the device's
    /// end; final in state done.
    const LayoutFindings& findings() const { return FFindings; }

    /// Probing: looks for a partition table at sector and seeds the first sector of every
    /// partition it lists (relative to sector) as an expected boot sector. True when a master
    /// boot record was found.
    bool checkBlockForMBR(uint64_t sector);
    /// Probing: looks for a boot sector of the kinds in the set (KindFAT12 ...) at sector and
    /// makes a record of it; the sectors after its file system are seeded for a further one.
    /// True when a boot sector was found, of an expected kind or not.
    bool checkBlockForBootSector(uint32_t kinds, uint64_t sector);
    /// Sweep: shows one sector to every recogniser. True when something was found, with sector
    /// moved past what it covers; false for a sector that held nothing (the caller moves on).
    bool analyzeSector(uint64_t& sector);
    /// Makes the record of a boot sector found at its own sector or, when it is the backup copy
    /// of a volume whose boot sector is lost (see Detail::backupOwnerSector), of that volume.
    /// True when the component is such a copy, whether it made a record or its volume was
    /// recorded already. endSector as for createFSInfoFromBootSector.
    bool takeBootSector(const Component& bootSector, uint64_t& endSector);
    /// Appends a record made from a boot-sector component; endSector receives its end sector
    /// (0 when no record was made). A boot sector that lies in the reserved sectors of a
    /// recorded volume of the same kind and declares the same geometry is that volume's backup
    /// copy (where the recogniser could not pair it, as on volumes with 4096-byte sectors, or
    /// where probing reaches it on its own): it makes no record and no layout.
    void createFSInfoFromBootSector(const Component& bootSector, uint64_t& endSector);
    /// Sweep: assembles layouts from the components and turns them into records.
    void analyzeComponents();

    /// Forwards to the device view. Counting the reads lets the sweep know when a recogniser
    /// has read through the analyzer, which ends the validity of the sweep's own window.
    const uint8_t* getData(uint64_t offset, uint32_t length) override;

    /// FCurrentBlock, FEndBlock, FState, FOptions, FBootSectorExtents, FFileSystemInfo.
    void describe(Log::ObjectDescriber& describer) const override;

    const ComponentMap& components() const { return FComponents; }
    const Utils::ExtentSet& sectorsToVisit() const { return FSectorsToVisit; }
    const Utils::ExtentSet& claimedSectors() const { return FClaimedSectors; }
    const std::map<uint32_t, Utils::ExtentSet>& bootSectorExtents() const { return FBootSectorExtents; }

private:
    /// Sweep set-up: the recognisers the options enable, every sector to visit from 0.
    void startSweep();
    /// Probing has visited everything: when a volume expected at sector 0 or at a FAT
    /// partition's start was not found and loSearchWhenStartLost is set, the probing's records
    /// are dropped and the device is swept instead. True when the sweep begins.
    bool searchInsteadOfEnding();
    /// Probing found nothing usable at a sector where the device or a volume should begin:
    /// seeds the sectors where a FAT32 or exFAT backup boot sector would lie, and notes an
    /// unreadable or blank sector as a lost start (one with the boot-record signature may hold
    /// another file system, which is not ours to miss).
    void noteStartLost(uint64_t sector);
    /// The record of a boot sector, placed at firstSector (its own sector, or its volume's
    /// when it is a backup copy).
    void recordVolume(const Component& bootSector, uint64_t firstSector, uint64_t& endSector);
    /// Sweep: the backup-copy component (which the layout passes leave out) in place of a
    /// boot-sector component found at sector that takeBootSector took for a copy.
    std::unique_ptr<Component> asBackupCopy(std::unique_ptr<Component> bootSector, uint64_t sector);
    /// Whether the view could not read the sector (also when it serves it as zeros).
    bool sectorUnreadable(uint64_t sector);
    /// Adds the sectors to the visiting set and to the expected boot sectors of every enabled
    /// kind.
    void seedBootSectors(const Utils::Extent& sectors);
    void logUnhandled(const Component& component);
    void logResult();
    /// The 512 bytes of a sweep sector, from the window over the current segment when it is
    /// still valid; null when the view cannot supply them.
    const uint8_t* sweepSector(uint64_t sector);
    bool isClaimed(uint64_t sector);

    std::vector<FileSystemInfo> FFileSystemInfo;
    LayoutFindings FFindings;
    /// Probing: first sectors of the partitions a table lists with a FAT or exFAT type.
    std::set<uint64_t> FFATPartitionStarts;
    /// Probing: expected starts where nothing usable was found, with whether the sector could
    /// not be read; a record that begins there removes its entry.
    std::map<uint64_t, bool> FLostStarts;
    Utils::ExtentSet FSectorsToVisit;
    Utils::ExtentSet FMBRSectors;
    Utils::ExtentSet FClaimedSectors;
    std::map<uint32_t, Utils::ExtentSet> FBootSectorExtents;
    uint64_t FCurrentBlock = 0;
    uint64_t FEndBlock = 0;
    ELayoutAnalyzerState FState = lasIdle;
    std::array<uint64_t, LayoutAnalyzerOptionCount> FOptions{};
    uint32_t FMode = 0;
    std::vector<std::unique_ptr<Analyzer>> FAnalyzers;
    /// Per recogniser of FAnalyzers: the sector from which it runs again (0: no pause).
    std::vector<uint64_t> FAnalyzerResume;
    ComponentMap FComponents;
    /// Boot-sector components found to be backup copies of recorded volumes.
    std::unordered_set<const Component*> FBackupBootSectors;

    // The sweep's window onto the current segment: sectors [FWindowFirst, FWindowEnd) at
    // FWindowData, valid while no read went through the analyzer since it was fetched.
    const uint8_t* FWindowData = nullptr;
    uint64_t FWindowFirst = 0;
    uint64_t FWindowEnd = 0;
    uint64_t FWindowGeneration = 0;
    uint64_t FReadGeneration = 0;
    /// The sweep's limit of the current step; windows are not fetched beyond it.
    uint64_t FStepLimit = 0;
    // The first claimed extent that ends after the sector last asked about.
    Utils::Extent FNextClaim;
    bool FNextClaimValid = false;
};

}  // namespace FileSystems
