#pragma once
// A hand-made exFAT volume in memory for the scanner tests: one FAT sector (128 entries) at
// sector 8, the cluster heap from sector 16 with clusters of two sectors (1 KiB, 32 entries),
// the allocation bitmap in cluster 2, the up-case table in cluster 3 and the root directory
// in cluster 4. Entries and FAT links are written one by one, so each test shows exactly the
// case it is about.

#include "FileSystems/ExFATEntryClassifier.h"
#include "FileSystems/FileSystemInfo.h"
#include "SectorTestSupport.h"
#include "Utils/ByteOrder.h"

#include <cstring>
#include <string>
#include <vector>

namespace KxTinyExFAT
{

using Entry = FileSystems::ExFATDirectoryEntry;
using Entries = std::vector<Entry>;

constexpr uint32_t ClusterBytes = 1024;
constexpr uint32_t EntriesPerCluster = ClusterBytes / 32;
constexpr uint64_t FATSector = 8;
constexpr uint64_t HeapSector = 16;
constexpr uint32_t BitmapCluster = 2;
constexpr uint32_t UpCaseCluster = 3;
constexpr uint32_t RootCluster = 4;
/// 2024-05-01 12:00:00 as an exFAT timestamp.
constexpr uint32_t Stamp = (44u << 25) | (5u << 21) | (1u << 16) | (12u << 11);

inline Entry fileEntry(uint8_t secondaryCount, uint16_t attributes)
{
    Entry e{};
    e[0] = 0x85;
    e[1] = secondaryCount;
    Utils::toLittleEndian16(attributes, &e[4]);
    Utils::toLittleEndian32(Stamp, &e[8]);
    Utils::toLittleEndian32(Stamp, &e[12]);
    Utils::toLittleEndian32(Stamp, &e[16]);
    return e;
}

inline Entry streamEntry(uint8_t nameLength, uint32_t firstCluster, uint64_t length,
                         bool noFatChain = true, uint64_t validLength = UINT64_MAX)
{
    Entry e{};
    e[0] = 0xC0;
    e[1] = uint8_t(0x01 | (noFatChain ? 0x02 : 0));
    e[3] = nameLength;
    Utils::toLittleEndian64(validLength == UINT64_MAX ? length : validLength, &e[8]);
    Utils::toLittleEndian32(firstCluster, &e[20]);
    Utils::toLittleEndian64(length, &e[24]);
    return e;
}

inline Entry nameEntry(const std::u16string& part)
{
    Entry e{};
    e[0] = 0xC1;
    for (size_t i = 0; i < part.size() && i < 15; ++i)
        Utils::toLittleEndian16(uint16_t(part[i]), &e[2 + 2 * i]);
    return e;
}

/// The entry set of a file or directory: file entry, stream extension, name entries.
inline Entries entrySet(const std::u16string& name, uint32_t firstCluster, uint64_t length,
                        bool directory = false, bool noFatChain = true,
                        uint64_t validLength = UINT64_MAX)
{
    const size_t names = (name.size() + 14) / 15;
    Entries set{fileEntry(uint8_t(1 + names), directory ? 0x10 : 0x20),
                streamEntry(uint8_t(name.size()), firstCluster, length, noFatChain, validLength)};
    for (size_t i = 0; i < names; ++i)
        set.push_back(nameEntry(name.substr(15 * i, 15)));
    return set;
}

/// The same entries with the in-use bit cleared, as a deletion leaves them.
inline Entries deleted(Entries set)
{
    for (Entry& e : set)
        e[0] &= 0x7F;
    return set;
}

inline Entry labelEntry(const std::u16string& label)
{
    Entry e{};
    e[0] = 0x83;
    e[1] = uint8_t(label.size());
    for (size_t i = 0; i < label.size(); ++i)
        Utils::toLittleEndian16(uint16_t(label[i]), &e[2 + 2 * i]);
    return e;
}

inline Entry bitmapEntry(uint32_t cluster, uint64_t length)
{
    Entry e{};
    e[0] = 0x81;
    Utils::toLittleEndian32(cluster, &e[20]);
    Utils::toLittleEndian64(length, &e[24]);
    return e;
}

inline Entry upCaseEntry(uint32_t cluster, uint64_t length)
{
    Entry e{};
    e[0] = 0x82;
    Utils::toLittleEndian32(0x12345678, &e[4]);  // table checksum
    Utils::toLittleEndian32(cluster, &e[20]);
    Utils::toLittleEndian64(length, &e[24]);
    return e;
}

inline Entries operator+(Entries a, const Entries& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class TinyVolume
{
public:
    /// A volume of clusters clusters (at most 126: one FAT sector).
    explicit TinyVolume(uint32_t clusters = 100)
        : FClusters(clusters), FView(HeapSector + uint64_t(clusters) * (ClusterBytes / 512))
    {
        setFAT(0, 0xFFFFFFF8);
        setFAT(1, 0xFFFFFFFF);
        for (uint32_t c : {BitmapCluster, UpCaseCluster, RootCluster})
            setFAT(c, 0xFFFFFFFF);
        root({labelEntry(u"KXTINY"), bitmapEntry(BitmapCluster, (clusters + 7) / 8),
              upCaseEntry(UpCaseCluster, 128)});
        for (uint32_t c : {BitmapCluster, UpCaseCluster, RootCluster})
            markAllocated(c);
    }

    KxSectorTest::SectorView& view() { return FView; }

    FileSystems::FileSystemInfo info() const
    {
        FileSystems::FileSystemInfo info;
        info.FileSystem = FileSystems::fsExFAT;
        info.FirstSector = 0;
        info.EndSector = FView.blockCount();
        info.Score = 1.0f;
        info.RelativeDataSector = HeapSector;
        info.BlockSize = ClusterBytes;
        info.BlockCount = FClusters;
        info.NumberOfFATs = 1;
        info.LengthOfFAT = 512;
        info.OffsetOfFirstFAT = FATSector * 512;
        info.RootDirectoryCluster = RootCluster;
        return info;
    }

    static uint64_t sectorOf(uint32_t cluster) { return HeapSector + uint64_t(cluster - 2) * (ClusterBytes / 512); }
    static uint64_t offsetOf(uint32_t cluster) { return sectorOf(cluster) * 512; }

    void setFAT(uint32_t cluster, uint32_t value)
    {
        Utils::toLittleEndian32(value, &FView.sector(FATSector)[4 * cluster]);
    }
    /// FAT links first -> ... -> last -> end of chain.
    void chain(const std::vector<uint32_t>& clusters)
    {
        for (size_t i = 0; i < clusters.size(); ++i)
            setFAT(clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : 0xFFFFFFFF);
    }
    void markAllocated(uint32_t cluster)
    {
        FView.sector(sectorOf(BitmapCluster))[(cluster - 2) / 8] |= uint8_t(1 << ((cluster - 2) % 8));
    }

    /// Writes entries from the first entry of cluster on (over following clusters as needed).
    void write(uint32_t cluster, const Entries& entries, size_t firstIndex = 0)
    {
        for (size_t i = 0; i < entries.size(); ++i) {
            const uint64_t byte = offsetOf(cluster) + 32 * (firstIndex + i);
            std::memcpy(&FView.sector(byte / 512)[byte % 512], entries[i].data(), 32);
        }
    }
    void root(const Entries& entries) { write(RootCluster, entries); }
    /// Adds entries to the root after the three the constructor wrote.
    void addToRoot(const Entries& entries)
    {
        write(RootCluster, entries, FRootUsed);
        FRootUsed += entries.size();
    }
    /// Fills a cluster with a byte (file data).
    void fill(uint32_t cluster, uint8_t value)
    {
        for (uint64_t s = sectorOf(cluster); s < sectorOf(cluster) + ClusterBytes / 512; ++s)
            FView.sector(s).fill(value);
    }

private:
    uint32_t FClusters;
    KxSectorTest::SectorView FView;
    size_t FRootUsed = 3;
};

}  // namespace KxTinyExFAT
