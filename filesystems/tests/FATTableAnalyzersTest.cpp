/*
 * Checks how FAT12, FAT16, FAT32 and exFAT allocation tables are recognised, measured and judged.
 * Most tests pack entry values into an in-memory sector view with the put helpers, run an analyzer
 * at the table's first sector, and downcast the returned component to read its copy count, sectors
 * per copy and sector range. Others call the building blocks directly: the first-sector tests, the
 * chain evaluation, the FAT12 reader and the entry cache. The last test runs the same analyzers
 * over volume images and takes the expected geometry of the FAT volumes from their boot sectors.
 */
#include "FileSystems/AnalyzerExFATTable.h"
#include "FileSystems/AnalyzerFAT12Table.h"
#include "FileSystems/AnalyzerFAT16Table.h"
#include "FileSystems/AnalyzerFAT32Table.h"
#include "FileSystems/ComponentExFATBootSector.h"
#include "FileSystems/ComponentFAT1XBootSector.h"
#include "FileSystems/ComponentFAT1XTable.h"
#include "FileSystems/ComponentFAT32BootSector.h"
#include "FileSystems/ComponentFAT32XTable.h"
#include "FileSystems/FATEntryCache.h"
#include "FileSystems/FATTables.h"
#include "SectorTestSupport.h"

#include <gtest/gtest.h>

using namespace FileSystems;
using namespace KxSectorTest;

namespace
{

/// Packs 12-bit entries from entry 0 on into consecutive sectors starting at first.
void putFAT12(SectorView& view, uint64_t first, const std::vector<uint16_t>& entries)
{
    // The spare bytes leave room for the last three-byte group when the entry count is odd. They
    // are also written out as zeros, so a table that exactly fills its sectors spills a few zero
    // bytes into the sector after it.
    std::vector<uint8_t> bytes((entries.size() * 3 + 1) / 2 + 3, 0);
    for (size_t i = 0; i + 1 < entries.size() + 1; i += 2) {
        const uint32_t low = entries[i];
        const uint32_t high = i + 1 < entries.size() ? entries[i + 1] : 0;
        // Two entries share 24 bits, the even one in the low half: 3 and 0xFFF give 0xFFF003,
        // stored as 03 F0 FF. Values must fit in 12 bits, or they run into their neighbour.
        const uint32_t v = low | (high << 12);
        bytes[i / 2 * 3] = uint8_t(v);
        bytes[i / 2 * 3 + 1] = uint8_t(v >> 8);
        bytes[i / 2 * 3 + 2] = uint8_t(v >> 16);
    }
    for (size_t b = 0; b < bytes.size(); ++b)
        view.sector(first + b / 512)[b % 512] = bytes[b];
}

// A sector holds 256 entries, so entry 256 lands at offset 0 of the second sector. Bytes beyond
// the last entry keep what the view held before.
void putFAT16(SectorView& view, uint64_t first, const std::vector<uint16_t>& entries)
{
    for (size_t i = 0; i < entries.size(); ++i)
        put16(view.sector(first + i / 256), (i % 256) * 2, entries[i]);
}

// A sector holds 128 entries. All 32 bits are stored as given, so the caller decides what the top
// four bits contain.
void putFAT32(SectorView& view, uint64_t first, const std::vector<uint32_t>& entries)
{
    for (size_t i = 0; i < entries.size(); ++i)
        put32(view.sector(first + i / 128), (i % 128) * 4, entries[i]);
}

/// F8 FF FF ..., a chain 2 -> 3 -> end and a single-cluster file at 4.
std::vector<uint16_t> smallFAT16() { return {0xFFF8, 0xFFFF, 3, 0xFFFF, 0xFFFF}; }

// Gives null for an empty pointer as well as for another component type, so callers assert on the
// result before using it. The unique_ptr keeps ownership, and the result dangles once that pointer
// is reassigned.
template <class T>
const T* as(const std::unique_ptr<Component>& c)
{
    return dynamic_cast<const T*>(c.get());
}

}  // namespace

