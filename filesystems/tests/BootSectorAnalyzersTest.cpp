/*
 * Checks the recognisers of FAT12/FAT16, FAT32 and exFAT boot sectors, first on sectors built in
 * memory and then on disk images. Builders turn parameters with valid defaults into a sector; a
 * test alters some of them, places the sector in a view and calls analyzeAt. A rejected sector
 * gives null, an accepted one a component whose kind, fields, text form and backup copy are
 * compared with expected values.
 */
#include "FileSystems/AnalyzerExFATBootSector.h"
#include "FileSystems/AnalyzerFAT1XBootSector.h"
#include "FileSystems/AnalyzerFAT32BootSector.h"
#include "FileSystems/ComponentExFATBootSector.h"
#include "FileSystems/ComponentFAT1XBootSector.h"
#include "FileSystems/ComponentFAT32BootSector.h"
#include "SectorTestSupport.h"

#include <gtest/gtest.h>

using namespace FileSystems;
using namespace KxSectorTest;

namespace
{

// The defaults describe a valid FAT16 volume. The data area starts at 1 + 2 x 64 + 32 = 161, the
// root directory taking 512 x 32 / 512 = 32 sectors, which leaves (65536 - 161) / 4 = 16343 whole
// clusters.
struct FAT1XParams
{
    uint16_t FBytesPerSector = 512;
    uint8_t FSectorsPerCluster = 4;
    uint16_t FReserved = 1;
    uint8_t FFATs = 2;
    uint16_t FRootEntries = 512;
    uint32_t FTotalSectors = 65536;
    uint16_t FSectorsPerFAT = 64;
    const char* FLabel = "FAT16   ";
};

Sector fat1xBootSector(const FAT1XParams& p)
{
    Sector s{};
    s[0] = 0xEB;
    s[1] = 0x3C;
    s[2] = 0x90;
    putText(s, 3, "mkfs.fat");
    put16(s, 11, p.FBytesPerSector);
    s[13] = p.FSectorsPerCluster;
    put16(s, 14, p.FReserved);
    s[16] = p.FFATs;
    put16(s, 17, p.FRootEntries);
    // The 16-bit field holds at most 65535, so the default of 65536 already goes into the 32-bit
    // field and leaves the short one 0.
    if (p.FTotalSectors < 65536)
        put16(s, 19, uint16_t(p.FTotalSectors));
    else
        put32(s, 32, p.FTotalSectors);
    s[21] = 0xF8;
    put16(s, 22, p.FSectorsPerFAT);
    putText(s, 54, p.FLabel);
    sign(s);
    return s;
}

// With two FATs the data area starts at 32 + 2 x 630 = 1292, leaving 81920 - 1292 = 80628
// one-sector clusters. A FAT of 630 sectors has room for 630 x 128 = 80640 entries, enough for
// these and the two reserved ones.
struct FAT32Params
{
    uint16_t FBytesPerSector = 512;
    uint8_t FSectorsPerCluster = 1;
    uint16_t FReserved = 32;
    uint32_t FTotalSectors = 81920;
    uint32_t FSectorsPerFAT = 630;
    uint16_t FBackup = 6;
};

Sector fat32BootSector(const FAT32Params& p)
{
    Sector s{};
    s[0] = 0xEB;
    s[1] = 0x58;
    s[2] = 0x90;
    put16(s, 11, p.FBytesPerSector);
    s[13] = p.FSectorsPerCluster;
    put16(s, 14, p.FReserved);
    s[16] = 2;
    put32(s, 32, p.FTotalSectors);
    put32(s, 36, p.FSectorsPerFAT);
    put32(s, 44, 2);
    put16(s, 48, 1);
    // Counted from the volume's first sector, so a boot sector at 3 with the default 6 has its
    // copy at 9.
    put16(s, 50, p.FBackup);
    putText(s, 82, "FAT32   ");
    sign(s);
    return s;
}

// Both sizes are powers of two: shifts 9 and 3 mean 512-byte sectors and 8 sectors, or 4096 bytes,
// per cluster. With these defaults the heap fills the volume exactly, 4096 + 7680 x 8 = 65536
// sectors; other shifts leave the counts as they are.
Sector exfatBootSector(uint8_t sectorShift = 9, uint8_t clusterShift = 3)
{
    Sector s{};
    s[0] = 0xEB;
    s[1] = 0x76;
    s[2] = 0x90;
    putText(s, 3, "EXFAT   ");
    put64(s, 72, 65536);
    put32(s, 80, 2048);
    put32(s, 84, 64);
    put32(s, 88, 4096);
    put32(s, 92, 7680);
    put32(s, 96, 5);
    s[108] = sectorShift;
    s[109] = clusterShift;
    s[110] = 1;
    sign(s);
    return s;
}

/// The kind each recogniser gives for the sector at 0 of view (0 for none).
std::array<uint32_t, 3> kinds(SectorView& view)
{
    AnalyzerFAT1XBootSector fat1x;
    AnalyzerFAT32BootSector fat32;
    AnalyzerExFATBootSector exfat;
    // Each recogniser has its own slot, so a sector taken by two of them shows up as a mismatch.
    std::array<uint32_t, 3> result{};
    Analyzer* analyzers[] = {&fat1x, &fat32, &exfat};
    for (int i = 0; i < 3; ++i)
        if (auto c = analyzeAt(*analyzers[i], view, 0))
            result[i] = c->componentType();
    return result;
}

}  // namespace

