// The sector recognisers side by side with The Sleuth Kit: boot-sector fields against fsstat,
// partition starts against mmls, directory sectors against istat, FAT spans and copies
// against fsstat's layout. Runs under its own ctest label ("sleuthkit").

#include "FileSystems/AnalyzerExFATBootSector.h"
#include "FileSystems/AnalyzerFAT12Table.h"
#include "FileSystems/AnalyzerFAT16Table.h"
#include "FileSystems/AnalyzerFAT1XBootSector.h"
#include "FileSystems/AnalyzerFAT32BootSector.h"
#include "FileSystems/AnalyzerFAT32Table.h"
#include "FileSystems/AnalyzerMBRPartitionScheme.h"
#include "FileSystems/ComponentExFATBootSector.h"
#include "FileSystems/ComponentExtendedBootRecord.h"
#include "FileSystems/ComponentFAT1XBootSector.h"
#include "FileSystems/ComponentFAT1XTable.h"
#include "FileSystems/ComponentFAT32BootSector.h"
#include "FileSystems/ComponentFAT32XTable.h"
#include "FileSystems/ComponentMasterBootRecord.h"
#include "FileSystems/FATDirectorySector.h"
#include "FileSystems/MBRPartitionTableEntry.h"
#include "SectorTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <regex>
#include <sstream>

using namespace FileSystems;
using namespace KxSectorTest;

namespace
{

/// What fsstat reports about one volume, in the volume's own sectors.
struct FsstatReport
{
    std::string FType;
    // FSectors and FClusters are counts, already converted from the last numbers fsstat prints.
    uint64_t FSectorSize = 0, FClusterSize = 0, FSectors = 0, FClusters = 0;
    // FSectorsPerFAT is taken from the first copy alone; FFATCount counts the FAT lines in the
    // layout.
    uint64_t FFirstFAT = 0, FSectorsPerFAT = 0, FFATCount = 0;
    uint64_t FDataStart = 0;  ///< cluster 2 (the cluster area or heap)
    uint64_t FRootFirst = 0, FRootSectors = 0;
    // Stays empty when the report has no backup line, which keeps "none" apart from a backup at
    // sector 0.
    std::optional<uint64_t> FBackup;
};

// The tail goes behind the image path as it stands, unquoted, so it must bring its own leading
// space. An offset of zero leaves out -o.
std::string tskCommand(const char* tool, const std::filesystem::path& image, uint64_t offset,
                       const std::string& tail = "")
{
    return std::string("timeout 60 ") + tool + (offset ? " -o " + std::to_string(offset) : "") +
           " " + KxTest::shellQuote(image.string()) + tail;
}

/// fsstat's report on the volume at that offset, parsed; fsstat runs once per volume and
/// program, as several tests compare the same volumes.
FsstatReport fsstat(const std::filesystem::path& image, uint64_t offset)
{
    // Holds parsed reports under their full command line, so volumes in one image stay apart by
    // their offset.
    static std::map<std::string, FsstatReport> reports;
    const std::string command = tskCommand("fsstat", image, offset);
    if (const auto known = reports.find(command); known != reports.end())
        return known->second;
    const auto result = KxTest::runCommand(command);
    // Not fatal, as the function has to return a report. After a failure the caller gets whatever
    // could be parsed, with zeros for the rest.
    EXPECT_EQ(result.FExitCode, 0) << result.FOutput;
    FsstatReport r;
    std::istringstream lines(result.FOutput);
    std::string line;
    std::smatch m;
    // Set at the layout heading; a range line before it is ignored, and after it only the first
    // one sets FSectors.
    bool layout = false;
    while (std::getline(lines, line)) {
        auto number = [&](size_t i) { return std::stoull(m[i].str()); };
        if (std::regex_search(line, m, std::regex("^File System Type: (\\S+)")))
            r.FType = m[1];
        else if (std::regex_search(line, m, std::regex("^File System Layout")))
            layout = true;
        else if (std::regex_search(line, m, std::regex("^Sector Size: (\\d+)")))
            r.FSectorSize = number(1);
        else if (std::regex_search(line, m, std::regex("^Cluster Size: (\\d+)")))
            r.FClusterSize = number(1);
        else if (std::regex_search(line, m, std::regex("^(Total )?Range: 0 - (\\d+)")) && layout && !r.FSectors)
            r.FSectors = number(2) + 1;
        else if (std::regex_search(line, m, std::regex("Cluster Range: 2 - (\\d+)")))
            r.FClusters = number(1) - 1;
        else if (std::regex_search(line, m, std::regex("^\\* FAT (\\d+): (\\d+) - (\\d+)"))) {
            // Later copies are counted, but their positions are not read. A first line "FAT 0: 1 -
            // 9" gives start 1 and 9 sectors, as the printed end is inclusive.
            if (r.FFATCount++ == 0) {
                r.FFirstFAT = number(2);
                r.FSectorsPerFAT = number(3) - number(2) + 1;
            }
        } else if (std::regex_search(line, m, std::regex("^\\*+ Cluster (Area|Heap): (\\d+)")))
            r.FDataStart = number(2);
        else if (std::regex_search(line, m, std::regex("^\\*+ Root Directory: (\\d+) - (\\d+)"))) {
            r.FRootFirst = number(1);
            // The end is inclusive here too: a root at 19 - 32 has 14 sectors.
            r.FRootSectors = number(2) - number(1) + 1;
        } else if (std::regex_search(line, m, std::regex("Backup Boot Sector( \\(MBR\\))?: (\\d+)")))
            r.FBackup = number(2);
    }
    // A failed run is not stored, so each test that needs this volume meets the failure itself.
    if (result.FExitCode == 0)
        reports.emplace(command, r);
    return r;
}

struct Volume
{
    const char* FImage;
    uint64_t FOffset;  ///< 512-byte sectors
};

// An image with several partitions appears once per volume, as mbr.img does. Tests skip entries
// whose image does not exist.
const Volume Volumes[] = {
    {"fat12-s512.img", 0},      {"fat12-s4096.img", 0}, {"fat16-s512.img", 0},
    {"fat16-s512-c8k.img", 0},  {"fat16-s4096.img", 0}, {"fat16-offset.img", 2048},
    {"fat32-s512.img", 0},      {"fat32-s4096.img", 0}, {"fat32-f3.img", 0},
    {"exfat.img", 0},           {"exfat-c64k.img", 0},  {"exfat-s4096.img", 0},
    {"mbr.img", 2048},          {"mbr.img", 92160},     {"mbr.img", 102400},
    {"mbr.img", 120832},        {"mbr.img", 131072},
};

// The last line has no semicolon; the place of use supplies it.
#define KX_REQUIRE_SLEUTHKIT()  \
    KX_REQUIRE_TOOL("fsstat"); \
    KX_REQUIRE_TOOL("mmls");   \
    KX_REQUIRE_TOOL("istat")

}  // namespace