TEST(FATTables, FirstSectorTests)
{
    // The deduced return type is a plain value, so the sector is copied out before the local view
    // is destroyed.
    auto fat16 = [](std::vector<uint16_t> e) {
        SectorView v(1);
        putFAT16(v, 0, e);
        return v.sector(0);
    };
    auto fat32 = [](std::vector<uint32_t> e) {
        SectorView v(1);
        putFAT32(v, 0, e);
        return v.sector(0);
    };
    const Sector zeros = filled(0), ones = filled(0xFF);
    for (const Sector* s : {&zeros, &ones}) {
        EXPECT_FALSE(isFAT12TableStart(s->data()));
        EXPECT_FALSE(isFAT16TableStart(s->data()));
        EXPECT_FALSE(isFAT32TableStart(s->data()));
        EXPECT_FALSE(isExFATTableStart(s->data()));
    }
    // An empty FAT16 start passes the FAT12 test too.
    const Sector emptyFAT16 = fat16({0xFFF8, 0xFFFF});
    // The bytes F8 FF FF FF 00 00 read as 12-bit entries give 0xFF8, 0xFFF, 0x0FF and 0, and the
    // FAT12 test accepts these too.
    EXPECT_TRUE(isFAT16TableStart(emptyFAT16.data()));
    EXPECT_TRUE(isFAT12TableStart(emptyFAT16.data()));
    EXPECT_TRUE(isFAT16TableStart(fat16({0xFFF8, 0x7FFF}).data()));  // the dirty flag
    // 0x7FFF has only bit 15 cleared, while 0x3FFF has bit 14 cleared as well, and that
    // combination is refused.
    EXPECT_FALSE(isFAT16TableStart(fat16({0xFFF8, 0x3FFF}).data()));
    // A bad-cluster mark (0xFFF7) is invalid in FAT16; 0xFF7 is valid in FAT12.
    EXPECT_FALSE(isFAT16TableStart(fat16({0xFFF8, 0xFFFF, 0, 0, 0, 0, 0, 0xFFF7}).data()));
    EXPECT_TRUE(isValidFAT12Entry(0xFF7));
    EXPECT_FALSE(isFAT16TableStart(fat16({0xFFF8, 0xFFFF, 0, 1}).data()));

    SectorView v12(1);
    // Entry 5 holds 1, which no chain can contain because data clusters start at 2. This is the
    // FAT12 counterpart of the FAT16 case above.
    putFAT12(v12, 0, {0xFF8, 0xFFF, 0, 0, 0, 1});
    EXPECT_FALSE(isFAT12TableStart(v12.sector(0).data()));

    EXPECT_TRUE(isFAT32TableStart(fat32({0x0FFFFFF8, 0xFFFFFFFF, 0x0FFFFFFF}).data()));
    EXPECT_TRUE(isFAT32TableStart(fat32({0xFFFFFFF8, 0x0FFFFFF8}).data()));
    EXPECT_TRUE(isFAT32TableStart(fat32({0x0FFFFFF8, 0x0FFFFFFF}).data()));  // as mkfs.fat writes it
    EXPECT_TRUE(isFAT32TableStart(fat32({0x0FFFFFF8, 0x07FFFFFF}).data()));  // dirty volume
    EXPECT_FALSE(isFAT32TableStart(fat32({0x0FFFFFF8, 0x0FFFFFF0}).data()));
    EXPECT_FALSE(isFAT32TableStart(fat32({0x0FFFFFF0, 0xFFFFFFFF}).data()));
    // The top four bits may be set in the two leading entries, but not in this cluster entry,
    // although its low 28 bits hold just 0xF.
    EXPECT_FALSE(isFAT32TableStart(fat32({0x0FFFFFF8, 0xFFFFFFFF, 0x1000000F}).data()));
    EXPECT_TRUE(isExFATTableStart(fat32({0xFFFFFFF8, 0xFFFFFFFF, 0xFFFFFFFF, 3, 0xFFFFFFF7}).data()));
    EXPECT_FALSE(isExFATTableStart(fat32({0xFFFFFFF8, 0xFFFFFFFF, 0xFFFFFFFA}).data()));
}