// Runs all three recognisers on every sector, so a case proves both who accepts it and that the
// others refuse it.
TEST(BootSectorAnalyzers, WhichRecogniserTakesWhichSector)
{
    // Starts from the valid defaults, so a rejection comes from the values the case changes.
    auto fat1x = [](auto change) {
        FAT1XParams p;
        change(p);
        return fat1xBootSector(p);
    };
    auto fat32 = [](auto change) {
        FAT32Params p;
        change(p);
        return fat32BootSector(p);
    };
    struct Case
    {
        const char* FName;
        Sector FSector;
        std::array<uint32_t, 3> FKinds;  // FAT1X, FAT32, exFAT recogniser
    };
    const std::array<uint32_t, 3> none{};
    const std::array<uint32_t, 3> isFAT12{ctFAT12BootSector, 0, 0};
    const std::array<uint32_t, 3> isFAT16{ctFAT16BootSector, 0, 0};
    // Several cases sit on either side of a limit: 128 reserved sectors pass for FAT16 and 129 do
    // not, 32768 pass for FAT32 and 32769 do not, and exFAT shifts of 9 + 16 = 25 (32 MiB) pass
    // where 26 fails. For the FAT12 count, 8100 - 1 - 16 - 32 = 8051 sectors make 2012 clusters;
    // 70000 sectors at one per cluster make 69839, too many for FAT16.
    const Case cases[] = {
        {"zeros", filled(0), none},
        {"0xFF", filled(0xFF), none},
        {"FAT16", fat1x([](FAT1XParams&) {}), isFAT16},
        {"no signature", [&] { Sector s = fat1x([](FAT1XParams&) {}); s[511] = 0; return s; }(), none},
        {"generic label", fat1x([](FAT1XParams& p) { p.FLabel = "FAT     "; }), none},
        // The cluster count decides FAT12 or FAT16, whatever the label says.
        {"FAT16 label, 2000 clusters", fat1x([](FAT1XParams& p) { p.FTotalSectors = 8000 + 100; p.FSectorsPerFAT = 8; }), isFAT12},
        {"FAT12 label, 16000 clusters", fat1x([](FAT1XParams& p) { p.FLabel = "FAT12   "; }), isFAT16},
        {"FAT12 of 8192-byte clusters", fat1x([](FAT1XParams& p) { p.FLabel = "FAT12   "; p.FBytesPerSector = 1024; p.FSectorsPerCluster = 8; p.FTotalSectors = 8000; }), none},
        {"FAT16 of 8192-byte clusters", fat1x([](FAT1XParams& p) { p.FBytesPerSector = 1024; p.FSectorsPerCluster = 8; p.FTotalSectors = 50000; }), isFAT16},
        {"FAT16 of 65536-byte clusters", fat1x([](FAT1XParams& p) { p.FSectorsPerCluster = 128; p.FTotalSectors = 700000; }), isFAT16},
        {"FAT16 of 131072-byte clusters", fat1x([](FAT1XParams& p) { p.FBytesPerSector = 1024; p.FSectorsPerCluster = 128; p.FTotalSectors = 700000; }), none},
        {"too many clusters for FAT16", fat1x([](FAT1XParams& p) { p.FSectorsPerCluster = 1; p.FTotalSectors = 70000; }), none},
        {"sectors end before the data area", fat1x([](FAT1XParams& p) { p.FTotalSectors = 100; }), none},
        {"reserved 0", fat1x([](FAT1XParams& p) { p.FReserved = 0; }), none},
        {"reserved 128", fat1x([](FAT1XParams& p) { p.FReserved = 128; }), isFAT16},
        {"reserved 129", fat1x([](FAT1XParams& p) { p.FReserved = 129; }), none},
        {"256-byte sectors", fat1x([](FAT1XParams& p) { p.FBytesPerSector = 256; }), none},
        {"3 sectors per cluster", fat1x([](FAT1XParams& p) { p.FSectorsPerCluster = 3; }), none},
        {"0 sectors per cluster", fat1x([](FAT1XParams& p) { p.FSectorsPerCluster = 0; }), none},
        {"FAT32", fat32([](FAT32Params&) {}), {0, ctFAT32BootSector, 0}},
        {"FAT32 reserved 0", fat32([](FAT32Params& p) { p.FReserved = 0; }), none},
        {"FAT32 reserved 32768", fat32([](FAT32Params& p) { p.FReserved = 32768; p.FTotalSectors = 200000; }), {0, ctFAT32BootSector, 0}},
        {"FAT32 reserved 32769", fat32([](FAT32Params& p) { p.FReserved = 32769; p.FTotalSectors = 200000; }), none},
        {"FAT32 of 131072-byte clusters", fat32([](FAT32Params& p) { p.FBytesPerSector = 1024; p.FSectorsPerCluster = 128; }), none},
        {"FAT32 sectors end inside the FATs", fat32([](FAT32Params& p) { p.FTotalSectors = 1000; }), none},
        {"exFAT", exfatBootSector(), {0, 0, ctExFATBootSector}},
        {"exFAT byte 40 set", [] { Sector s = exfatBootSector(); s[40] = 1; return s; }(), none},
        {"exFAT 8192-byte sectors", exfatBootSector(13, 0), none},
        {"exFAT 256-byte sectors", exfatBootSector(8, 1), none},
        {"exFAT 64 MiB clusters", exfatBootSector(9, 17), none},
        {"exFAT 32 MiB clusters", exfatBootSector(9, 16), {0, 0, ctExFATBootSector}},
        {"exFAT huge cluster shift", exfatBootSector(9, 200), none},
    };
    for (const Case& c : cases) {
        SectorView view(32);
        view.set(0, c.FSector);
        // EXPECT lets the remaining cases run after a mismatch, and the name tells which one
        // failed.
        EXPECT_EQ(kinds(view), c.FKinds) << c.FName;
    }
}

