/*
 * Checks how a sector with a partition table becomes an MBR component, and how the chain of
 * extended boot records (EBRs) behind an extended partition becomes its subcomponents. Tables are
 * built in memory with putEntry and table, then passed to the analyzer either directly or through
 * a SectorView that also holds the chain. The results are read back through asMBR and ebrs. The
 * last two tests run the same analyzer on generated disk images and have to request these before
 * opening one.
 */
#include "FileSystems/AnalyzerMBRPartitionScheme.h"
#include "FileSystems/ComponentExtendedBootRecord.h"
#include "FileSystems/ComponentMasterBootRecord.h"
#include "SectorTestSupport.h"

#include <gtest/gtest.h>

using namespace FileSystems;
using namespace KxSectorTest;

namespace
{

// The tests fill this by position, as in {0x80, 0x07, 2048, 100000}, so the order of the fields
// must not change. CHS values left out stay zero.
struct Entry
{
    uint8_t FStatus = 0;
    uint8_t FType = 0;
    uint32_t FLBA = 0;
    uint32_t FCount = 0;
    // Raw bytes as on disk: head, then sector in the low 6 bits with the top two cylinder bits
    // above it, then the low cylinder byte. {254, 255, 255} is head 254, sector 63, cylinder 1023.
    std::array<uint8_t, 3> FFirstCHS{};
    std::array<uint8_t, 3> FLastCHS{};
};

// The index must be 0 to 3. Entry 3 starts at 446 + 48 = 494 and ends at byte 509, just before the
// signature.
void putEntry(Sector& s, int index, const Entry& e)
{
    const size_t o = 446 + 16 * index;
    s[o] = e.FStatus;
    std::copy(e.FFirstCHS.begin(), e.FFirstCHS.end(), s.begin() + o + 1);
    s[o + 4] = e.FType;
    std::copy(e.FLastCHS.begin(), e.FLastCHS.end(), s.begin() + o + 5);
    put32(s, o + 8, e.FLBA);
    put32(s, o + 12, e.FCount);
}

// Unused slots stay zero, so table({}) is a signed sector without entries. Passing false for
// signature leaves out the closing mark but keeps the entries.
Sector table(std::initializer_list<Entry> entries, bool signature = true)
{
    Sector s{};
    int i = 0;
    for (const Entry& e : entries)
        putEntry(s, i++, e);
    if (signature)
        sign(s);
    return s;
}

// Gives null for an empty pointer as well as for another component type. The result is borrowed
// and lasts only as long as the component.
const ComponentMasterBootRecord* asMBR(const std::unique_ptr<Component>& c)
{
    return dynamic_cast<const ComponentMasterBootRecord*>(c.get());
}

// Keeps the order of the subcomponents, in which the end of the chain comes first. A subcomponent
// of another type stays in the list as null, so the size still counts it. The pointers die with
// the MBR component.
std::vector<const ComponentExtendedBootRecord*> ebrs(const Component& mbr)
{
    std::vector<const ComponentExtendedBootRecord*> list;
    for (const auto& sub : mbr.subComponents())
        list.push_back(dynamic_cast<const ComponentExtendedBootRecord*>(sub.get()));
    return list;
}

}  // namespace

TEST(MBRPartitionScheme, TableSectorsThatYieldNoRecord)
{
    // The next test shows this entry being accepted, so where it appears below, the missing
    // signature or its neighbour causes the rejection.
    const Entry good{0x80, 0x07, 2048, 100000};
    struct Case
    {
        const char* FName;
        Sector FSector;
    };
    const Case cases[] = {
        {"zeros with signature", table({})},
        {"valid entry without signature", table({good}, false)},
        {"status 0x01 only", table({{0x01, 0x07, 2048, 100}})},
        {"LBA 0 only", table({{0x00, 0x07, 0, 100}})},
        // Start CHS 0/0/0 (sector 0) against a real end: begin wraps to 0xFFFFFFFF, so the whole
        // table is rejected, the good entry before it included.
        {"CHS begin after end", table({good, {0x00, 0x06, 4096, 10, {0, 0, 0}, {1, 1, 0}}})},
        {"0xFF", filled(0xFF)},
    };
    SectorView view(8);
    AnalyzerMBRPartitionScheme analyzer;
    for (const Case& c : cases) {
        // The cases are const, so the analyzer gets a modifiable copy.
        Sector s = c.FSector;
        EXPECT_EQ(analyzer.analyze(s.data(), 0, view), nullptr) << c.FName;
    }
}