TEST(FATTables, ChainCheck)
{
    struct Case
    {
        const char* FName;
        std::vector<uint16_t> FEntries;
        uint32_t FWellFormed, FFaults;
    };
    // Entries 0 and 1 are the table's head, so cluster 2 is the third value in each list. A loop
    // counts as one fault however many clusters it has, and a chain joining the middle of a
    // finished one is a fault that leaves the finished one counted.
    const Case cases[] = {
        {"empty", {0xFFF8, 0xFFFF, 0, 0}, 0, 0},
        {"loop 2 -> 3 -> 2", {0xFFF8, 0xFFFF, 3, 2}, 0, 1},
        {"2 -> 3 -> end, then 4 -> 3", {0xFFF8, 0xFFFF, 3, 0xFFFF, 3}, 1, 1},
        {"3 -> end, then 2 runs into its head and joins", {0xFFF8, 0xFFFF, 3, 0xFFFF}, 1, 0},
        {"chain out of the table", {0xFFF8, 0xFFFF, 9, 0}, 0, 1},
        {"chain into a free cluster", {0xFFF8, 0xFFFF, 3, 0}, 0, 1},
        {"entry 1 counts as a fault", {0xFFF8, 0xFFFF, 1, 0xFFFF}, 1, 1},
    };
    for (const Case& c : cases) {
        // The starting value 99 differs from every expected count, so a result that is never
        // written shows up even where 0 is expected.
        uint32_t wellFormed = 99, faults = 99;
        evaluateFAT16Chains(c.FEntries, wellFormed, faults);
        EXPECT_EQ(wellFormed, c.FWellFormed) << c.FName;
        EXPECT_EQ(faults, c.FFaults) << c.FName;
    }
    uint32_t wellFormed, faults;
    // Clusters 2 and 3 each hold an end value, 0xFF7 and 0xFF0, and so make two single-cluster
    // chains.
    evaluateFAT12Chains({0xFF8, 0xFFF, 0xFF7, 0xFF0}, wellFormed, faults);  // 0xFF0-0xFFF end
    EXPECT_EQ(wellFormed, 2u);
    EXPECT_EQ(faults, 0u);
    // With one fault, three well-formed chains are enough and two are not. A table with no chains
    // at all passes, so an empty volume is not turned away.
    EXPECT_TRUE(chainCheckPasses(3, 1));
    EXPECT_FALSE(chainCheckPasses(2, 1));
    EXPECT_TRUE(chainCheckPasses(0, 0));
}

TEST(FATTables, FAT12ReaderFollowsThePackingAcrossSectors)
{
    // One table sector followed by a sector that fails the continuation test at offset 1: the
    // group at bytes 510-512 reached into it and is dropped.
    SectorView view(4);
    putFAT12(view, 0, {0xFF8, 0xFFF});
    view.sector(1).fill(0);
    view.sector(1)[1] = 0x01;  // entry value 1 in the first whole group (offset 1)
    FAT16EntryList entries;
    ASSERT_TRUE(readFAT12Table(view, 0, 12, entries));
    // 512 bytes hold 170 whole three-byte groups, or 340 entries. The two bytes left over need the
    // first byte of the next sector.
    EXPECT_EQ(entries.size(), 340u);

    // Three sectors of consecutive chains decode to the values written, across both
    // sector boundaries.
    SectorView chains(8);
    // 1024 entries take 1536 bytes, exactly three sectors. The first boundary splits a group after
    // two bytes (510-512), the second after one byte (1023-1025), so both ways of straddling are
    // covered.
    std::vector<uint16_t> written(1024);
    written[0] = 0xFF8;
    written[1] = 0xFFF;
    for (uint16_t i = 2; i < 1023; ++i)
        written[i] = i + 1;
    written[1023] = 0xFFF;
    putFAT12(chains, 0, written);
    entries.clear();
    ASSERT_TRUE(readFAT12Table(chains, 0, 3, entries));
    // The size must be asserted first, since std::equal reads 1024 elements from the decoded list
    // without checking its end.
    ASSERT_GE(entries.size(), 1024u);
    EXPECT_TRUE(std::equal(written.begin(), written.end(), entries.begin()));

    SectorView missing(1);
    entries.clear();
    EXPECT_FALSE(readFAT12Table(missing, 5, 12, entries));
}