TEST(BootSectorAnalyzers, FAT1XFieldsAndShortForm)
{
    SectorView view(4);
    view.set(0, fat1xBootSector({}));
    AnalyzerFAT1XBootSector analyzer;
    const auto component = analyzeAt(analyzer, view, 0);
    const auto* bs = dynamic_cast<const ComponentFAT1XBootSector*>(component.get());
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(bs->bytesPerSector(), 512u);
    EXPECT_EQ(bs->sectorCount(), 65536u);
    EXPECT_EQ(bs->fatCount(), 2u);
    EXPECT_EQ(bs->sectorsPerFAT(), 64u);
    EXPECT_EQ(bs->firstFATSector(), 1u);
    EXPECT_EQ(bs->rootDirSectorCount(), 32u);
    EXPECT_EQ(bs->clusterSize(), 2048u);
    // The division drops the 3 sectors left over after the last whole cluster.
    EXPECT_EQ(bs->clusterCount(), (65536u - 1 - 128 - 32) / 4);
    EXPECT_EQ(bs->toString(), "FAT16BS [0,1>(1): FAT 1 Root 129 Data 161 ClusterSize 2048 ClusterCount 16343");
}

// A backup is reported as a subcomponent only when it can be read and matches; in the other cases
// the main boot sector must still be recognised, just without one.
TEST(BootSectorAnalyzers, FAT32BackupCopy)
{
    const Sector boot = fat32BootSector({});
    AnalyzerFAT32BootSector analyzer;

    SectorView same(16);
    same.set(3, boot);
    same.set(9, boot);
    auto component = analyzeAt(analyzer, same, 3);
    ASSERT_NE(component, nullptr);
    ASSERT_EQ(component->subComponents().size(), 1u);
    const auto& copy = *component->subComponents()[0];
    EXPECT_EQ(copy.componentType(), ctFAT32BootSectorCopy);
    EXPECT_EQ(copy.sectorIndex(), 9u);
    // The data sector is relative to the volume: 1292, not 1295, although the boot sector lies at
    // 3.
    EXPECT_EQ(component->toString(), "FAT32BS [3,4>(1): FAT 32 Data 1292 ClusterSize 512 ClusterCount 80628 RootCluster 2");

    SectorView differs(16);
    differs.set(3, boot);
    differs.set(9, boot);
    // One changed bit far from the signature is enough for the copy not to be reported.
    differs.sector(9)[100] ^= 1;
    component = analyzeAt(analyzer, differs, 3);
    ASSERT_NE(component, nullptr);
    EXPECT_TRUE(component->subComponents().empty());

    SectorView unreadable(16);
    unreadable.set(3, boot);
    unreadable.fail(9);
    component = analyzeAt(analyzer, unreadable, 3);
    ASSERT_NE(component, nullptr);
    EXPECT_TRUE(component->subComponents().empty());

    FAT32Params noBackup;
    // An offset of 0 points back at the boot sector, which would match itself, so it has to mean
    // that there is no backup.
    noBackup.FBackup = 0;
    SectorView zero(16);
    zero.set(0, fat32BootSector(noBackup));
    component = analyzeAt(analyzer, zero, 0);
    ASSERT_NE(component, nullptr);
    EXPECT_TRUE(component->subComponents().empty());
}

