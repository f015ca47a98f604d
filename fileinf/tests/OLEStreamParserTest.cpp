// The compound-file parser on files built sector by sector.

#include "FileInf/OLEStreamParser.h"

#include "ByteBuilder.h"
#include "Identify.h"
#include "ParserFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

// A named namespace: the test sources are compiled in batches.
namespace OLEStreamParserTests
{

using namespace FileInf;
using OLE = KxTest::ParserFixture<OLEStreamParser>;

// Signed forms of the highest 32-bit values: -1 is stored as 0xFFFFFFFF, -2 as 0xFFFFFFFE. A table
// filled with 0xFF bytes therefore starts out with every entry free, which the builders below rely
// on.
constexpr int32_t kFree = -1;
constexpr int32_t kEndOfChain = -2;
constexpr int32_t kFATSector = -3;
constexpr int32_t kDIFATSector = -4;

// Overwrites four bytes in place and never grows the vector, so at + 4 must not exceed its size.
// The value is stored in the byte order of the host.
void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) { std::memcpy(&bytes[at], &value, 4); }

/// The 512-byte header of a compound file with sectors of 2^shift bytes, padded to a sector.
std::vector<uint8_t> oleHeader(uint16_t shift, uint32_t fatSectors, int32_t firstDirectory,
                               const std::vector<int32_t>& difat, int32_t firstDIFAT = kEndOfChain,
                               uint32_t difatSectors = 0)
{
    KxTest::ByteBuilder b;
    b.bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}).fill(16).le16(0x3E).le16(shift == 12 ? 4 : 3);
    // The tests patch these fields by offset: byte order at 28, sector shift at 30, FAT sector
    // count at 44, first directory sector at 48, mini FAT count at 64, DIFAT sector count at 72.
    // Adding or resizing a field here shifts those patches.
    b.le16(0xFFFE).le16(shift).le16(6).fill(10).le32(fatSectors).le32(uint32_t(firstDirectory)).le32(0);
    b.le32(4096).le32(uint32_t(kEndOfChain)).le32(0).le32(uint32_t(firstDIFAT)).le32(difatSectors);
    // The list runs from offset 76 to 512, 109 entries of 4 bytes, with unused ones marked free.
    // Sector numbers past the 109th are not written here and need a DIFAT sector.
    for (size_t i = 0; i < 109; ++i)
        b.le32(uint32_t(i < difat.size() ? difat[i] : kFree));
    // Adds nothing for shift 9 and 3584 bytes for shift 12. The shift must be at least 9, or the
    // subtraction wraps around; the tests for bad shifts patch a finished file instead.
    b.fill((size_t{1} << shift) - 512);
    return b;
}

struct OleEntry
{
    std::string FName;
    uint8_t FType;
    int32_t FFirst;
    uint32_t FSize;
};

/// A 128-byte directory entry.
std::vector<uint8_t> directoryEntry(const OleEntry& e)
{
    std::vector<uint8_t> entry(128, 0);
    // Each character becomes a UTF-16 unit with a zero high byte. Stopping at 31 characters keeps
    // the terminator inside the 64-byte name field.
    for (size_t i = 0; i < e.FName.size() && i < 31; ++i)
        entry[2 * i] = uint8_t(e.FName[i]);
    // The length counts bytes and includes the terminator: Quill gives 2 x (5 + 1) = 12. Names
    // must stay within 31 characters for it to match what was written above.
    entry[64] = uint8_t(2 * (e.FName.size() + 1));
    entry[66] = e.FType;
    // Both siblings and the child stay unset, even for the root, so the entries form no tree.
    // Streams can be found only by going through the directory entry by entry.
    put32(entry, 68, uint32_t(kFree));
    put32(entry, 72, uint32_t(kFree));
    put32(entry, 76, uint32_t(kFree));
    put32(entry, 116, uint32_t(e.FFirst));
    put32(entry, 120, e.FSize);
    return entry;
}

/// A compound file with one FAT sector (sector 0) and a one-sector directory (sector 1);
/// streams get chains of sectors from 2 on.
class CompoundFile
{
public:
    explicit CompoundFile(uint16_t shift = 9) : FShift(shift), FSectorSize(1u << shift)
    {
        // Entry 0 marks the FAT's own sector, entry 1 ends the one-sector directory chain. The two
        // empty placeholders in FSectors keep its index equal to the sector number; build() writes
        // the real contents.
        FFAT = {kFATSector, kEndOfChain};
        FSectors.resize(2);
    }

