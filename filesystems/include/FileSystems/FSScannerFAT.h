#pragma once
// The directory-tree scanner of FAT12, FAT16 and FAT32 volumes. Served ascending sectors by
// the volume analyzer, it loads the FAT copies as it passes them, reads the FAT12/16 root
// directory at its fixed place, reads every directory it discovers (from the root, from
// directory entries, and with the options from every candidate sector of the data area), and
// turns every entry, present or deleted, into a VolumeObjectImpl with its name, size and data
// extents. finish() links the directories into one tree, keeping the directories no parent
// claims as detached directories.
//
// Disk data is hostile, so besides the rules of the format:
//   - cluster numbers must lie in 2 .. BlockCount + 1 and inside the volume view; an entry
//     pointing elsewhere gets no data location and no extents, and extents are clipped at the
//     end of the volume (a chain that leaves the volume keeps only the part before);
//   - a deleted file gathered from free clusters has at most MaxDeletedFileRuns runs, and the
//     search for them jumps from free run to free run in an index read once per volume;
//   - a directory walk reads at most MaxDirectoryEntries entries; without a FAT chain it also
//     stops at an end entry (first byte 0) and at a cluster another directory already owns;
//   - every candidate sector leaves the pending set when it is looked at, so the scan always
//     advances;
//   - a link that would make a directory its own ancestor is refused, so the trees stay
//     acyclic; at most MaxObjects objects are made per volume.
// Sector numbers are 512-byte units relative to the volume start.

#include "FileSystems/AcceptedFATCopy.h"
#include "FileSystems/FATDirectorySector.h"
#include "FileSystems/FSScannerFATFamily.h"
#include "FileSystems/LongNameAssembler.h"
#include "Utils/Extent.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace FileSystems
{

class FATTable;
class VolumeObjectImpl;

class FSScannerFAT : public FSScannerFATFamily
{
public:
    /// FAT allows 65,536 entries per directory (their index is 16 bits).
    static constexpr uint32_t MaxDirectoryEntries = 65536;

    FSScannerFAT(const VolumeAnalyzerOptions& options, Utils::DataView* volumeView,
                 const FileSystemInfo& info);
    ~FSScannerFAT() override;

    /// 0 when ready; 1 for a kind other than FAT12/16/32 or a cluster size below 512 bytes.
    [[nodiscard]] int prepare() override;
    void nextPosition(uint64_t sector) override;
    void finish() override;

    /// The table chains are followed in (the accepted copy with the lowest number), or null.
    FATTable* table() const { return FTable.table(); }

private:
    void processRootDirectory();
    void processDirectorySector(uint64_t sector);
    /// Reads the directory whose first cluster is first (its first sector is start) into
    /// entries.
    void walkDirectory(uint64_t start, uint32_t first, std::vector<FATDirectoryEntry>& entries);
    void createDirectoryObject(uint64_t sector, const std::vector<FATDirectoryEntry>& entries);
    std::unique_ptr<VolumeObjectImpl> createEntryObject(uint64_t containerOffset,
                                                        const uint8_t* entry,
                                                        const std::string& longName);
    /// The file's extents; marks the file unreadable when they rest on table entries that no
    /// copy of the table supplied.
    void buildDataExtents(VolumeObjectImpl& object, uint32_t firstCluster);
    void buildExtentsFromTable(FATTable* fat, VolumeObjectImpl& object, uint32_t firstCluster);
    /// A deleted file's data: from its first cluster on through the clusters the table marks
    /// free, skipping the clusters of live chains, until its size is covered. The runs of
    /// free clusters are read from the table once per volume.
    void buildFreeClusterExtents(FATTable& fat, VolumeObjectImpl& object, uint32_t firstCluster);
    const uint8_t* readSector(uint64_t sector);

    Utils::Extent FRootExtent;
    bool FRootDone = true;
    Utils::ExtentSet FNamedDirectorySectors;  ///< first sectors of directories entries name
    AcceptedFATCopy<FATTable> FTable;
    std::vector<std::unique_ptr<VolumeObjectImpl>> FFoundDirectories;
    FATDirectorySectorInfo FParseBuffer;
    LongNameAssembler FLongName;
    std::unique_ptr<Detail::FreeClusterRuns> FFreeRuns;
};

}  // namespace FileSystems
