/*
 * Checks how FAT directories are recognised at three levels: a 32-byte entry gets a kind, a
 * 512-byte sector gets a kind from its 16 entries, and a run of sectors becomes one component.
 * Helpers build entries with plausible stamps, and the tests then change a field or two, so a
 * rejection points to that field. Of the two parse modes, the one for sweeping unknown sectors is
 * stricter than the one for a known directory. The runs are read from a view filled sector by
 * sector; the last test reads generated volumes and follows the root's clusters to its
 * subdirectories.
 */
#include "FileSystems/AnalyzerFATDirectory.h"
#include "FileSystems/ComponentFATDirectory.h"
#include "FileSystems/FATDirectorySector.h"
#include "SectorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace FileSystems;
using namespace KxSectorTest;

namespace
{

using Entry = std::array<uint8_t, 32>;

// Packs a FAT date with the years since 1980 from bit 9, the month from bit 5 and the day below:
// date(2024, 5, 10) is 44 * 512 + 5 * 32 + 10 = 22698. Ranges are not checked, which lets the
// tests build month 13 or 31 April.
constexpr uint16_t date(uint32_t year, uint32_t month, uint32_t day)
{
    return uint16_t(((year - 1980) << 9) | (month << 5) | day);
}
// Seconds are stored halved, so an odd second is rounded down. 60 becomes 30, which fits the five
// bits but is no valid time.
constexpr uint16_t time(uint32_t hour, uint32_t minute, uint32_t second)
{
    return uint16_t((hour << 11) | (minute << 5) | (second / 2));
}

/// A short entry with plausible stamps; name11 holds the 11 name bytes.
Entry stampedShortEntry(const char* name11, uint8_t attributes, uint32_t cluster = 0, uint32_t size = 0)
{
    Entry e{};
    std::memcpy(e.data(), name11, 11);
    e[11] = attributes;
    Utils::toLittleEndian16(time(12, 30, 10), &e[14]);
    Utils::toLittleEndian16(date(2024, 5, 10), &e[16]);
    Utils::toLittleEndian16(date(2024, 5, 10), &e[18]);
    // The cluster number is split: for 0x12345678 the upper half 0x1234 goes to offset 20 and the
    // lower half 0x5678 to offset 26.
    Utils::toLittleEndian16(uint16_t(cluster >> 16), &e[20]);
    Utils::toLittleEndian16(time(12, 31, 0), &e[22]);
    Utils::toLittleEndian16(date(2024, 5, 10), &e[24]);
    Utils::toLittleEndian16(uint16_t(cluster), &e[26]);
    Utils::toLittleEndian32(size, &e[28]);
    return e;
}

/// A long-name part holding the given 13 UTF-16 units.
Entry longNameEntry(std::array<uint16_t, 13> units)
{
    // The 13 units lie in groups of 5, 6 and 2. The gaps keep clear of offsets 11 to 13, where the
    // attribute byte is, and of 26 and 27, the low cluster half of a short entry.
    static constexpr uint8_t offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    Entry e{};
    // Part number 1 with the bit 0x40 that marks the last part, so this one entry is a complete
    // long name.
    e[0] = 0x41;
    // The attribute value 0x0F is what tells a long-name part from a short entry.
    e[11] = 0x0F;
    for (int i = 0; i < 13; ++i)
        Utils::toLittleEndian16(units[i], &e[offsets[i]]);
    return e;
}

// Changes a copy, so the base entries in the tables stay valid for the rows that follow.
Entry with(Entry e, size_t offset, uint8_t value)
{
    e[offset] = value;
    return e;
}
// Writes any 16-bit field, so it also serves for the times at offsets 14 and 22, not only for the
// dates at 16, 18 and 24.
Entry withDate(Entry e, size_t offset, uint16_t value)
{
    Utils::toLittleEndian16(value, &e[offset]);
    return e;
}

// Entries fill the sector from its start and the rest stays zero, which reads as empty entries. At
// most 16 may be passed, since 16 * 32 bytes are the whole sector.
Sector directorySector(std::initializer_list<Entry> entries)
{
    Sector s{};
    size_t i = 0;
    for (const Entry& e : entries)
        std::memcpy(&s[32 * i++], e.data(), 32);
    return s;
}

}  // namespace

