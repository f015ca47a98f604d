#pragma once
// Parsing one 512-byte FAT directory sector (sixteen entries): whether it is a directory
// sector at all, whether it opens a directory, and what it holds. Shared by the sweep's
// directory recogniser and the FAT directory-tree scanner.
//
// The parser is strict: one implausible entry makes the whole sector "not a directory".
// Deleted entries (first byte 0xE5) count like live ones. In the sweep, a short name with OEM
// bytes passes only in a sector that also holds an entry without them (its long name, ".",
// "..", a label, another file or folder): a sector of such names alone is not a directory.

#include "FileSystems/FATDirectoryEntryClassifier.h"

#include <array>
#include <cstdint>
#include <vector>

namespace FileSystems
{

/// What one sector is.
enum EFATDirSectorKind : uint32_t
{
    dskNotDirectory = 0,
    dskEmpty = 1,              ///< all sixteen entries empty
    dskRootStart = 2,          ///< "." with cluster 0 and "..", or a volume label
    dskSubdirectoryStart = 3,  ///< "." and ".." entries
    dskContinuation = 4,       ///< entries without "." / ".." / label
};

using FATDirectoryEntry = std::array<uint8_t, FATDirectoryEntryClassifier::EntryBytes>;

/// The parser's output. Every field is reset at the start of a parse; after dskNotDirectory it
/// holds what the entries before the rejected one gave (all of them in a sector of OEM names
/// alone).
struct FATDirectorySectorInfo
{
    /// The entries that are not empty, in sector order (long-name parts, label, "." and "..",
    /// deleted entries included).
    std::vector<FATDirectoryEntry> FEntries;
    /// One count per EFATDirEntryKind (the dekInvalid count stays 0).
    std::array<uint32_t, 8> FCounts{};
    /// Positions in FEntries; -1 when absent.
    int32_t FLabelIndex = -1;
    int32_t FDotIndex = -1;
    int32_t FDotDotIndex = -1;
    /// Whether the "." entry's first cluster is 0 (a FAT32 root may hold one).
    bool FDotClusterIsZero = false;
    /// The largest first cluster among ".", "..", directory and file entries; 0 when none.
    uint32_t FHighCluster = 0;
    /// The size of the file entry that holds FHighCluster; 0 when it comes from a ".", ".." or
    /// directory entry. Of two entries with the same cluster the first decides.
    uint32_t FHighClusterSize = 0;

    void reset();
    uint32_t count(EFATDirEntryKind kind) const { return FCounts[kind]; }
};

/// Parses the 512 bytes of sector into info (its previous contents are discarded).
EFATDirSectorKind parseFATDirectorySector(FATDirectorySectorInfo& info, const uint8_t* sector,
                                          EFATDirParseMode mode);

}  // namespace FileSystems