    /// A stream of the given sectors (the first filled by first, if given) and size.
    int32_t stream(const std::string& name, size_t sectors, uint32_t size, const std::vector<uint8_t>& first = {})
    {
        // A stream without sectors gets no start, just an entry in the directory.
        const int32_t start = sectors ? int32_t(FSectors.size()) : kEndOfChain;
        for (size_t i = 0; i < sectors; ++i)
        {
            std::vector<uint8_t> sector(FSectorSize, 0x33);
            // The given bytes must fit into one sector; the rest keeps the filler.
            if (i == 0)
                std::copy(first.begin(), first.end(), sector.begin());
            FSectors.push_back(sector);
            // The sector was just added, so the size of FSectors is the number of the next one.
            // Three sectors in a new file give 2 -> 3, 3 -> 4 and 4 -> end of chain.
            FFAT.push_back(i + 1 < sectors ? int32_t(FSectors.size()) : kEndOfChain);
        }
        // The size is recorded as given and not checked against the chain, which lets a test
        // declare 4095 bytes over eight sectors.
        FEntries.push_back({name, 2, start, size});
        return start;
    }

    std::vector<uint8_t> build() const
    {
        // The header fills one sector's worth of bytes, so sector n starts at (n + 1) x
        // FSectorSize. FAT, directory and streams must follow in this order to match the numbers
        // in the FAT.
        std::vector<uint8_t> file = oleHeader(FShift, 1, 1, {0});
        // Entries beyond FFAT remain free. One sector holds 128 entries at 512 bytes, and FFAT
        // must not outgrow it.
        std::vector<uint8_t> fat(FSectorSize, 0xFF);
        for (size_t i = 0; i < FFAT.size(); ++i)
            put32(fat, 4 * i, uint32_t(FFAT[i]));
        std::vector<uint8_t> directory = directoryEntry({"Root Entry", 5, kEndOfChain, 0});
        for (const OleEntry& e : FEntries)
        {
            const std::vector<uint8_t> entry = directoryEntry(e);
            directory.insert(directory.end(), entry.begin(), entry.end());
        }
        // Pads the directory, but would also cut it: a 512-byte sector has room for the root and
        // three streams.
        directory.resize(FSectorSize, 0);
        file.insert(file.end(), fat.begin(), fat.end());
        file.insert(file.end(), directory.begin(), directory.end());
        for (size_t i = 2; i < FSectors.size(); ++i)
            file.insert(file.end(), FSectors[i].begin(), FSectors[i].end());
        // Patches come last, so they can overrule anything written above, including the header.
        for (const auto& [at, value] : FPatches)
            put32(file, at, value);
        return file;
    }

    /// Offset of FAT entry n in the built file.
    size_t fatEntry(int32_t n) const { return FSectorSize + 4 * size_t(n); }

    uint16_t FShift;
    uint32_t FSectorSize;
    // Indexed by sector number. Tests may change or extend it before build() to describe broken
    // chains.
    std::vector<int32_t> FFAT;
    std::vector<std::vector<uint8_t>> FSectors;
    std::vector<OleEntry> FEntries;
    // Byte offset in the finished file and the 32-bit value to put there.
    std::vector<std::pair<size_t, uint32_t>> FPatches;
};

TEST_F(OLE, StreamNamesTellTheDocumentType)
{
    struct Case
    {
        std::vector<std::string> FNames;
        EFileType FType;
    };
    const Case cases[] = {
        {{"\x05SummaryInformation", "WordDocument", "1Table"}, ftDOC},
        {{"PowerPoint Document"}, ftPPT},
        {{"PP40"}, ftPPT},
        {{"Quill"}, ftPUB},
        {{"Workbook"}, ftXLS},
        {{"Book"}, ftXLS},
        {{"\x05JSRV_SummaryInformation"}, ftJTD},
        {{"PowerPoint Document", "Workbook"}, ftPPT},  // the first match decides
        {{"Contents", "workbook"}, ftOLEStream},        // names compare exactly
    };
    for (const Case& c : cases)
    {
        CompoundFile file;
        for (const std::string& name : c.FNames)
            file.stream(name, 0, 0);
        ASSERT_EQ(run(file.build()), ParseComplete) << c.FNames.back();
        EXPECT_EQ(FParser->FFileType, c.FType) << c.FNames.back();
        // The streams have no sectors, so the file is header, FAT and directory.
        EXPECT_EQ(FParser->FFileSize, 3u * 512) << c.FNames.back();
    }
}