// Every row is classified in both modes. The expected kinds differ only for names with OEM bytes
// and for years after 2030, which the sweep rejects and a known directory accepts.
TEST(FATDirectoryEntryClassifier, KindsInBothModes)
{
    const Entry file = stampedShortEntry("README  TXT", 0x20, 5, 300);
    const Entry dir = stampedShortEntry("DCIM       ", 0x10, 3);
    // Five letters, the terminating 0 at index 5, then 0xFFFF as padding. Index 2 therefore lies
    // before the end and index 7 after it, which the rows with a changed unit rely on.
    const std::array<uint16_t, 13> fiveChars = {'H', 'e', 'l', 'l', 'o', 0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    auto lfnWith = [&](int index, uint16_t unit) {
        auto units = fiveChars;
        units[index] = unit;
        return longNameEntry(units);
    };
    struct Case
    {
        const char* FName;
        Entry FEntry;
        EFATDirEntryKind FSweep, FKnown;
    };
    // A first byte of 0xE5 marks a deleted entry: a file or directory keeps its kind, while a
    // label is rejected. A directory may have a size only when deleted. 29 February passes in
    // 2001, so the day limit does not depend on leap years. A zero creation date is accepted only
    // together with a zero creation time.
    const Case cases[] = {
        {"zeros", Entry{}, dekEmpty, dekEmpty},
        {"file", file, dekFile, dekFile},
        {"directory", dir, dekDirectory, dekDirectory},
        {"dot", stampedShortEntry(".          ", 0x10, 35), dekDot, dekDot},
        {"dot-dot", stampedShortEntry("..         ", 0x10, 0), dekDotDot, dekDotDot},
        {"dot as a file", stampedShortEntry(".          ", 0x20), dekInvalid, dekInvalid},
        {"dot followed by a letter", stampedShortEntry(".X         ", 0x10), dekInvalid, dekInvalid},
        {"label", stampedShortEntry("KXFAT16    ", 0x08), dekVolumeLabel, dekVolumeLabel},
        {"label with inner spaces", stampedShortEntry("MY DISK    ", 0x08), dekVolumeLabel, dekVolumeLabel},
        {"label with a letter after a space in its last three", stampedShortEntry("ABCDEFGHA B", 0x08), dekInvalid, dekInvalid},
        {"deleted label", with(stampedShortEntry("KXFAT16    ", 0x08), 0, 0xE5), dekInvalid, dekInvalid},
        {"long name of five characters", longNameEntry(fiveChars), dekLongName, dekLongName},
        {"long name: a letter after the end", lfnWith(7, 'A'), dekInvalid, dekInvalid},
        {"long name: 0xFFFF before the end", lfnWith(2, 0xFFFF), dekInvalid, dekInvalid},
        {"long name: a byte-order mark", lfnWith(0, 0xFEFF), dekInvalid, dekInvalid},
        {"attribute bit 6", with(file, 11, 0x60), dekInvalid, dekInvalid},
        {"lower-case letter", stampedShortEntry("readme  TXT", 0x20), dekInvalid, dekInvalid},
        {"space inside the base name", stampedShortEntry("AB CD   TXT", 0x20), dekInvalid, dekInvalid},
        {"space inside the extension", stampedShortEntry("README  T T", 0x20), dekInvalid, dekInvalid},
        {"long-name-only characters", stampedShortEntry("A+B,C;D=TXT", 0x20), dekFile, dekFile},
        {"asterisk", stampedShortEntry("A*      TXT", 0x20), dekInvalid, dekInvalid},
        {"OEM letter (0x81)", with(file, 2, 0x81), dekInvalid, dekFile},
        {"OEM letter in the extension", with(file, 9, 0xE1), dekInvalid, dekFile},
        {"OEM 0xE5 inside the name", with(file, 3, 0xE5), dekInvalid, dekFile},
        {"control byte", with(file, 2, 0x03), dekInvalid, dekInvalid},
        {"deleted file", with(file, 0, 0xE5), dekFile, dekFile},
        {"0x05 standing for 0xE5", with(file, 0, 0x05), dekFile, dekFile},
        {"deleted directory with a size", with(stampedShortEntry("OLD        ", 0x10, 9, 4096), 0, 0xE5), dekDirectory, dekDirectory},
        {"live directory with a size", stampedShortEntry("OLD        ", 0x10, 9, 4096), dekInvalid, dekInvalid},
        {"case flags", with(file, 12, 0x18), dekFile, dekFile},
        {"other reserved bits", with(file, 12, 0x01), dekInvalid, dekInvalid},
        {"tenths 199", with(file, 13, 199), dekFile, dekFile},
        {"tenths 200", with(file, 13, 200), dekInvalid, dekInvalid},
        {"29 February 2001", withDate(file, 24, date(2001, 2, 29)), dekFile, dekFile},
        {"30 February", withDate(file, 24, date(2001, 2, 30)), dekInvalid, dekInvalid},
        {"month 13", withDate(file, 16, date(2001, 13, 1)), dekInvalid, dekInvalid},
        {"31 April", withDate(file, 18, date(2010, 4, 31)), dekInvalid, dekInvalid},
        {"year 2030", withDate(file, 24, date(2030, 12, 31)), dekFile, dekFile},
        {"year 2031 (a camera with a wrong clock)", withDate(file, 24, date(2031, 1, 1)), dekInvalid, dekFile},
        {"year 2107", withDate(file, 16, date(2107, 1, 1)), dekInvalid, dekFile},
        {"seconds 60", withDate(file, 22, time(10, 10, 60)), dekInvalid, dekInvalid},
        {"creation stamp all zero", withDate(withDate(file, 14, 0), 16, 0), dekFile, dekFile},
        {"creation date zero, time set", withDate(file, 16, 0), dekInvalid, dekInvalid},
        {"access date zero", withDate(file, 18, 0), dekFile, dekFile},
    };
    const FATDirectoryEntryClassifier sweep(EFATDirParseMode::Sweep);
    const FATDirectoryEntryClassifier known(EFATDirParseMode::KnownDirectory);
    for (const Case& c : cases) {
        EXPECT_EQ(sweep.classify(c.FEntry.data()), c.FSweep) << c.FName << " (sweep)";
        EXPECT_EQ(known.classify(c.FEntry.data()), c.FKnown) << c.FName << " (known directory)";
    }
    // The two halves differ and neither is zero, so a swapped or dropped half would show in the
    // result.
    EXPECT_EQ(FATDirectoryEntryClassifier::firstCluster(stampedShortEntry("BIG     DAT", 0x20, 0x12345678).data()), 0x12345678u);
}

TEST(FATDirectorySector, SectorKinds)
{
    const Entry dot = stampedShortEntry(".          ", 0x10, 35);
    const Entry dotdot = stampedShortEntry("..         ", 0x10, 0);
    const Entry label = stampedShortEntry("KXFAT16    ", 0x08);
    const Entry file = stampedShortEntry("README  TXT", 0x20, 40, 300);
    const Entry lfn = longNameEntry({'a', 0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF});
    struct Case
    {
        const char* FName;
        Sector FSector;
        EFATDirSectorKind FKind;
    };
    // A label, or a "." that names cluster 0, makes a root start; a "." with a real cluster makes
    // a subdirectory start; neither makes a continuation. A single invalid entry, or a second
    // label, "." or "..", rejects the whole sector.
    const Case cases[] = {
        {"zeros", filled(0), dskEmpty},
        {"0xFF", filled(0xFF), dskNotDirectory},
        {"subdirectory start", directorySector({dot, dotdot, lfn, file}), dskSubdirectoryStart},
        {"root with a label", directorySector({label, file}), dskRootStart},
        {"dot with cluster 0", directorySector({stampedShortEntry(".          ", 0x10, 0), dotdot}), dskRootStart},
        {"continuation", directorySector({lfn, file, file}), dskContinuation},
        {"two labels", directorySector({label, label}), dskNotDirectory},
        {"two dots", directorySector({dot, dot, dotdot}), dskNotDirectory},
        {"two dot-dots", directorySector({dot, dotdot, dotdot}), dskNotDirectory},
        {"one bad entry among good ones", directorySector({file, file, with(file, 1, 'a')}), dskNotDirectory},
    };
    // The same object serves all calls, so each parse has to replace what the one before left; the
    // exact counts below depend on it.
    FATDirectorySectorInfo info;
    for (const Case& c : cases)
        EXPECT_EQ(parseFATDirectorySector(info, c.FSector.data(), EFATDirParseMode::Sweep), c.FKind) << c.FName;

    const Sector sub = directorySector({dot, dotdot, lfn, file});
    ASSERT_EQ(parseFATDirectorySector(info, sub.data(), EFATDirParseMode::Sweep), dskSubdirectoryStart);
    // Long-name parts and the dot entries are kept as well; only the 12 empty entries of the 16
    // are left out.
    EXPECT_EQ(info.FEntries.size(), 4u);
    EXPECT_EQ(info.FDotIndex, 0);
    EXPECT_EQ(info.FDotDotIndex, 1);
    // An index of -1 means that the sector has no such entry.
    EXPECT_EQ(info.FLabelIndex, -1);
    EXPECT_EQ(info.count(dekEmpty), 12u);
    EXPECT_EQ(info.count(dekLongName), 1u);
    // The file at cluster 40 wins over the "." entry, which names cluster 35, and brings its size
    // of 300 along.
    EXPECT_EQ(info.FHighCluster, 40u);
    EXPECT_EQ(info.FHighClusterSize, 300u);

    // Of two entries with the largest cluster the first decides the size; a directory has none.
    const Sector ties = directorySector({stampedShortEntry("A       BIN", 0x20, 90, 111), stampedShortEntry("B       BIN", 0x20, 90, 222),
                                  stampedShortEntry("SUB        ", 0x10, 50)});
    parseFATDirectorySector(info, ties.data(), EFATDirParseMode::Sweep);
    EXPECT_EQ(info.FHighCluster, 90u);
    EXPECT_EQ(info.FHighClusterSize, 111u);
    const Sector dirHigh = directorySector({file, stampedShortEntry("SUB        ", 0x10, 500)});
    parseFATDirectorySector(info, dirHigh.data(), EFATDirParseMode::Sweep);
    // The directory at 500 lies above the file at 40, so the file's size of 300 must not be
    // reported with it.
    EXPECT_EQ(info.FHighCluster, 500u);
    EXPECT_EQ(info.FHighClusterSize, 0u);
}

TEST(FATDirectorySector, OEMShortNamesPassTheSweepOnlyBesideAnEntryWithout)
{
    // "Été 1.mp3" as a PC writes it: the short name ÉTÉ1~1.MP3 in code page 850 (É = 0x90),
    // behind its long name. ÉTÉ and NOÄL are folders named by a short name alone (no long name),
    // as a PC writes an all-capitals name of 8.3 letters. 0xFF bytes in a name pass as OEM
    // letters too: a run of them in data that is no directory.
    const Entry oem = stampedShortEntry("\x90" "T" "\x90" "1~1  MP3", 0x20, 40, 300);
    const Entry part = longNameEntry({0xC9, 't', 0xC9, ' ', '1', '.', 'm', 'p', '3', 0, 0xFFFF, 0xFFFF, 0xFFFF});
    const Entry ete = stampedShortEntry("\x90" "T" "\x90" "        ", 0x10, 42);
    const Entry noel = stampedShortEntry("NO\x8e" "L       ", 0x10, 43);
    // Only the 11 name bytes are 0xFF. Attribute, stamps, cluster and size are zero, so the name
    // is all that can speak against this entry.
    Entry ffRun{};
    std::fill_n(ffRun.begin(), 11, 0xFF);
    const Entry ascii = stampedShortEntry("README  TXT", 0x20, 41, 10);
    const Entry dot = stampedShortEntry(".          ", 0x10, 35);
    const Entry dotdot = stampedShortEntry("..         ", 0x10, 0);
    // An entry that passes the strict rule vouches for the OEM names beside it, be it a long-name
    // part, a file with an ASCII name or the dot entries. Two OEM names cannot vouch for each
    // other.
    const struct
    {
        const char* what;
        Sector sector;
        EFATDirSectorKind sweep;
    } cases[] = {
        {"behind its long name", directorySector({part, oem}), dskContinuation},
        {"beside a file of ASCII name", directorySector({ascii, ete}), dskContinuation},
        {"a folder's first sector", directorySector({dot, dotdot, noel}), dskSubdirectoryStart},
        {"OEM names alone", directorySector({ete, noel}), dskNotDirectory},
        {"a run of 0xFF bytes and zeros", directorySector({ffRun}), dskNotDirectory},
        // Only OEM bytes are let through: a lower-case letter stays wrong.
        {"lower case beside a file", directorySector({ascii, with(ete, 1, 't')}), dskNotDirectory},
    };
    FATDirectorySectorInfo info;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parseFATDirectorySector(info, c.sector.data(), EFATDirParseMode::Sweep), c.sweep);
    }
    // A known directory takes OEM names alone too.
    EXPECT_EQ(parseFATDirectorySector(info, directorySector({ete, noel}).data(), EFATDirParseMode::KnownDirectory),
              dskContinuation);
}

