#pragma once
// Helpers for the layout-analyzer tests: running an analyzer to its end, hand-made boot
// sectors and directory sectors, and the images that fixtures/make-layout-images.sh makes.

#include "FileSystems/FileSystemInfo.h"
#include "FileSystems/LayoutAnalyzer.h"
#include "SectorTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <vector>

namespace KxLayoutTest
{

using KxSectorTest::Sector;
using KxSectorTest::put16;
using KxSectorTest::put32;
using KxSectorTest::put64;

/// Steps a started analyzer until it leaves the running state, checking on every step that the
/// cursor stays within the device. Returns the number of steps.
inline uint64_t runToEnd(FileSystems::LayoutAnalyzer& analyzer, uint64_t maxSteps = 100000000)
{
    uint64_t steps = 0;
    while (analyzer.state() == FileSystems::lasRunning && steps < maxSteps) {
        EXPECT_EQ(analyzer.step(), ErrorCodes::resOK);
        ++steps;
        EXPECT_LE(analyzer.currentBlock(), analyzer.endBlock());
    }
    EXPECT_EQ(analyzer.state(), FileSystems::lasDone);
    return steps;
}

/// The records a layout analysis in the given mode finds. Probing modes seed the first
/// `probe` sectors and `probe` sectors after each file system.
inline std::vector<FileSystems::FileSystemInfo> analyzeView(Utils::DataView& view, uint64_t mode,
                                                            uint64_t probe = 4096)
{
    FileSystems::LayoutAnalyzer analyzer(&view);
    EXPECT_EQ(analyzer.setOption(FileSystems::loMode, mode), ErrorCodes::resOK);
    if (mode != FileSystems::lamSweep) {
        EXPECT_EQ(analyzer.setOption(FileSystems::loProbeStartSectors, probe), ErrorCodes::resOK);
        EXPECT_EQ(analyzer.setOption(FileSystems::loProbeAfterSectors, probe), ErrorCodes::resOK);
    }
    EXPECT_EQ(analyzer.start(), ErrorCodes::resOK);
    runToEnd(analyzer);
    std::vector<FileSystems::FileSystemInfo> records;
    for (std::size_t i = 0; i < analyzer.fileSystemCount(); ++i)
        records.push_back(analyzer.fileSystemInfo(i));
    return records;
}

inline std::vector<FileSystems::FileSystemInfo> analyzeImage(const std::filesystem::path& image,
                                                             uint64_t mode, uint64_t probe = 4096)
{
    KxSectorTest::ImageView view(image);
    EXPECT_TRUE(view.valid()) << image;
    return analyzeView(view, mode, probe);
}

// --- Boot sectors ---------------------------------------------------------------------------

struct FATParameters
{
    uint16_t BytesPerSector = 512;
    uint8_t SectorsPerCluster = 4;
    uint16_t Reserved = 1;
    uint8_t FATs = 2;
    uint16_t RootEntries = 512;
    uint32_t TotalSectors = 0;
    uint32_t SectorsPerFAT = 0;
    uint32_t RootCluster = 2;   ///< FAT32
    uint16_t BackupSector = 6;  ///< FAT32
};

/// The fields every FAT boot sector starts with: the jump to jumpTarget, the OEM name and the
/// parameter block up to the FAT count, and the media byte.
inline Sector fatBootSectorStart(const FATParameters& p, uint8_t jumpTarget)
{
    Sector s{};
    s[0] = 0xEB;
    s[1] = jumpTarget;
    s[2] = 0x90;
    std::memcpy(&s[3], "KXTEST  ", 8);
    put16(s, 11, p.BytesPerSector);
    s[13] = p.SectorsPerCluster;
    put16(s, 14, p.Reserved);
    s[16] = p.FATs;
    s[21] = 0xF8;
    return s;
}

/// A FAT12 or FAT16 boot sector (which one follows from the cluster count).
inline Sector fat16BootSector(const FATParameters& p)
{
    Sector s = fatBootSectorStart(p, 0x3C);
    put16(s, 17, p.RootEntries);
    if (p.TotalSectors < 65536)
        put16(s, 19, uint16_t(p.TotalSectors));
    else
        put32(s, 32, p.TotalSectors);
    put16(s, 22, uint16_t(p.SectorsPerFAT));
    s[38] = 0x29;
    std::memcpy(&s[54], "FAT16   ", 8);
    KxSectorTest::sign(s);
    return s;
}

inline Sector fat32BootSector(const FATParameters& p)
{
    Sector s = fatBootSectorStart(p, 0x58);
    put32(s, 32, p.TotalSectors);
    put32(s, 36, p.SectorsPerFAT);
    put32(s, 44, p.RootCluster);
    put16(s, 48, 1);
    put16(s, 50, p.BackupSector);
    s[66] = 0x29;
    std::memcpy(&s[82], "FAT32   ", 8);
    KxSectorTest::sign(s);
    return s;
}

struct ExFATParameters
{
    uint8_t BytesPerSectorShift = 9;
    uint8_t SectorsPerClusterShift = 3;
    uint64_t VolumeLength = 131072;
    uint32_t FATOffset = 2048;
    uint32_t FATLength = 128;
    uint32_t ClusterHeapOffset = 4096;
    uint32_t ClusterCount = 15872;
    uint32_t RootCluster = 5;
};

inline Sector exfatBootSector(const ExFATParameters& p)
{
    Sector s{};
    s[0] = 0xEB;
    s[1] = 0x76;
    s[2] = 0x90;
    std::memcpy(&s[3], "EXFAT   ", 8);
    put64(s, 72, p.VolumeLength);
    put32(s, 80, p.FATOffset);
    put32(s, 84, p.FATLength);
    put32(s, 88, p.ClusterHeapOffset);
    put32(s, 92, p.ClusterCount);
    put32(s, 96, p.RootCluster);
    s[104] = 0x00;
    s[105] = 0x01;  // revision 1.0
    s[108] = p.BytesPerSectorShift;
    s[109] = p.SectorsPerClusterShift;
    s[110] = 1;
    KxSectorTest::sign(s);
    return s;
}

// --- Directory sectors ----------------------------------------------------------------------

using Entry = std::array<uint8_t, 32>;

/// A short entry with plausible time stamps; name11 holds the 11 name bytes.
inline Entry shortEntry(const char* name11, uint8_t attributes, uint32_t cluster, uint32_t size = 0)
{
    Entry e{};
    std::memcpy(e.data(), name11, 11);
    e[11] = attributes;
    const uint16_t date = uint16_t(((2024 - 1980) << 9) | (5 << 5) | 10);
    const uint16_t time = uint16_t((12 << 11) | (30 << 5));
    for (size_t offset : {16, 18, 24})
        e[offset] = uint8_t(date), e[offset + 1] = uint8_t(date >> 8);
    for (size_t offset : {14, 22})
        e[offset] = uint8_t(time), e[offset + 1] = uint8_t(time >> 8);
    e[20] = uint8_t(cluster >> 16);
    e[21] = uint8_t(cluster >> 24);
    e[26] = uint8_t(cluster);
    e[27] = uint8_t(cluster >> 8);
    e[28] = uint8_t(size);
    e[29] = uint8_t(size >> 8);
    e[30] = uint8_t(size >> 16);
    e[31] = uint8_t(size >> 24);
    return e;
}

inline Sector sectorOf(std::initializer_list<Entry> entries)
{
    Sector s{};
    size_t i = 0;
    for (const Entry& e : entries)
        std::memcpy(&s[32 * i++], e.data(), 32);
    return s;
}

/// The first sector of a subdirectory at cluster self: ".", "..", and one file whose data
/// begins at cluster file (0: no file).
inline Sector subdirectorySector(uint32_t self, uint32_t parent, uint32_t file = 0,
                                 uint32_t fileSize = 1000)
{
    if (file == 0)
        return sectorOf({shortEntry(".          ", 0x10, self), shortEntry("..         ", 0x10, parent)});
    return sectorOf({shortEntry(".          ", 0x10, self), shortEntry("..         ", 0x10, parent),
                     shortEntry("PHOTO   JPG", 0x20, file, fileSize)});
}

/// A continuation sector of a directory: two files.
inline Sector continuationSector(uint32_t firstFile, uint32_t secondFile)
{
    return sectorOf({shortEntry("IMG_0001JPG", 0x20, firstFile, 5000),
                     shortEntry("IMG_0002JPG", 0x20, secondFile, 5000)});
}

/// A root directory sector: a volume label and one file.
inline Sector rootSector(uint32_t file)
{
    return sectorOf({shortEntry("KXVOLUME   ", 0x08, 0), shortEntry("README  TXT", 0x20, file, 300)});
}

// --- Generated images -----------------------------------------------------------------------

/// The images of make-layout-images.sh.
inline const KxTest::GeneratedFixture& layoutImages()
{
    return KxSectorTest::generatedImages({"mkfs.fat", "mkfs.exfat", "sfdisk", "mmd", "mcopy"}, "make-layout-images.sh");
}

#define KX_REQUIRE_LAYOUT_IMAGES(dir)                               \
    KX_REQUIRE_FIXTURE(::KxLayoutTest::layoutImages());             \
    const std::filesystem::path dir = ::KxLayoutTest::layoutImages().FFolder

}  // namespace KxLayoutTest