TEST(SleuthKitComparison, BootSectorFieldsMatchFsstat)
{
    KX_REQUIRE_SLEUTHKIT();
    KX_REQUIRE_SECTOR_IMAGES(dir);
    for (const Volume& v : Volumes) {
        const auto image = dir / v.FImage;
        if (!std::filesystem::exists(image))
            continue;  // exfat-s4096.img needs loop devices
        SCOPED_TRACE(std::string(v.FImage) + " at " + std::to_string(v.FOffset));
        // The values are in the volume's own sectors, as are the component's fields, so the
        // comparisons below need no conversion to 512-byte units.
        const FsstatReport tsk = fsstat(image, v.FOffset);
        ImageView view(image);
        AnalyzerFAT1XBootSector fat1x;
        AnalyzerFAT32BootSector fat32;
        AnalyzerExFATBootSector exfat;
        std::unique_ptr<Component> found;
        // All three analyzers look at the same sector and a later match replaces an earlier one.
        // The list type is spelled out because pointers to three different classes give no common
        // type to deduce.
        for (Analyzer* a : std::initializer_list<Analyzer*>{&fat1x, &fat32, &exfat})
            if (auto c = analyzeAt(*a, view, v.FOffset))
                found = std::move(c);
        // Fatal, because the branches below dereference the component.
        ASSERT_NE(found, nullptr);
        const uint64_t units = tsk.FSectorSize / 512;

        // The component's class decides which checks apply. FAT12 and FAT16 share one class and
        // are told apart by the component type.
        if (const auto* bs = dynamic_cast<const ComponentFAT1XBootSector*>(found.get())) {
            EXPECT_EQ(tsk.FType, found->componentType() == ctFAT12BootSector ? "FAT12" : "FAT16");
            EXPECT_EQ(bs->bytesPerSector(), tsk.FSectorSize);
            EXPECT_EQ(bs->clusterSize(), tsk.FClusterSize);
            EXPECT_EQ(bs->sectorCount(), tsk.FSectors);
            EXPECT_EQ(bs->clusterCount(), tsk.FClusters);
            EXPECT_EQ(bs->firstFATSector(), tsk.FFirstFAT);
            EXPECT_EQ(bs->sectorsPerFAT(), tsk.FSectorsPerFAT);
            EXPECT_EQ(bs->fatCount(), tsk.FFATCount);
            EXPECT_EQ(bs->rootDirSectorCount(), tsk.FRootSectors);
            // On FAT12 and FAT16 the root directory follows the last FAT copy directly. With the
            // first FAT at 1 and two copies of 9 sectors, it starts at 1 + 2 * 9 = 19.
            EXPECT_EQ(bs->firstFATSector() + uint64_t(bs->fatCount()) * bs->sectorsPerFAT(), tsk.FRootFirst);
            // Cluster 2 begins right behind the fixed root directory: a root at 19 with 14 sectors
            // puts the data at 33.
            EXPECT_EQ(bs->firstFATSector() + uint64_t(bs->fatCount()) * bs->sectorsPerFAT() + bs->rootDirSectorCount(),
                      tsk.FDataStart);
        } else if (const auto* bs32 = dynamic_cast<const ComponentFAT32BootSector*>(found.get())) {
            EXPECT_EQ(tsk.FType, "FAT32");
            EXPECT_EQ(bs32->bytesPerSector(), tsk.FSectorSize);
            EXPECT_EQ(bs32->clusterSize(), tsk.FClusterSize);
            EXPECT_EQ(bs32->sectorCount(), tsk.FSectors);
            EXPECT_EQ(bs32->clusterCount(), tsk.FClusters);
            EXPECT_EQ(bs32->firstFATSector(), tsk.FFirstFAT);
            EXPECT_EQ(bs32->sectorsPerFAT(), tsk.FSectorsPerFAT);
            EXPECT_EQ(bs32->fatCount(), tsk.FFATCount);
            // FAT32 has no fixed root area, so the data begins where the last FAT copy ends. The
            // count is widened first so that the product is formed in 64 bits.
            const uint64_t data = bs32->firstFATSector() + uint64_t(bs32->fatCount()) * bs32->sectorsPerFAT();
            EXPECT_EQ(data, tsk.FDataStart);
            // The root is an ordinary cluster chain and clusters count from 2. Root cluster 2 lies
            // at the data start itself; cluster 5 with 8 sectors per cluster lies 3 * 8 = 24
            // sectors behind it.
            EXPECT_EQ(data + (bs32->rootDirClusterIndex() - 2) * uint64_t(bs32->sectorsPerCluster()), tsk.FRootFirst);
            // Must be fatal, as the next line dereferences the optional.
            ASSERT_TRUE(tsk.FBackup.has_value());
            EXPECT_EQ(bs32->bootSectorCopySectorIndex(), *tsk.FBackup);
            // The backup is found where 512-byte sectors put it.
            EXPECT_EQ(found->subComponents().size(), units == 1 ? 1u : 0u);
        } else if (const auto* ex = dynamic_cast<const ComponentExFATBootSector*>(found.get())) {
            EXPECT_EQ(tsk.FType, "exFAT");
            EXPECT_EQ(ex->bytesPerSector(), tsk.FSectorSize);
            EXPECT_EQ(ex->clusterSize(), tsk.FClusterSize);
            EXPECT_EQ(ex->sectorCount(), tsk.FSectors);
            EXPECT_EQ(ex->clusterCount(), tsk.FClusters);
            EXPECT_EQ(ex->firstFATSector(), tsk.FFirstFAT);
            EXPECT_EQ(ex->sectorsPerFAT(), tsk.FSectorsPerFAT);
            EXPECT_EQ(ex->fatCount(), tsk.FFATCount);
            // The heap offset is a field of its own in the exFAT boot sector. It is compared
            // directly and not derived from the end of the FATs, since exFAT allows a gap between
            // them.
            EXPECT_EQ(ex->clusterHeapOffset(), tsk.FDataStart);
            EXPECT_EQ(ex->clusterHeapOffset() + (ex->rootDirClusterIndex() - 2) * uint64_t(ex->sectorsPerCluster()),
                      tsk.FRootFirst);
            ASSERT_TRUE(tsk.FBackup.has_value());
            EXPECT_EQ(ex->bootSectorCopySectorIndex(), *tsk.FBackup);
            // As for FAT32, the backup is expected as a subcomponent only when the volume uses
            // 512-byte sectors.
            EXPECT_EQ(found->subComponents().size(), units == 1 ? 1u : 0u);
        } else {
            FAIL() << "unexpected component " << found->toString();
        }
    }
}