TEST(FATDirectorySector, RandomSectorsAreNoDirectories)
{
    // The fixed seed gives the same sectors on every run, so a failure can be repeated.
    std::mt19937 random(20240510);
    FATDirectorySectorInfo info;
    Sector s;
    for (int n = 0; n < 20000; ++n) {
        for (auto& b : s)
            b = uint8_t(random());
        // An assertion that ends the test, so a fault is reported once and not for thousands of
        // sectors.
        ASSERT_EQ(parseFATDirectorySector(info, s.data(), EFATDirParseMode::Sweep), dskNotDirectory);
    }
}

// Each test gets a fresh view of 400 sectors, in which a sector that was not set reads as zeros,
// and a fresh analyzer.
class DirectoryRun : public ::testing::Test
{
protected:
    SectorView FView{400};
    AnalyzerFATDirectory FAnalyzer;
    const Entry FDot = stampedShortEntry(".          ", 0x10, 35);
    const Entry FDotDot = stampedShortEntry("..         ", 0x10, 0);
    const Entry FFile = stampedShortEntry("README  TXT", 0x20, 40, 300);

    // Analyzes from one sector and returns the directory found, or null when there is no component
    // or one of another type. The pointer refers to the object FResult owns, so the next call
    // makes it invalid.
    const ComponentFATDirectory* run(uint64_t at)
    {
        FResult = analyzeAt(FAnalyzer, FView, at);
        return dynamic_cast<const ComponentFATDirectory*>(FResult.get());
    }
    std::unique_ptr<Component> FResult;
};

