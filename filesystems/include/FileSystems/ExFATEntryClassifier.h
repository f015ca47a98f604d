#pragma once
// Classifies the 32-byte entries of an exFAT directory and judges whether a run of them (a
// cluster) looks like directory data.
//
// Every check is strict about the fields a driver writes as zero, so that random data (photo
// bytes, a freed cluster reused by a file) is seldom taken for entries. Deleted entries (type
// byte with the in-use bit 0x80 clear) are classified like the entries in use.
//
// With volume bounds, every cluster number and length an entry names must fit the volume:
// a first cluster in 2 .. cluster count + 1, a stream's data length within the cluster heap,
// an allocation bitmap no longer than the cluster count needs, an up-case table no longer than
// a whole table of 65,536 characters. Without bounds only the format's own rules apply.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace FileSystems
{

/// The class of one exFAT directory entry.
enum EExFATEntryClass : uint32_t
{
    eecInvalid = 0,
    eecEmpty = 1,  ///< all 32 bytes zero
    eecVolumeLabel = 2,
    eecVolumeGUID = 3,
    eecAllocationBitmap = 4,
    eecUpCaseTable = 5,
    eecFile = 6,
    eecStreamExtension = 7,
    eecFileName = 8,
};

/// What a run of entries (a cluster) looks like.
enum EExFATClusterKind : uint32_t
{
    eckNotDirectory = 0,      ///< two or more invalid entries, or impossible counts
    eckEmpty = 1,             ///< every entry empty
    eckBitmap = 2,            ///< an allocation bitmap, no empty entry (a root directory)
    eckBitmapAndEmpty = 3,    ///< an allocation bitmap and an empty entry
    eckEntries = 4,           ///< no bitmap, no empty entry
    eckEntriesAndEmpty = 5,   ///< no bitmap and an empty entry
};

using ExFATDirectoryEntry = std::array<uint8_t, 32>;

class ExFATEntryClassifier
{
public:
    static constexpr uint32_t EntryBytes = 32;
    /// An up-case table maps at most the 65,536 UTF-16 code units, two bytes each.
    static constexpr uint64_t MaxUpCaseTableBytes = 65536 * 2;
    /// Characters of a volume label and of one file-name entry.
    static constexpr uint32_t MaxLabelCharacters = 11;
    static constexpr uint32_t NameCharactersPerEntry = 15;
    /// Stream-extension flag: the file's clusters follow one another and its FAT entries are
    /// not kept.
    static constexpr uint8_t NoFatChainFlag = 0x02;
    static constexpr uint16_t DirectoryAttribute = 0x10;

    /// Classification by the format's rules alone.
    ExFATEntryClassifier() = default;
    /// Classification that also checks cluster numbers and lengths against a volume of
    /// clusterCount clusters of clusterSize bytes.
    ExFATEntryClassifier(uint64_t clusterCount, uint32_t clusterSize);

    EExFATEntryClass classify(const uint8_t* entry) const;

    /// Classifies the length / 32 entries at bytes, appends every entry of class 2 to 8 (in
    /// order) to entries and judges the run: eckEmpty when every entry is empty; else
    /// eckNotDirectory for two or more invalid entries, more than two labels, two or more
    /// GUIDs, two or more up-case tables or more than two bitmaps; else by whether it holds a
    /// bitmap and an empty entry. A single invalid entry is tolerated.
    EExFATClusterKind classifyCluster(const uint8_t* bytes, std::size_t length,
                                      std::vector<ExFATDirectoryEntry>& entries) const;

    /// The timestamp checks of a file entry: each of the three times has a valid 10 ms
    /// increment and UTC offset, calendar fields in range, and a local time the C library
    /// can convert.
    static bool timestampsValid(const uint8_t* entry);

    /// Fields of entries, little-endian.
    static uint8_t secondaryCount(const uint8_t* fileEntry) { return fileEntry[1]; }
    static uint16_t attributes(const uint8_t* fileEntry);
    static uint8_t streamFlags(const uint8_t* streamEntry) { return streamEntry[1]; }
    static uint8_t nameLength(const uint8_t* streamEntry) { return streamEntry[3]; }
    static uint64_t validDataLength(const uint8_t* streamEntry);
    /// The first cluster at offset 20 (streams, bitmaps, up-case tables).
    static uint32_t firstCluster(const uint8_t* entry);
    /// The data length at offset 24 (streams, bitmaps, up-case tables).
    static uint64_t dataLength(const uint8_t* entry);
    static bool inUse(const uint8_t* entry) { return (entry[0] & 0x80) != 0; }

private:
    bool clusterInVolume(uint32_t cluster) const;
    uint64_t clustersFor(uint64_t length) const;

    bool FBounded = false;
    uint64_t FClusterCount = 0;
    uint32_t FClusterSize = 0;
};

}  // namespace FileSystems
