#pragma once
// A hand-made FAT16 volume in memory for the scanner tests: one FAT sector (256 entries) at
// sector 1, a one-sector root directory at sector 2, the data area from sector 3. Directory
// entries and FAT links are written one by one, so each test shows exactly the damage it is
// about.

#include "FileSystems/FSScannerFAT.h"
#include "FileSystems/FileSystemInfo.h"
#include "SectorTestSupport.h"
#include "Utils/ByteOrder.h"

#include <cstring>
#include <string>

namespace KxTinyFAT
{

using Entry = std::array<uint8_t, 32>;

/// A short entry; name is the 11 bytes of base and extension as stored ("FILE    TXT").
inline Entry shortEntry(const char* name, uint8_t attributes, uint32_t cluster, uint32_t size)
{
    Entry e{};
    std::memcpy(e.data(), name, 11);
    e[11] = attributes;
    Utils::toLittleEndian16(uint16_t(cluster >> 16), &e[20]);
    Utils::toLittleEndian16(uint16_t(cluster), &e[26]);
    Utils::toLittleEndian32(size, &e[28]);
    return e;
}
inline Entry file(const char* name, uint32_t cluster, uint32_t size) { return shortEntry(name, 0x20, cluster, size); }
inline Entry dir(const char* name, uint32_t cluster) { return shortEntry(name, 0x10, cluster, 0); }
inline Entry deleted(Entry e)
{
    e[0] = 0xE5;
    return e;
}
inline Entry dot(uint32_t cluster) { return dir(".          ", cluster); }
inline Entry dotDot(uint32_t cluster) { return dir("..         ", cluster); }

/// The checksum a long name carries of its short entry.
inline uint8_t shortNameChecksum(const Entry& shortEntry)
{
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i)
        sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + shortEntry[i]);
    return sum;
}

/// One long-name part: ordinal byte as stored (0x40 flag included), up to 13 characters.
inline Entry longNamePart(uint8_t ordinal, uint8_t checksum, const std::u16string& text)
{
    Entry e{};
    e[0] = ordinal;
    e[11] = 0x0F;
    e[13] = checksum;
    static constexpr size_t Offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (size_t i = 0; i < 13; ++i) {
        const uint16_t c = i < text.size() ? uint16_t(text[i]) : i == text.size() ? 0 : 0xFFFF;
        Utils::toLittleEndian16(c, &e[Offsets[i]]);
    }
    return e;
}

class TinyFAT
{
public:
    static constexpr uint64_t RootSector = 2;
    static constexpr uint64_t DataSector = 3;

    explicit TinyFAT(uint64_t sectors = 256, uint32_t sectorsPerCluster = 1) : FView(sectors)
    {
        FInfo.FileSystem = FileSystems::fsFAT16;
        FInfo.FirstSector = 0;
        FInfo.EndSector = sectors;
        FInfo.Score = 1.0f;
        FInfo.RelativeDataSector = DataSector;
        FInfo.BlockSize = 512 * sectorsPerCluster;
        FInfo.BlockCount = (sectors - DataSector) / sectorsPerCluster;
        FInfo.NumberOfFATs = 1;
        FInfo.LengthOfFAT = 512;
        FInfo.OffsetOfFirstFAT = 512;
        FInfo.OffsetOfRootDirectory = RootSector * 512;
        FInfo.LengthOfRootDirectory = 512;
        link(0, 0xFFF8);
        link(1, 0xFFFF);
    }

    KxSectorTest::SectorView& view() { return FView; }
    FileSystems::FileSystemInfo& info() { return FInfo; }

    uint64_t sectorOf(uint32_t cluster) const
    {
        return DataSector + uint64_t(cluster - 2) * (FInfo.BlockSize / 512);
    }
    /// FAT entry of cluster (only clusters below 256).
    void link(uint32_t cluster, uint16_t value) { Utils::toLittleEndian16(value, &FView.sector(1)[2 * cluster]); }
    /// Links the clusters in order and ends the chain.
    void chain(std::initializer_list<uint32_t> clusters)
    {
        const uint32_t* c = clusters.begin();
        for (; c + 1 != clusters.end(); ++c)
            link(*c, uint16_t(c[1]));
        link(*c, 0xFFFF);
    }
    void put(uint64_t sector, size_t index, const Entry& e)
    {
        std::memcpy(&FView.sector(sector)[index * 32], e.data(), 32);
    }
    /// Writes entries from slot 0 of sector on, spilling into the following sectors.
    void putAll(uint64_t sector, std::initializer_list<Entry> entries)
    {
        size_t i = 0;
        for (const Entry& e : entries) {
            put(sector + i / 16, i % 16, e);
            ++i;
        }
    }

private:
    KxSectorTest::SectorView FView;
    FileSystems::FileSystemInfo FInfo;
};

}  // namespace KxTinyFAT
