#pragma once
// Classifies one 32-byte FAT directory entry: empty, long-name part, volume label, ".", "..",
// directory, file, or invalid (an entry no FAT driver writes).
//
// Two strictnesses: the sweep, which guesses from raw sectors whether they hold a directory,
// rejects years after 2030 and short-name bytes of 0x80 and above, because real directories
// seldom have them and random data often does; a directory already known to be one (read by a
// tree scanner) keeps them, since cameras with wrong clocks write later years (FAT stores up to
// 2107) and short names are OEM code-page bytes.

#include <cstdint>

namespace FileSystems
{

/// The kind of one directory entry.
enum EFATDirEntryKind : uint32_t
{
    dekInvalid = 0,
    dekEmpty = 1,  ///< all 32 bytes zero
    dekLongName = 2,
    dekVolumeLabel = 3,
    dekDot = 4,     ///< "."
    dekDotDot = 5,  ///< ".."
    dekDirectory = 6,
    dekFile = 7,
};

/// How strictly entries are judged.
enum class EFATDirParseMode
{
    Sweep,           ///< guessing from raw sectors: years up to 2030, short-name bytes below 0x80
    KnownDirectory,  ///< reading a known directory: every year FAT can store, OEM bytes allowed
};

class FATDirectoryEntryClassifier
{
public:
    static constexpr uint32_t EntryBytes = 32;
    /// First name byte of a deleted entry (and, at a long-name part's ordinal, of a deleted part).
    static constexpr uint8_t DeletedMarker = 0xE5;
    /// The last year the sweep accepts in a date.
    static constexpr uint32_t SweepMaxYear = 2030;

    /// oemNames: short names may hold OEM bytes (0x80 and above) in the sweep too.
    explicit FATDirectoryEntryClassifier(EFATDirParseMode mode, bool oemNames = false)
        : FMode(mode), FOEMNames(oemNames)
    {
    }

    /// The kind of the 32 bytes at entry. For dekDot, dotClusterIsZero tells whether the
    /// entry's first cluster is 0 (it is left unchanged for other kinds).
    EFATDirEntryKind classify(const uint8_t* entry, bool& dotClusterIsZero) const;
    EFATDirEntryKind classify(const uint8_t* entry) const;

    /// (high 16 bits at offset 20) << 16 | low 16 bits at offset 26.
    static uint32_t firstCluster(const uint8_t* entry);
    /// The size field at offset 28.
    static uint32_t fileSize(const uint8_t* entry);

    bool longNameValid(const uint8_t* entry) const;
    bool timesValid(const uint8_t* entry) const;
    bool dateValid(uint16_t date) const;
    /// The name check of a short entry or (label true) of a volume label.
    bool nameValid(const uint8_t* entry, bool label, bool directory) const;

private:
    EFATDirParseMode FMode;
    bool FOEMNames;
};

}  // namespace FileSystems