TEST_F(OLE, SizeFromTheHighestSectorInUse)
{
    // FAT entries that reach sector 99: (99 + 2) x 512.
    CompoundFile file;
    // The stream takes sectors 2 to 99, which uses 100 of the 128 FAT entries.
    file.stream("WordDocument", 98, 98 * 512);
    std::vector<uint8_t> bytes = file.build();
    bytes.resize(bytes.size() + 4096, 0x44);  // whatever follows on the device
    ASSERT_EQ(run(bytes), ParseComplete);
    EXPECT_EQ(FParser->FFileSize, 51712u);
    EXPECT_EQ(FParser->FFileType, ftDOC);

    // 4096-byte sectors: sector n at (n + 1) x 4096.
    CompoundFile large(12);
    // Sectors 2 to 4, so the end is (4 + 2) x 4096, with the header padded to a full sector.
    large.stream("Workbook", 3, 3 * 4096);
    ASSERT_EQ(run(large.build()), ParseComplete);
    EXPECT_EQ(FParser->FSectorSize, 4096u);
    EXPECT_EQ(FParser->FFileSize, 6u * 4096);
    EXPECT_EQ(FParser->FFileType, ftXLS);

    // A one-sector stream at the end: no FAT entry points to it, its directory entry does.
    CompoundFile oneSector;
    oneSector.stream("Quill", 1, 4096);
    EXPECT_EQ(run(oneSector.build()), ParseComplete);
    EXPECT_EQ(FParser->FFileSize, 4u * 512);

    // A FAT entry that points far beyond what the FAT describes is no sector of the file.
    CompoundFile stray;
    stray.stream("Book", 2, 4096);
    // The stream uses entries 2 and 3, and the new ones up to 18 are free. The expected (3 + 2) x
    // 512 means that neither the value in entry 19 nor its position raises the size.
    stray.FFAT.resize(20, kFree);
    stray.FFAT[19] = 0x7FFFFFFF;
    EXPECT_EQ(run(stray.build()), ParseComplete);
    EXPECT_EQ(FParser->FFileSize, 5u * 512);
}