TEST(FATTables, FAT12TableWithTwoCopies)
{
    SectorView view(40);
    // Nine sectors of 512 bytes hold 3072 entries of a byte and a half each.
    std::vector<uint16_t> fat(9 * 512 * 2 / 3, 0);
    fat[0] = 0xFF8;
    fat[1] = 0xFFF;
    fat[2] = 3;
    fat[3] = 0xFFF;
    // The copies are written in ascending order because each spills three zero bytes into the
    // following sector. The second copy overwrites the first one's spill at sector 14, and the
    // fill of sector 23 covers its own.
    putFAT12(view, 5, fat);
    putFAT12(view, 14, fat);
    view.sector(23).fill(0x41);  // the root directory: not a table
    AnalyzerFAT12Table analyzer;
    const auto component = analyzeAt(analyzer, view, 5);
    const auto* table = as<ComponentFAT1XTable>(component);
    ASSERT_NE(table, nullptr);
    EXPECT_FALSE(table->claimsSectors());
    EXPECT_EQ(table->copyCount(), 2u);
    EXPECT_EQ(table->sectorsPerCopy(), 9u);
    // The end is exclusive: 5 + 2 * 9 = 23, the sector where the root directory begins.
    EXPECT_EQ(table->sectorRange(), Utils::Extent(5, 23));
    EXPECT_EQ(table->copies()[1][2], 3u);
    EXPECT_EQ(table->toString(), "FAT12Table [5,23>(18): FATCount 2 FATSectors 9");

    // A copy that fails the chain check is not counted.
    view.sector(14)[3] = 0x02;  // entry 2 -> 2: a loop
    view.sector(14)[4] = 0x30;  // entry 3 -> 3
    const auto oneCopy = analyzeAt(analyzer, view, 5);
    ASSERT_NE(oneCopy, nullptr);
    EXPECT_EQ(as<ComponentFAT1XTable>(oneCopy)->copyCount(), 1u);
}

TEST(FATTables, FAT16TableRecogniser)
{
    SectorView view(600);
    std::vector<uint16_t> fat(256 * 200, 0);
    const auto head = smallFAT16();
    std::copy(head.begin(), head.end(), fat.begin());
    putFAT16(view, 1, fat);
    putFAT16(view, 201, fat);
    view.sector(401).fill(0x41);
    AnalyzerFAT16Table fat16;
    const auto component = analyzeAt(fat16, view, 1);
    const auto* table = as<ComponentFAT1XTable>(component);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->componentType(), ctFAT16Table);
    EXPECT_EQ(table->copyCount(), 2u);
    EXPECT_EQ(table->sectorRange(), Utils::Extent(1, 401));

    // Mostly broken chains: rejected.
    std::vector<uint16_t> broken(256, 0);
    broken[0] = 0xFFF8;
    broken[1] = 0xFFFF;
    for (uint16_t i = 2; i < 256; ++i)
        broken[i] = i;  // each cluster points to itself
    SectorView bad(8);
    putFAT16(bad, 0, broken);
    // The 254 self-references give no well-formed chain, and here the analyzer returns no
    // component at all, unlike the FAT32 one, which returns a component with zero copies.
    EXPECT_EQ(analyzeAt(fat16, bad, 0), nullptr);
}