TEST_F(DirectoryRun, ContinuationsThenEmptySectors)
{
    FView.set(100, directorySector({FDot, FDotDot, FFile}));
    FView.set(101, directorySector({FFile, stampedShortEntry("BIG     BIN", 0x20, 900, 77)}));
    FView.set(102, directorySector({FFile}));
    // This sector lies beyond 228, so it is not what ends the run of zeros at 228.
    FView.set(300, filled(0x41));  // something else after the zeros
    const auto* dir = run(100);
    ASSERT_NE(dir, nullptr);
    EXPECT_TRUE(dir->claimsSectors());
    EXPECT_EQ(dir->validSectorCount(), 4u);  // three sectors and the empty one that ended them
    // The zeros are followed up to 128 sectors from the start of the run: 4 valid and 124 zero
    // sectors end at 228, though sector 228 is empty too.
    EXPECT_EQ(dir->zeroSectorCount(), 124u);
    EXPECT_EQ(dir->sectorRange(), Utils::Extent(100, 228));
    EXPECT_TRUE(dir->containsFirstSector());
    EXPECT_FALSE(dir->rootDirectory());
    EXPECT_EQ(dir->selfReferenceClusterIndex(), 35u);
    EXPECT_EQ(dir->highClusterIndex(), 900u);
    EXPECT_EQ(dir->highClusterFileSize(), 77u);
    // Three, two and one entries from sectors 100, 101 and 102.
    EXPECT_EQ(dir->entries().size(), 6u);
    EXPECT_EQ(dir->toString(), "DIR [100,228>(128): ValidCount 4 ZeroCount 124 ContainsStart true Root false SelfReference 35 HighCluster 900");

    FView.set(150, filled(0x41));  // zeros end before the 128-sector boundary
    // Sector 103 counts as valid again, so the zeros are sectors 104 to 149, which makes 46.
    EXPECT_EQ(run(100)->zeroSectorCount(), 46u);
}

