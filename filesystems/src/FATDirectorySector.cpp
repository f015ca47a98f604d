/*
 * Reads a 512-byte sector as FAT directory entries and tells whether it can be part of a directory
 * and, if so, which part. parseFATDirectorySector() resets the result, classifies the entries in
 * turn and stops at the first that rules a directory out. Entries that are not empty are stored in
 * order, while counts and the label and dot positions are kept for the verdict at the end. After
 * such an early stop the result holds only what came before.
 */
#include "FileSystems/FATDirectorySector.h"

#include <cstring>

namespace FileSystems
{

void FATDirectorySectorInfo::reset()
{
    FEntries.clear();
    FCounts.fill(0);
    // -1 means that no such entry was seen; other values index FEntries.
    FLabelIndex = -1;
    FDotIndex = -1;
    FDotDotIndex = -1;
    FDotClusterIsZero = false;
    FHighCluster = 0;
    FHighClusterSize = 0;
}

EFATDirSectorKind parseFATDirectorySector(FATDirectorySectorInfo& info, const uint8_t* sector,
                                          EFATDirParseMode mode)
{
    constexpr uint32_t Entries = 512 / FATDirectoryEntryClassifier::EntryBytes;
    const FATDirectoryEntryClassifier classifier(mode);
    const FATDirectoryEntryClassifier oemNames(mode, true);
    info.reset();
    // A short name with OEM letters (an accented name written by a PC) is what the sweep
    // otherwise rejects: bytes of binary data, zeros around a few of them, pass that way too
    // easily. The sweep takes such names where another entry of the sector, one that passes
    // without OEM letters, shows the sector to be a directory (its long name, ".", "..", a
    // label, another file).
    uint32_t oemOnly = 0;
    uint32_t plain = 0;
    auto store = [&](const uint8_t* entry) {
        FATDirectoryEntry copy;
        std::memcpy(copy.data(), entry, copy.size());
        info.FEntries.push_back(copy);
    };
    auto raiseHighCluster = [&](const uint8_t* entry, uint32_t size) {
        const uint32_t cluster = FATDirectoryEntryClassifier::firstCluster(entry);
        // The comparison is strict, so the first of several entries with the same cluster sets the
        // size. A file at 50 with 9000 bytes followed by a directory at 70 leaves 70 and size 0.
        if (cluster > info.FHighCluster) {
            info.FHighCluster = cluster;
            info.FHighClusterSize = size;
        }
    };

    for (uint32_t i = 0; i < Entries; ++i) {
        const uint8_t* entry = sector + i * FATDirectoryEntryClassifier::EntryBytes;
        bool dotClusterIsZero = false;
        EFATDirEntryKind kind = classifier.classify(entry, dotClusterIsZero);
        if (kind == dekInvalid && mode == EFATDirParseMode::Sweep) {
            kind = oemNames.classify(entry, dotClusterIsZero);
            oemOnly += kind != dekInvalid;
        } else if (kind != dekEmpty) {
            ++plain;
        }
        // Taken before store(), so this is the index the entry is about to get; empty entries take
        // none.
        const auto position = static_cast<int32_t>(info.FEntries.size());
        switch (kind) {
        case dekInvalid:
            return dskNotDirectory;
        case dekEmpty:
            break;
        case dekLongName:
            store(entry);
            break;
        case dekVolumeLabel:
            // FCounts is raised only after the switch, so a count here speaks of earlier entries.
            if (info.FCounts[dekVolumeLabel] != 0)
                return dskNotDirectory;
            info.FLabelIndex = position;
            store(entry);
            break;
        case dekDot:
            if (info.FCounts[dekDot] != 0)
                return dskNotDirectory;
            info.FDotIndex = position;
            info.FDotClusterIsZero = dotClusterIsZero;
            raiseHighCluster(entry, 0);
            store(entry);
            break;
        case dekDotDot:
            if (info.FCounts[dekDotDot] != 0)
                return dskNotDirectory;
            info.FDotDotIndex = position;
            raiseHighCluster(entry, 0);
            store(entry);
            break;
        case dekDirectory:
            raiseHighCluster(entry, 0);
            store(entry);
            break;
        case dekFile:
            raiseHighCluster(entry, FATDirectoryEntryClassifier::fileSize(entry));
            store(entry);
            break;
        }
        ++info.FCounts[kind];
    }

    if (info.FCounts[dekEmpty] == Entries)
        return dskEmpty;
    if (oemOnly != 0 && plain == 0)
        return dskNotDirectory;
    const bool label = info.FCounts[dekVolumeLabel] != 0;
    // Beside both dot entries, a "." whose cluster is 0 or a label marks a root; a sector with
    // only one of the two dot entries falls through to the label test.
    if (info.FCounts[dekDot] != 0 && info.FCounts[dekDotDot] != 0)
        return info.FDotClusterIsZero || label ? dskRootStart : dskSubdirectoryStart;
    return label ? dskRootStart : dskContinuation;
}

}  // namespace FileSystems