TEST(SleuthKitComparison, FATSpansAndCopiesMatchFsstat)
{
    KX_REQUIRE_SLEUTHKIT();
    KX_REQUIRE_SECTOR_IMAGES(dir);
    for (const Volume& v : Volumes) {
        const auto image = dir / v.FImage;
        if (!std::filesystem::exists(image))
            continue;
        const FsstatReport tsk = fsstat(image, v.FOffset);
        if (tsk.FType == "exFAT")
            continue;  // exFAT tables have no measurable end (see the exFAT table recogniser)
        SCOPED_TRACE(std::string(v.FImage) + " at " + std::to_string(v.FOffset));
        const uint64_t units = tsk.FSectorSize / 512;
        ImageView view(image);
        AnalyzerFAT12Table fat12;
        AnalyzerFAT16Table fat16;
        AnalyzerFAT32Table fat32;
        // The casts give the conditional a common type, as the three analyzers are unrelated to
        // each other. FAT32 is the fallback for whatever is neither FAT12 nor FAT16.
        Analyzer& analyzer = tsk.FType == "FAT12" ? static_cast<Analyzer&>(fat12)
                             : tsk.FType == "FAT16" ? static_cast<Analyzer&>(fat16)
                                                    : static_cast<Analyzer&>(fat32);
        // The view is addressed in 512-byte sectors, so fsstat's number is scaled before the
        // volume's offset is added. FAT sector 4 of a 4096-byte volume at offset 0 is device
        // sector 32.
        const uint64_t first = v.FOffset + tsk.FFirstFAT * units;
        const auto table = analyzeAt(analyzer, view, first);
        ASSERT_NE(table, nullptr);
        // One component has to cover all the copies, and the end is exclusive. Two copies of 3
        // sectors at 4096 bytes, starting at device sector 32, span 32 to 32 + 2 * 3 * 8 = 80.
        EXPECT_EQ(table->sectorRange(), Utils::Extent(first, first + tsk.FFATCount * tsk.FSectorsPerFAT * units));
        if (const auto* t = dynamic_cast<const ComponentFAT1XTable*>(table.get())) {
            EXPECT_EQ(t->copyCount(), tsk.FFATCount);
            // Unlike the boot sector's field, the table's length per copy is in 512-byte sectors,
            // hence the factor.
            EXPECT_EQ(t->sectorsPerCopy(), tsk.FSectorsPerFAT * units);
        } else {
            const auto* t32 = dynamic_cast<const ComponentFAT32XTable*>(table.get());
            ASSERT_NE(t32, nullptr);
            EXPECT_EQ(t32->fatCount(), tsk.FFATCount);
            EXPECT_EQ(t32->sectorsPerFAT(), tsk.FSectorsPerFAT * units);
        }
    }
}