TEST(BootSectorAnalyzers, ExFATFieldsAndBackupCopy)
{
    // Placing the volume at sector 1 instead of 0 tells offsets within the volume from device
    // sectors: the copy belongs at 1 + 12 = 13.
    SectorView view(32);
    view.set(1, exfatBootSector(9, 16));
    view.set(13, exfatBootSector(9, 16));
    AnalyzerExFATBootSector analyzer;
    const auto component = analyzeAt(analyzer, view, 1);
    const auto* bs = dynamic_cast<const ComponentExFATBootSector*>(component.get());
    ASSERT_NE(bs, nullptr);
    // 512 << 16, the largest cluster size the table above accepts.
    EXPECT_EQ(bs->clusterSize(), 33554432u);
    // This is the distance from the boot sector, while sectorIndex() of the copy below is the
    // device sector 13.
    EXPECT_EQ(bs->bootSectorCopySectorIndex(), 12u);
    EXPECT_EQ(bs->clusterHeapOffset(), 4096u);
    ASSERT_EQ(bs->subComponents().size(), 1u);
    const auto* copy = dynamic_cast<const ComponentExFATBootSector*>(bs->subComponents()[0].get());
    EXPECT_EQ(copy->componentType(), ctExFATBootSectorCopy);
    EXPECT_EQ(copy->sectorIndex(), 13u);
    EXPECT_EQ(copy->bootSectorCopySectorIndex(), 0u);
    EXPECT_EQ(bs->toString(), "ExFATBS [1,2>(1): FAT 2048 Data 4096 ClusterSize 33554432 ClusterCount 7680 RootCluster 5");
}