TEST(MBRPartitionScheme, AcceptsEntriesAndSkipsInvalidOnes)
{
    SectorView view(8);
    AnalyzerMBRPartitionScheme analyzer;
    Sector s = table({{0x80, 0x07, 2048, 100000},                     // CHS all zero is fine
                      {0x01, 0x0C, 200000, 100},                      // bad status: skipped
                      {0x00, 0x0B, 0, 100},                           // LBA 0: skipped
                      {0x00, 0x0C, 0xFFFFFF00, 0x1000, {0, 1, 0}, {254, 255, 255}}});
    // The sector index 5 sets only the record's own range [5,6>. The partition extents checked
    // below are the LBAs of the table, not shifted by 5.
    const auto component = analyzer.analyze(s.data(), 5, view);
    const auto* mbr = asMBR(component);
    ASSERT_NE(mbr, nullptr);
    EXPECT_EQ(mbr->componentType(), ctMasterBootRecord);
    EXPECT_EQ(mbr->sectorRange(), Utils::Extent(5, 6));
    // Skipped entries leave no gap: the fourth table entry becomes partitions()[1], and Part1 in
    // the text.
    ASSERT_EQ(mbr->partitions().size(), 2u);
    EXPECT_EQ(mbr->partitions()[0].Extent, Utils::Extent(2048, 102048));
    EXPECT_EQ(mbr->partitions()[0].Type, 7u);
    EXPECT_TRUE(mbr->partitions()[0].Active);
    // The end is formed in 64 bits and does not wrap.
    EXPECT_EQ(mbr->partitions()[1].Extent, Utils::Extent(0xFFFFFF00ull, 0x100000F00ull));
    EXPECT_FALSE(mbr->partitions()[1].Active);
    EXPECT_TRUE(mbr->subComponents().empty());
    EXPECT_EQ(mbr->toString(), "MBR [5,6>(1): Part0 at [2048,102048>(100000) type 7 active, "
                               "Part1 at [4294967040,4294971136>(4096) type 12 inactive");
}

// Partition LBAs count from the EBR that holds them, but links count from ExtendedStart. For
// example, ebr(1000, 0x0B, 2000) writes sector 2000, places its partition at 2063 and leads on to
// sector 3000.
class EBRChain : public ::testing::Test
{
protected:
    // Extended partition at 1000 (relative to the MBR at sector 0), 6000 sectors long.
    static constexpr uint32_t ExtendedStart = 1000;
    SectorView FView{8000};
    AnalyzerMBRPartitionScheme FAnalyzer;

    void SetUp() override { FView.set(0, table({{0x80, 0x06, 63, 900}, {0, 0x0F, ExtendedStart, 6000}})); }

    /// An EBR at ExtendedStart + offset with a logical partition (type, LBA relative to the
    /// EBR) and an optional link (relative to the extended partition's start).
    void ebr(uint32_t offset, uint8_t type, uint32_t linkTo, uint32_t linkCount = 1000)
    {
        Sector s = table({});
        int i = 0;
        // Type 0 writes no partition, and the link then takes the first slot.
        if (type)
            putEntry(s, i++, {0, type, 63, 100});
        // With the default count, linkTo 0 means no link at all. A count of 0 forces the entry to
        // be written, which is how a link with LBA 0 can be made.
        if (linkTo || linkCount == 0)
            putEntry(s, i, {0, 0x05, linkTo, linkCount});
        FView.set(ExtendedStart + offset, s);
    }

    std::unique_ptr<Component> run() { return analyzeAt(FAnalyzer, FView, 0); }
};

TEST_F(EBRChain, ThreeRecordsLastFirst)
{
    ebr(0, 0x06, 1000);
    ebr(1000, 0x0B, 2000);
    ebr(2000, 0x0C, 0);
    const auto component = run();
    ASSERT_NE(component, nullptr);
    const auto* mbr = asMBR(component);
    ASSERT_EQ(mbr->partitions().size(), 2u);
    // The extended partition itself (0x0F) remains in the list of partitions, besides the records
    // found inside it.
    EXPECT_EQ(mbr->partitions()[1].Type, 15u);
    const auto list = ebrs(*mbr);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->sectorIndex(), 3000u);
    EXPECT_EQ(list[0]->type(), 0x0Cu);
    EXPECT_EQ(list[0]->partitionExtent(), Utils::Extent(3063, 3163));
    EXPECT_EQ(list[1]->sectorIndex(), 2000u);
    EXPECT_EQ(list[1]->partitionExtent(), Utils::Extent(2063, 2163));
    EXPECT_EQ(list[2]->sectorIndex(), 1000u);
    EXPECT_EQ(list[2]->type(), 0x06u);
    EXPECT_EQ(list[2]->partitionExtent(), Utils::Extent(1063, 1163));
    EXPECT_EQ(list[2]->toString(), "EBR [1000,1001>(1): PartitionSectors [1063,1163>(100) PartitionType 6");
}