TEST(SleuthKitComparison, PartitionStartsMatchMmls)
{
    KX_REQUIRE_SLEUTHKIT();
    KX_REQUIRE_SECTOR_IMAGES(dir);
    for (const char* name : {"mbr.img", "ebr-loop.img"}) {
        SCOPED_TRACE(name);
        const auto result = KxTest::runCommand(tskCommand("mmls", dir / name, 0));
        ASSERT_EQ(result.FExitCode, 0) << result.FOutput;
        std::vector<uint64_t> expected;
        std::istringstream lines(result.FOutput);
        std::string line;
        std::smatch m;
        // Partition rows have a slot of the form digits:digits; rows for tables and unallocated
        // space don't and are skipped.
        while (std::getline(lines, line))
            if (std::regex_search(line, m, std::regex("^\\d+:\\s+\\d+:\\d+\\s+(\\d+)")))
                expected.push_back(std::stoull(m[1].str()));
        // Both lists are sorted because the analyzer's starts are gathered primaries first and
        // logical partitions after them, which need not be disk order.
        std::sort(expected.begin(), expected.end());
        ASSERT_FALSE(expected.empty());

        ImageView view(dir / name);
        AnalyzerMBRPartitionScheme analyzer;
        const auto component = analyzeAt(analyzer, view, 0);
        const auto* mbr = dynamic_cast<const ComponentMasterBootRecord*>(component.get());
        // The cast gives null both for no component and for one of another class, so this covers
        // both.
        ASSERT_NE(mbr, nullptr);
        std::vector<uint64_t> starts;
        for (const auto& p : mbr->partitions())
            if (!isExtendedPartitionType(p.Type))
                starts.push_back(mbr->sectorIndex() + p.Extent.begin());
        for (const auto& sub : mbr->subComponents()) {
            // A cast to a reference throws std::bad_cast if a subcomponent is anything but an
            // extended boot record, which fails the test.
            const auto& ebr = dynamic_cast<const ComponentExtendedBootRecord&>(*sub);
            // A record in the chain may describe no partition of its own, and then adds no start.
            if (!ebr.partitionExtent().isEmpty())
                starts.push_back(mbr->sectorIndex() + ebr.partitionExtent().begin());
        }
        std::sort(starts.begin(), starts.end());
        EXPECT_EQ(starts, expected);
    }
}