TEST_F(OLE, TemplateFlagInTheWordStream)
{
    // The flag is the lowest bit of byte 10: 0x01 gives a template, while 0x02 in the same byte
    // leaves a document.
    const std::vector<uint8_t> fib = {0xEC, 0xA5, 0xC1, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
    struct Case
    {
        uint32_t FSize;
        std::vector<uint8_t> FFirst;
        EFileType FType;
    };
    for (const Case& c : {Case{8 * 512, fib, ftDOT}, Case{4096, fib, ftDOT},
                          Case{4095, fib, ftDOC},  // below the cutoff: in the mini stream
                          Case{8 * 512, {0xEC, 0xA5, 0xC1, 0, 0, 0, 0, 0, 0, 0, 0x02}, ftDOC}})
    {
        CompoundFile file;
        // Eight sectors are laid out in every case, so the 4096 and 4095 rows differ only in the
        // declared size, on either side of the cutoff in the header.
        file.stream("WordDocument", 8, c.FSize, c.FFirst);
        ASSERT_EQ(run(file.build()), ParseComplete) << c.FSize;
        EXPECT_EQ(FParser->FFileType, c.FType) << c.FSize;
    }
}

TEST_F(OLE, InconsistentStructuresFail)
{
    CompoundFile base;
    base.stream("WordDocument", 4, 4 * 512);
    struct Case
    {
        const char* FWhat;
        std::function<void(CompoundFile&)> FChange;
    };
    // Changes to FFAT take effect while the file is built, patches afterwards. A patch covers four
    // bytes, so those at offset 30 repeat the 6 of the following field and alter the sector shift
    // alone.
    const Case cases[] = {
        {"byte order", [](CompoundFile& f) { f.FPatches.push_back({28, 0xFFFF}); }},
        {"sector shift 8", [](CompoundFile& f) { f.FPatches.push_back({30, 0x00060008}); }},
        {"sector shift 13", [](CompoundFile& f) { f.FPatches.push_back({30, 0x0006000D}); }},
        {"sector shift 0", [](CompoundFile& f) { f.FPatches.push_back({30, 0x00060000}); }},
        {"directory loop", [](CompoundFile& f) { f.FFAT[1] = 1; }},
        {"directory beyond the FAT", [](CompoundFile& f) { f.FPatches.push_back({48, 500}); }},
        {"2 FAT sectors, 3 listed", [](CompoundFile& f) {
             f.FPatches.push_back({44, 2});
             // The header's list starts at 76, so 80 and 84 are its second and third entries, one
             // more than the count of 2 set above.
             f.FPatches.push_back({80, 2});
             f.FPatches.push_back({84, 3});
         }},
        {"DIFAT sectors behind an ended list", [](CompoundFile& f) { f.FPatches.push_back({72, 1}); }},
        {"mini FAT count without a mini FAT", [](CompoundFile& f) { f.FPatches.push_back({64, 1}); }},
        {"mini stream chain loop", [](CompoundFile& f) {
             // The directory is sector 1 at offset 1024, and 116 is the first-sector field of its
             // root entry. The mini stream then starts at sector 2, and the next line closes the
             // chain as 2, 3, 4, 5, 2.
             f.FPatches.push_back({2 * 512 + 116, 2});
             f.FFAT[5] = 2;
         }},
        {"FAT count larger than the file", [](CompoundFile& f) { f.FPatches.push_back({44, 0xFFFFFFFF}); }},
    };
    // The unchanged file has to parse, otherwise the failures below would say nothing about the
    // change made.
    ASSERT_EQ(run(base.build()), ParseComplete);
    for (const Case& c : cases)
    {
        CompoundFile file = base;
        c.FChange(file);
        EXPECT_EQ(run(file.build()), ParseFailed) << c.FWhat;
    }
    // Cut before the last sector the FAT lists.
    const std::vector<uint8_t> whole = base.build();
    // Keeps the header, the FAT and 100 bytes of the directory.
    EXPECT_EQ(run(std::vector<uint8_t>(whole.begin(), whole.begin() + 2 * 512 + 100)), ParseFailed);
}

/// 110 FAT sectors: 109 in the header, the last in a DIFAT sector (110); the directory at 111.
std::vector<uint8_t> difatChainFile(uint32_t difatSectors, int32_t nextDIFAT)
{
    std::vector<int32_t> header;
    for (int32_t i = 0; i < 109; ++i)
        header.push_back(i);
    // The header has room for sectors 0 to 108 only. FAT sector 109 has to be reached through the
    // DIFAT sector.
    std::vector<uint8_t> file = oleHeader(9, 110, 111, header, 110, difatSectors);
    std::vector<uint8_t> fat(110 * 512, 0xFF);
    for (int32_t i = 0; i < 110; ++i)
        put32(fat, 4 * size_t(i), uint32_t(kFATSector));
    put32(fat, 4 * 110, uint32_t(kDIFATSector));
    put32(fat, 4 * 111, uint32_t(kEndOfChain));
    std::vector<uint8_t> difat(512, 0xFF);
    // One more FAT sector in the first entry, the others free. The last four bytes, at 508, are no
    // entry but the number of the next DIFAT sector.
    put32(difat, 0, 109);
    put32(difat, 508, uint32_t(nextDIFAT));
    std::vector<uint8_t> directory = directoryEntry({"Root Entry", 5, kEndOfChain, 0});
    const std::vector<uint8_t> word = directoryEntry({"WordDocument", 2, kEndOfChain, 0});
    directory.insert(directory.end(), word.begin(), word.end());
    directory.resize(512, 0);
    // The order gives the sectors their numbers: FAT 0 to 109, DIFAT 110, directory 111.
    for (const std::vector<uint8_t>* part : {&fat, &difat, &directory})
        file.insert(file.end(), part->begin(), part->end());
    return file;
}

TEST_F(OLE, DIFATChain)
{
    ASSERT_EQ(run(difatChainFile(1, kEndOfChain)), ParseComplete);
    EXPECT_EQ(FParser->FFATSectors.size(), 110u);
    // The directory in sector 111 is the highest in use: (111 + 2) x 512.
    EXPECT_EQ(FParser->FFileSize, 113u * 512);
    EXPECT_EQ(FParser->FFileType, ftDOC);

    // The header declares more DIFAT sectors than the chain holds.
    EXPECT_EQ(run(difatChainFile(2, kEndOfChain)), ParseFailed);
    // A DIFAT sector that names itself as the next one, with a count of 2^32 - 1 or of 2.
    EXPECT_EQ(run(difatChainFile(0xFFFFFFFF, 110)), ParseFailed);
    // Here the count is used up after reading sector 110 twice, so a limit on the number of steps
    // is not enough to reject the file.
    EXPECT_EQ(run(difatChainFile(2, 110)), ParseFailed);
}

TEST(FileTypeOLEStream, RecordFromTheParser)
{
    CompoundFile file;
    file.stream("PowerPoint Document", 3, 3 * 512);
    const auto info = KxTest::identify(file.build());
    EXPECT_EQ(info->getFileType(), ftPPT);
    // The stream ends with sector 4, hence (4 + 2) x 512.
    EXPECT_EQ(info->getEstimatedFileSize(), 6u * 512);

    std::vector<uint8_t> broken = file.build();
    // Damages the byte order mark and leaves the signature at the start intact, so the file still
    // looks like a compound file until its header is checked.
    broken[28] = 0;
    EXPECT_EQ(KxTest::identify(broken)->getFileType(), ftUnknown);
}

}  // namespace OLEStreamParserTests