// Repeats the checks on whole images, where a volume may start past sector 0 and have sectors
// larger than 512 bytes.
TEST(BootSectorAnalyzersImages, MkfsVolumesAndTheirBackups)
{
    KX_REQUIRE_SECTOR_IMAGES(dir);
    struct Case
    {
        const char* FImage;
        uint64_t FSector;
        uint32_t FKind;
        uint64_t FBackupSector;  // 0: none expected
    };
    // Sector numbers are in 512-byte units from the start of the image, backups included: in
    // mbr.img the FAT32 copy is at 2048 + 6 = 2054 and the exFAT copy at 131072 + 12 = 131084.
    const Case cases[] = {
        {"fat12-s512.img", 0, ctFAT12BootSector, 0},
        {"fat12-s4096.img", 0, ctFAT12BootSector, 0},
        {"fat16-s512.img", 0, ctFAT16BootSector, 0},
        {"fat16-s512-c8k.img", 0, ctFAT16BootSector, 0},
        {"fat16-s4096.img", 0, ctFAT16BootSector, 0},
        {"fat16-offset.img", 2048, ctFAT16BootSector, 0},
        {"fat32-s512.img", 0, ctFAT32BootSector, 6},
        // The backup lies 6 volume sectors (48 device sectors) further; 6 is looked at.
        {"fat32-s4096.img", 0, ctFAT32BootSector, 0},
        {"fat32-f3.img", 0, ctFAT32BootSector, 9},
        {"exfat.img", 0, ctExFATBootSector, 12},
        {"exfat-c64k.img", 0, ctExFATBootSector, 12},
        {"exfat-s4096.img", 0, ctExFATBootSector, 0},
        {"mbr.img", 2048, ctFAT32BootSector, 2054},
        {"mbr.img", 92160, ctFAT16BootSector, 0},
        {"mbr.img", 120832, ctFAT12BootSector, 0},
        {"mbr.img", 131072, ctExFATBootSector, 131084},
        {"fat32-noboot.img", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.FImage) + " sector " + std::to_string(c.FSector));
        if (!std::filesystem::exists(dir / c.FImage))
            continue;  // exfat-s4096.img needs loop devices
        ImageView view(dir / c.FImage);
        AnalyzerFAT1XBootSector fat1x;
        AnalyzerFAT32BootSector fat32;
        AnalyzerExFATBootSector exfat;
        std::vector<std::unique_ptr<Component>> found;
        // All three recognisers get the sector, so the size check below also fails when two of
        // them claim it.
        for (Analyzer* a : std::initializer_list<Analyzer*>{&fat1x, &fat32, &exfat})
            if (auto component = analyzeAt(*a, view, c.FSector))
                found.push_back(std::move(component));
        // Kind 0 marks an image whose sector no recogniser may accept.
        if (c.FKind == 0) {
            EXPECT_TRUE(found.empty());
            continue;
        }
        // ASSERT leaves the whole test, so images after a failing one are not tried; the trace
        // above names the one that failed.
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0]->componentType(), c.FKind);
        if (c.FBackupSector == 0) {
            EXPECT_TRUE(found[0]->subComponents().empty());
        } else {
            ASSERT_EQ(found[0]->subComponents().size(), 1u);
            EXPECT_EQ(found[0]->subComponents()[0]->sectorIndex(), c.FBackupSector);
        }
    }
}