TEST(SleuthKitComparison, DirectorySectorsFromIstatParseAsDirectories)
{
    KX_REQUIRE_SLEUTHKIT();
    KX_REQUIRE_SECTOR_IMAGES(dir);
    const Volume volumes[] = {{"fat12-s512.img", 0}, {"fat12-s4096.img", 0}, {"fat16-s512.img", 0},
                              {"fat16-s512-c8k.img", 0}, {"fat16-s4096.img", 0}, {"fat16-offset.img", 2048},
                              {"fat32-s512.img", 0}};
    for (const Volume& v : volumes) {
        SCOPED_TRACE(v.FImage);
        const auto image = dir / v.FImage;
        // Istat numbers sectors in the volume's own size, so the factor is needed to address the
        // view.
        const uint64_t units = fsstat(image, v.FOffset).FSectorSize / 512;
        const auto listing = KxTest::runCommand(tskCommand("fls", image, v.FOffset, " -r -D -p"));
        ASSERT_EQ(listing.FExitCode, 0) << listing.FOutput;
        // The root (inode 2) and every directory that is not deleted.
        std::vector<std::pair<std::string, bool>> inodes = {{"2", false}};
        std::istringstream lines(listing.FOutput);
        std::string line;
        std::smatch m;
        // A deleted entry has an asterisk between the type and the inode, so the pattern does not
        // match it. With -p, fls prints full paths instead of depth marks, which keeps the type at
        // the start of the line.
        while (std::getline(lines, line))
            if (std::regex_search(line, m, std::regex("^d/d (\\d+):")))
                inodes.emplace_back(m[1].str(), true);
        // Asks for at least three subdirectories besides the root, so a listing that yields none
        // can't pass on the root alone.
        ASSERT_GE(inodes.size(), 4u);

        ImageView view(image);
        FATDirectorySectorInfo info;
        Sector sector;
        for (const auto& [inode, subdirectory] : inodes) {
            SCOPED_TRACE("inode " + inode);
            const auto stat = KxTest::runCommand(tskCommand("istat", image, v.FOffset, " " + inode));
            ASSERT_EQ(stat.FExitCode, 0) << stat.FOutput;
            const auto at = stat.FOutput.find("Sectors:");
            ASSERT_NE(at, std::string::npos);
            // Skips the 8 characters of "Sectors:". Extraction then runs across line breaks and
            // ends at the first token that is not a number or at the end of the output.
            std::istringstream numbers(stat.FOutput.substr(at + 8));
            uint64_t fsSector;
            bool first = true;
            while (numbers >> fsSector) {
                for (uint64_t u = 0; u < units; ++u) {
                    // One volume sector becomes `units` device sectors: sector 10 of a 4096-byte
                    // volume at offset 0 is read as 80 to 87.
                    const uint64_t s = v.FOffset + fsSector * units + u;
                    ASSERT_TRUE(view.readSector(s, sector));
                    for (auto mode : {EFATDirParseMode::Sweep, EFATDirParseMode::KnownDirectory}) {
                        const auto kind = parseFATDirectorySector(info, sector.data(), mode);
                        EXPECT_NE(kind, dskNotDirectory) << "sector " << s;
                        // A FAT subdirectory opens with its "." and ".." entries, but only in its
                        // very first device sector. The root has neither, so it is exempt.
                        if (first && subdirectory) {
                            EXPECT_EQ(kind, dskSubdirectoryStart) << "sector " << s;
                        }
                    }
                    // Cleared after both modes have seen the first sector, so each of them must
                    // recognise the start.
                    first = false;
                }
            }
            // The flag is still set only if the loop never read a sector; without this check, such
            // an inode would pass untested.
            EXPECT_FALSE(first) << "istat listed no sectors";
        }
    }
}