TEST_F(EBRChain, LinkOnlyRecordAndLinkWithLBAZero)
{
    ebr(0, 0, 1000);          // only a link: recorded without a partition, chain goes on
    ebr(1000, 0x0B, 0, 0);    // link with LBA 0 is skipped: the chain ends here
    const auto component = run();
    const auto list = ebrs(*component);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1]->type(), 0u);
    // Last first, list[1] is the link-only record at sector 1000 and list[0] the one it leads to.
    EXPECT_TRUE(list[1]->partitionExtent().isEmpty());
    EXPECT_EQ(list[0]->type(), 0x0Bu);
}

TEST_F(EBRChain, LoopsAndEmptyLinksEnd)
{
    ebr(0, 0x06, 1000);
    ebr(1000, 0x06, 2000);
    ebr(2000, 0x06, 1000);  // back to the second EBR
    auto component = run();
    // The third record points to sector 1000 + 1000 = 2000, which was already visited, so each
    // record appears once.
    EXPECT_EQ(ebrs(*component).size(), 3u);

    // A link with a count of 0 is an empty extent, which leads back to the MBR's own sector.
    ebr(2000, 0x06, 3000, 0);
    component = run();
    EXPECT_EQ(ebrs(*component).size(), 3u);
}

TEST_F(EBRChain, UnreadableOrEmptyRecordEndsTheChain)
{
    ebr(0, 0x06, 1000);
    FView.fail(ExtendedStart + 1000);
    auto component = run();
    ASSERT_NE(component, nullptr);
    // The record read before the failing sector 2000 is kept.
    EXPECT_EQ(ebrs(*component).size(), 1u);

    // All zeros also means no signature, so the chain breaks at its first record.
    FView.set(ExtendedStart, filled(0));
    component = run();
    ASSERT_NE(component, nullptr);  // the MBR stands without its chain
    EXPECT_TRUE(component->subComponents().empty());
}

TEST(MBRPartitionScheme, LongChainsStopAtTheLinkLimit)
{
    // Must stay above MaxEBRLinks. Record i lies at sector 2 + i and links to the next one, so no
    // sector repeats and it is the limit that ends the walk.
    const uint32_t records = 400;
    SectorView view(records + 10);
    view.set(0, table({{0, 0x0F, 2, records + 5}}));
    for (uint32_t i = 0; i < records; ++i)
        view.set(2 + i, table({{0, 0x06, 0x100, 8}, {0, 0x05, i + 1, 1}}));
    AnalyzerMBRPartitionScheme analyzer;
    const auto component = analyzeAt(analyzer, view, 0);
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->subComponents().size(), AnalyzerMBRPartitionScheme::MaxEBRLinks);
}

TEST(MBRPartitionSchemeImages, PartitionStartsOfAnSfdiskDisk)
{
    KX_REQUIRE_SECTOR_IMAGES(dir);
    for (const char* name : {"mbr.img", "ebr-loop.img"}) {
        SCOPED_TRACE(name);
        ImageView view(dir / name);
        AnalyzerMBRPartitionScheme analyzer;
        const auto component = analyzeAt(analyzer, view, 0);
        const auto* mbr = asMBR(component);
        ASSERT_NE(mbr, nullptr);
        // Collects the partitions that hold data: extended ones are left out as mere containers,
        // and the logical ones come from the chain. Sorting is needed because the chain is listed
        // last first. Both images must give the same five starts, so the loop may add no
        // duplicates.
        std::vector<uint64_t> starts;
        for (const auto& p : mbr->partitions())
            if (p.Type != 0x05 && p.Type != 0x0F)
                starts.push_back(p.Extent.begin());
        for (const auto* e : ebrs(*mbr)) {
            ASSERT_NE(e, nullptr);
            starts.push_back(e->partitionExtent().begin());
        }
        std::sort(starts.begin(), starts.end());
        EXPECT_EQ(starts, (std::vector<uint64_t>{2048, 92160, 102400, 120832, 131072}));
        EXPECT_EQ(mbr->subComponents().size(), 3u);
    }
}

// FAT and exFAT boot sectors end in the same 0x55 0xAA signature as an MBR, so the signature alone
// must not be enough to accept a table.
TEST(MBRPartitionSchemeImages, BootSectorsOfWholeDiskVolumesAreNoTables)
{
    KX_REQUIRE_SECTOR_IMAGES(dir);
    for (const char* name : {"fat12-s512.img", "fat16-s512.img", "fat32-s512.img", "exfat.img"}) {
        ImageView view(dir / name);
        AnalyzerMBRPartitionScheme analyzer;
        EXPECT_EQ(analyzeAt(analyzer, view, 0), nullptr) << name;
    }
}