TEST(FATTables, FAT32TableMeasuresAndCountsCopies)
{
    SectorView view(1300);
    std::vector<uint32_t> fat(600 * 128, 0);
    fat[0] = 0x0FFFFFF8;
    fat[1] = 0xFFFFFFFF;
    // Cluster 2 is a chain of its own, and 3 to 2000 form one long chain over the first 16
    // sectors, ended by a different end mark.
    fat[2] = 0x0FFFFFFF;
    for (uint32_t i = 3; i < 2000; ++i)
        fat[i] = i + 1;
    fat[2000] = 0x0FFFFFF8;
    putFAT32(view, 10, fat);
    putFAT32(view, 610, fat);
    view.sector(1210).fill(0x41);
    AnalyzerFAT32Table analyzer;
    auto component = analyzeAt(analyzer, view, 10);
    auto* table = as<ComponentFAT32XTable>(component);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->sectorsPerFAT(), 600u);
    EXPECT_EQ(table->fatCount(), 2u);
    EXPECT_EQ(table->sectorRange(), Utils::Extent(10, 1210));
    EXPECT_EQ(table->toString(), "FAT32Table [10,1210>(1200): FATCount 2 FATSectors 600");

    // First copy with chains that mostly loop: a component without copies.
    std::vector<uint32_t> loops(128, 0);
    loops[0] = 0x0FFFFFF8;
    loops[1] = 0xFFFFFFFF;
    for (uint32_t i = 2; i < 100; ++i)
        loops[i] = i;
    // Only sector 10 is replaced. Entries 128 to 2000 in the later sectors still hold the earlier
    // chain, against 98 self-loops.
    putFAT32(view, 10, loops);
    component = analyzeAt(analyzer, view, 10);
    // The assignment above destroyed the previous component, so the typed pointer has to be
    // fetched again.
    table = as<ComponentFAT32XTable>(component);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->fatCount(), 0u);
    EXPECT_TRUE(table->sectorRange().isEmpty());

    // Shorter than 512 sectors: no FAT32 volume fits.
    SectorView small(700);
    std::vector<uint32_t> shortFAT(500 * 128, 0);
    shortFAT[0] = 0x0FFFFFF8;
    shortFAT[1] = 0xFFFFFFFF;
    putFAT32(small, 0, shortFAT);
    small.sector(500).fill(0x41);
    EXPECT_EQ(analyzeAt(analyzer, small, 0), nullptr);
}

TEST(FATTables, ExFATTableMeasurement)
{
    AnalyzerExFATTable analyzer;
    // A first sector followed by a sector of entry value 1: span 1.
    SectorView view(4000);
    putFAT32(view, 0, {0xFFFFFFF8, 0xFFFFFFFF, 0xFFFFFFFF});
    std::vector<uint32_t> ones(128, 1);
    putFAT32(view, 1, ones);
    auto component = analyzeAt(analyzer, view, 0);
    auto* table = as<ComponentFAT32XTable>(component);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->componentType(), ctExFATTable);
    EXPECT_EQ(table->sectorsPerFAT(), 1u);
    EXPECT_EQ(table->fatCount(), 1u);

    // Sectors with entries, then a long run of zeros: the run ends the measurement.
    putFAT32(view, 1, std::vector<uint32_t>(256, 0xFFFFFFFF));
    view.sector(3000).fill(0x41);
    component = analyzeAt(analyzer, view, 0);
    table = as<ComponentFAT32XTable>(component);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->sectorsPerFAT(), 3u);
}

TEST(FATTables, EntryCacheWindow)
{
    SectorView view(40);
    std::vector<uint32_t> entries(30 * 128);
    // Multiples of 7 make every entry distinct, so a read from the wrong position cannot match by
    // chance.
    for (uint32_t i = 0; i < entries.size(); ++i)
        entries[i] = i * 7;
    putFAT32(view, 5, entries);
    FATEntryCache cache;
    // The order matters: 511 and 512 lie on either side of a sector boundary, 3839 is the last
    // entry, and 100 jumps back after the far reads.
    for (uint32_t i : {0u, 1u, 511u, 512u, 3000u, 3839u, 100u})
        EXPECT_EQ(cache.entry(view, 5, 30, i), i * 7) << i;
    EXPECT_EQ(cache.entry(view, 5, 30, 3840), 0u);  // past the table
    // Sector 6 is the second sector of the table at 5, so its entry 0 is the old entry 128, which
    // holds 896.
    EXPECT_EQ(cache.entry(view, 6, 30, 0), 128u * 7);  // another table start: no stale window
    view.fail(20);
    // Without this, entries loaded before sector 20 began to fail could still be served from
    // memory.
    cache.clear();
    EXPECT_EQ(cache.entry(view, 5, 30, 15 * 128 + 3), 0u);  // its sector is unreadable
    // Entry 14 * 128 + 3 lies in sector 19, just before the failing one, and must still be
    // readable.
    EXPECT_EQ(cache.entry(view, 5, 30, 14 * 128 + 3), (14 * 128 + 3) * 7u);

    // A sector count from disk larger than the view: only present sectors are checked.
    uint32_t wellFormed, faults;
    cache.evaluateFAT32Chains(view, 5, 0xFFFFFFFF, wellFormed, faults);
    // The counts are not compared; the test passes if the call returns despite the huge sector
    // count.
    SUCCEED();
}