TEST_F(DirectoryRun, EndsWhereTheNextDirectoryBegins)
{
    FView.set(10, directorySector({stampedShortEntry("KXFAT16    ", 0x08), FFile}));
    FView.set(11, directorySector({FFile}));
    FView.set(12, directorySector({FDot, FDotDot, stampedShortEntry("LATE    BIN", 0x20, 4000, 9)}));
    const auto* dir = run(10);
    ASSERT_NE(dir, nullptr);
    EXPECT_TRUE(dir->rootDirectory());
    EXPECT_EQ(dir->selfReferenceClusterIndex(), 0u);
    // The sector that ends the run is counted here too: 10, 11 and the subdirectory start at 12.
    EXPECT_EQ(dir->validSectorCount(), 3u);
    // Empty sectors follow sector 12, but they are counted only when an empty sector ended the
    // run.
    EXPECT_EQ(dir->zeroSectorCount(), 0u);
    EXPECT_EQ(dir->highClusterIndex(), 4000u);  // its high cluster counts, its entries do not
    EXPECT_EQ(dir->entries().size(), 3u);
}

TEST_F(DirectoryRun, UnreadableSectorEndsTheRunUncounted)
{
    FView.set(10, directorySector({FFile}));
    FView.fail(11);
    const auto* dir = run(10);
    ASSERT_NE(dir, nullptr);
    EXPECT_FALSE(dir->containsFirstSector());
    // Unlike an empty sector or the start of another directory, the unreadable sector 11 adds
    // nothing to the count.
    EXPECT_EQ(dir->validSectorCount(), 1u);
    EXPECT_EQ(dir->zeroSectorCount(), 0u);

    EXPECT_EQ(run(300), nullptr);  // an empty sector is no directory
    FView.set(301, filled(0xFF));
    EXPECT_EQ(run(301), nullptr);
}

