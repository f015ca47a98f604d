#pragma once
// The directory-tree scanner of exFAT volumes. Served ascending sectors by the volume
// analyzer, it loads the FAT copies as it passes them, locates the allocation bitmap, reads
// every directory it discovers (the root, the directories entries name, and with the options
// every candidate cluster of the data area), and turns every complete entry set (a file
// entry, its stream extension and its name entries), present or deleted, into a
// VolumeObjectImpl with its name, size and data extents. finish() links the directories into
// one tree, keeping the directories no entry claims as detached, deleted directories.
//
// A directory that an entry names is read as that entry describes it: a NoFatChain directory
// as the run of clusters its length needs, any other one along its FAT chain. This also
// happens when the entry is found after the directory's first cluster was passed (a folder
// placed before its parent); pieces of such a directory read earlier on their own are then
// dropped, so its files keep their path.
//
// Disk data is hostile, so besides the rules of the format:
//   - cluster numbers must lie in 2 .. BlockCount + 1 and inside the volume view, and lengths
//     within the cluster heap; an entry naming anything else gets no data location and no
//     extents, and extents are clipped at the end of the volume;
//   - a directory read takes at most MaxDirectoryBytes (the largest directory exFAT allows);
//     chains are followed with a visited set and at most as far as their length needs;
//   - every candidate sector leaves the pending set when it is looked at, and every named
//     directory is read as such at most once, so the scan always advances;
//   - a deleted file whose entry says it has a FAT chain follows that chain only while the
//     chain is whole and free in the bitmap; else its bytes are gathered from the clusters the
//     bitmap marks free from its first cluster on, at most MaxDeletedFileRuns runs;
//   - a claim that would make a directory its own ancestor is refused, so the trees stay
//     acyclic; at most MaxObjects objects are made per volume.
// Sector numbers are 512-byte units relative to the volume start.

#include "FileSystems/AcceptedFATCopy.h"
#include "FileSystems/ExFATEntryClassifier.h"
#include "FileSystems/FSScannerFATFamily.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace FileSystems
{

class ExFATBitmap;
class ExFATTable;
class VolumeObjectImpl;

class FSScannerExFAT : public FSScannerFATFamily
{
public:
    /// exFAT clusters hold at most 32 MiB; a directory cluster is read whole into memory.
    static constexpr uint32_t MaxClusterBytes = uint32_t(32) << 20;
    /// exFAT directories hold at most 256 MiB of entries.
    static constexpr uint64_t MaxDirectoryBytes = uint64_t(256) << 20;

    FSScannerExFAT(const VolumeAnalyzerOptions& options, Utils::DataView* volumeView,
                   const FileSystemInfo& info);
    ~FSScannerExFAT() override;

    /// 0 when ready; 1 for a kind other than exFAT or a cluster size below 512 bytes or above
    /// MaxClusterBytes.
    [[nodiscard]] int prepare() override;
    void nextPosition(uint64_t sector) override;
    void finish() override;

    /// The table chains are followed in (the accepted copy with the lowest number), or null.
    ExFATTable* table() const { return FTable.table(); }
    /// The allocation bitmap of the root directory, once located; null before or when none.
    ExFATBitmap* bitmap() const { return FBitmap.get(); }

private:
    /// A directory that an entry names (or the root): its first sector, how to find its
    /// clusters, and whether it has been read as such.
    struct NamedDirectory
    {
        uint64_t FBytes = 0;       ///< its data length (0 for the root: unknown)
        bool FNoFatChain = false;  ///< the clusters follow one another
        bool FRead = false;
    };
    /// A directory object built from directory sectors, until finish links it.
    struct FoundDirectory
    {
        std::unique_ptr<VolumeObjectImpl> FObject;
        Utils::ExtentSet FRead;  ///< the sectors read for it
        bool FNamed = false;     ///< read because an entry named it (or as the root)
    };

    void findBitmap();
    /// Reads a candidate sector as a directory, along the FAT chain when it starts a cluster.
    void processDirectoryCluster(uint64_t sector);
    /// Reads a named directory as its entry describes it.
    void processNamedDirectory(uint64_t sector);
    /// Reads the units (clusters) in order into one directory starting at sector.
    void readDirectory(uint64_t sector, const std::vector<uint64_t>& units, bool named);
    /// Reads sectorsPerCluster sectors from unit into FClusterBuffer; false when one fails.
    bool readUnit(uint64_t unit);
    std::unique_ptr<VolumeObjectImpl> createDirectoryObject(uint64_t sector,
                                                            const std::vector<ExFATDirectoryEntry>& entries);
    std::unique_ptr<VolumeObjectImpl> createFileObject(uint64_t containerOffset, const uint8_t* fileEntry,
                                                       const uint8_t* streamEntry,
                                                       const std::u16string& name);
    /// The clusters of an object of byteLength bytes: the run from first with NoFatChain (or
    /// without a table), else its FAT chain as far as the length needs; at most maxClusters,
    /// all inside the volume. True when the list stops at a cluster beyond the end of a device
    /// that ends before the volume does.
    bool clusterList(uint32_t first, uint64_t byteLength, bool noFatChain, uint64_t maxClusters,
                     std::vector<uint32_t>& clusters);
    /// Whether the allocation bitmap marks the cluster free; false without a bitmap.
    bool isFreeInBitmap(uint32_t cluster) const;
    /// A deleted file's FAT chain into clusters, when it is still whole: it ends where the
    /// length needs, without a loop, and the bitmap marks every cluster of it free. Else the
    /// list is emptied and the answer is false. beyondDeviceEnd is set when a whole chain
    /// stops at a cluster beyond the end of a device that ends before the volume does.
    bool freedChain(uint32_t first, uint64_t byteLength, std::vector<uint32_t>& clusters, bool& beyondDeviceEnd);
    /// The runs of clusters the bitmap marks free, read on first use.
    const Detail::FreeClusterRuns& freeRuns();
    /// Registers a directory an entry names; it is read when the scan reaches its first
    /// sector, or at once when the scan has passed it.
    void nameDirectory(uint64_t sector, uint64_t bytes, bool noFatChain);
    uint64_t maxDirectoryClusters() const;

    bool FBitmapDone = false;
    std::unique_ptr<ExFATBitmap> FBitmap;
    AcceptedFATCopy<ExFATTable> FTable;
    std::vector<FoundDirectory> FFoundDirectories;
    std::unordered_map<uint64_t, std::size_t> FFoundIndex;  ///< first sector -> found slot
    std::unordered_map<uint64_t, NamedDirectory> FNamedDirectories;
    ExFATEntryClassifier FClassifier;
    std::vector<ExFATDirectoryEntry> FEntrySet;
    std::vector<uint8_t> FClusterBuffer;
    std::unique_ptr<Detail::FreeClusterRuns> FFreeRuns;
};

}  // namespace FileSystems