TEST(FATTableAnalyzersImages, TablesOfMkfsVolumes)
{
    KX_REQUIRE_SECTOR_IMAGES(dir);
    const char* images[] = {"fat12-s512.img", "fat12-s4096.img", "fat16-s512.img",
                            "fat16-s512-c8k.img", "fat16-s4096.img", "fat32-s512.img",
                            "fat32-s4096.img", "fat32-f3.img", "fat32-noboot.img"};
    for (const char* name : images) {
        SCOPED_TRACE(name);
        ImageView view(dir / name);
        // Geometry from the intact twin of the damaged image.
        ImageView geometry(dir / (std::string(name) == "fat32-noboot.img" ? "fat32-s512.img" : name));
        Sector boot;
        ASSERT_TRUE(geometry.readSector(0, boot));
        // The view counts 512-byte sectors, while the boot sector counts in the volume's own
        // sector size. With 4096-byte sectors units is 8, and both the FAT start and its length
        // are scaled by it.
        const uint32_t units = Utils::fromLittleEndian16(&boot[11]) / 512;
        const uint64_t firstFAT = uint64_t(Utils::fromLittleEndian16(&boot[14])) * units;
        // A zero 16-bit FAT size marks FAT32, whose size is in the 32-bit field at offset 36.
        const bool fat32 = Utils::fromLittleEndian16(&boot[22]) == 0;
        const uint64_t perFAT =
            uint64_t(fat32 ? Utils::fromLittleEndian32(&boot[36]) : Utils::fromLittleEndian16(&boot[22])) * units;
        const uint32_t copies = boot[16];

        AnalyzerFAT12Table fat12;
        AnalyzerFAT16Table fat16;
        AnalyzerFAT32Table fat32Analyzer;
        const std::string kind = name;
        // The casts give all branches the common base type, which the conditional needs to yield
        // one reference. The three analyzers are locals that outlive it.
        Analyzer& analyzer = kind.find("fat12") == 0 ? static_cast<Analyzer&>(fat12)
                             : kind.find("fat16") == 0 ? static_cast<Analyzer&>(fat16)
                                                       : static_cast<Analyzer&>(fat32Analyzer);
        const auto component = analyzeAt(analyzer, view, firstFAT);
        ASSERT_NE(component, nullptr);
        EXPECT_EQ(component->sectorRange(), Utils::Extent(firstFAT, firstFAT + copies * perFAT));
        // FAT12 and FAT16 share one component class and FAT32 has another, so the cast selects
        // which accessors to compare.
        if (const auto* t = as<ComponentFAT1XTable>(component)) {
            EXPECT_EQ(t->copyCount(), copies);
            EXPECT_EQ(t->sectorsPerCopy(), perFAT);
        } else {
            const auto* t32 = as<ComponentFAT32XTable>(component);
            ASSERT_NE(t32, nullptr);
            EXPECT_EQ(t32->fatCount(), copies);
            EXPECT_EQ(t32->sectorsPerFAT(), perFAT);
        }
    }

    for (const char* name : {"exfat.img", "exfat-c64k.img"}) {
        ImageView view(dir / name);
        Sector boot;
        ASSERT_TRUE(view.readSector(0, boot));
        AnalyzerExFATTable analyzer;
        // The FAT offset at byte 80 is used directly as a view sector, without the scaling applied
        // to the FAT volumes above.
        const auto component = analyzeAt(analyzer, view, Utils::fromLittleEndian32(&boot[80]));
        ASSERT_NE(component, nullptr) << name;
        EXPECT_EQ(as<ComponentFAT32XTable>(component)->fatCount(), 1u) << name;
    }
}