TEST(FATDirectorySectorImages, RootAndSubdirectoriesOfMtoolsVolumes)
{
    KX_REQUIRE_SECTOR_IMAGES(dir);
    // A root directory is recognised as one by its volume label; mkfs.fat writes one with -n.
    const std::pair<const char*, bool> images[] = {{"fat12-s512.img", true}, {"fat12-s4096.img", false},
                                                   {"fat16-s512.img", true}, {"fat16-s4096.img", false},
                                                   {"fat32-s512.img", true}};
    for (const auto& [name, labelled] : images) {
        SCOPED_TRACE(name);
        ImageView view(dir / name);
        Sector boot;
        ASSERT_TRUE(view.readSector(0, boot));
        // Boot-sector fields count in the volume's own sectors while the view counts in 512 bytes,
        // so 4096-byte sectors give a factor of 8.
        const uint32_t units = Utils::fromLittleEndian16(&boot[11]) / 512;
        // FAT32 keeps 0 in this 16-bit field and has its table length in the 32 bits at offset 36.
        // The zero also serves below to tell FAT32 from FAT12 and FAT16.
        const uint32_t spf16 = Utils::fromLittleEndian16(&boot[22]);
        const uint64_t spf = spf16 ? spf16 : Utils::fromLittleEndian32(&boot[36]);
        // Already in units of 512 bytes, so it is not multiplied by units: 512 entries of 32 bytes
        // take 32 sectors. FAT32 has 0 entries here, and its data starts right after the tables.
        const uint64_t rootSectors = uint64_t(Utils::fromLittleEndian16(&boot[17])) * 32 / 512;
        const uint64_t root = (Utils::fromLittleEndian16(&boot[14]) + boot[16] * spf) * units;
        const uint64_t dataStart = root + rootSectors;
        const uint64_t spc = uint64_t(boot[13]) * units;
        // Numbering of clusters starts at 2, so cluster 2 is at dataStart itself. The subtraction
        // is unsigned, so c must be at least 2.
        auto clusterSector = [&](uint32_t c) { return dataStart + (c - 2) * spc; };

        AnalyzerFATDirectory analyzer;
        // FAT12 and FAT16 have the root in a fixed region after the tables; on FAT32 it is a
        // cluster chain whose first cluster stands at offset 44.
        const uint64_t rootAt = spf16 ? root : clusterSector(Utils::fromLittleEndian32(&boot[44]));
        auto rootComponent = analyzeAt(analyzer, view, rootAt);
        const auto* rootDir = dynamic_cast<const ComponentFATDirectory*>(rootComponent.get());
        ASSERT_NE(rootDir, nullptr);
        EXPECT_EQ(rootDir->rootDirectory(), labelled);

        // Every subdirectory the root lists opens with "." naming its own cluster.
        int subdirectories = 0;
        for (const auto& entry : rootDir->entries()) {
            // Leaves live directories only. The exact comparison with 0x10 drops files, the label
            // and long-name parts, and a deleted directory is skipped because its cluster may have
            // been reused.
            if (entry[11] != 0x10 || entry[0] == 0xE5)
                continue;
            const uint32_t cluster = FATDirectoryEntryClassifier::firstCluster(entry.data());
            auto sub = analyzeAt(analyzer, view, clusterSector(cluster));
            const auto* subDir = dynamic_cast<const ComponentFATDirectory*>(sub.get());
            ASSERT_NE(subDir, nullptr) << cluster;
            EXPECT_TRUE(subDir->containsFirstSector());
            EXPECT_EQ(subDir->selfReferenceClusterIndex(), cluster);
            ++subdirectories;
        }
        // Without this count the test would also pass if the root listed no directories and the
        // loop checked nothing.
        EXPECT_EQ(subdirectories, 2);  // DCIM and "Long folder name"; OLD was removed
    }
}
