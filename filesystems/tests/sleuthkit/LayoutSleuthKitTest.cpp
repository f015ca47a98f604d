// The layout analyzer side by side with The Sleuth Kit: every record that probing and the
// sweep make on generated images equals what fsstat reports for the volume at that place, and
// the volumes found behind partition tables start where mmls says. Runs under the "sleuthkit"
// label.

#include "LayoutTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

using namespace FileSystems;
using namespace KxLayoutTest;

namespace
{

/// The tool's report on the image at that offset; each is run once per program, as the
/// analysis modes compare the same volumes again.
std::string run(const std::string& tool, const std::filesystem::path& image, uint64_t offset)
{
    // The key is the whole command line, so tool, offset and image path together tell entries
    // apart. The map lives as long as the program, so a change to an image during the run would go
    // unnoticed.
    static std::map<std::string, std::string> reports;
    const std::string command = "timeout 60 " + tool + (offset ? " -o " + std::to_string(offset) : "") +
                                " " + KxTest::shellQuote(image.string());
    const auto known = reports.find(command);
    if (known != reports.end())
        return known->second;
    const auto result = KxTest::runCommand(command);
    // The function returns a value, which rules out a fatal ASSERT here. A failing tool is
    // recorded and the caller still gets its output.
    EXPECT_EQ(result.FExitCode, 0) << tool << " " << image << "\n" << result.FOutput;
    // Only successful reports are kept, so a failed command runs again and fails again at its next
    // use.
    if (result.FExitCode == 0)
        reports.emplace(command, result.FOutput);
    return result.FOutput;
}

/// The record fsstat's report implies for the volume at device sector `first`: its layout in
/// the volume's own sectors converted to 512-byte units and bytes.
FileSystemInfo fsstatRecord(const std::filesystem::path& image, uint64_t first)
{
    const std::string report = run("fsstat", image, first);
    FileSystemInfo info;
    info.FirstSector = first;
    info.Score = 1.0f;
    uint64_t sectorSize = 0, clusterSize = 0, lastSector = 0, lastCluster = 0;
    uint64_t firstFAT = 0, fatSectors = 0, fats = 0, data = 0, rootFirst = 0, rootLast = 0;
    bool layout = false, haveRoot = false;
    std::istringstream lines(report);
    std::string line;
    std::smatch m;
    // Reads a capture of the latest match through the shared m, so it may be called only in a
    // branch whose regex has just matched.
    auto number = [&](size_t i) { return std::stoull(m[i].str()); };
    while (std::getline(lines, line)) {
        if (std::regex_search(line, m, std::regex("^File System Type: (\\S+)"))) {
            const std::string type = m[1];
            info.FileSystem = type == "FAT12" ? fsFAT12 : type == "FAT16" ? fsFAT16
                            : type == "FAT32" ? fsFAT32 : type == "exFAT" ? fsExFAT : fsUnknown;
        } else if (std::regex_search(line, m, std::regex("^File System Layout"))) {
            // Ranges count only after this heading, and the first non-zero one wins; later ranges
            // leave lastSector alone.
            layout = true;
        } else if (layout && !lastSector && std::regex_search(line, m, std::regex("^(Total )?Range: 0 - (\\d+)"))) {
            lastSector = number(2);
        } else if (std::regex_search(line, m, std::regex("^\\* FAT \\d+: (\\d+) - (\\d+)"))) {
            // The first FAT gives start and length, further ones only raise the count. The end is
            // inclusive: "FAT 0: 1 - 9" gives firstFAT 1 and fatSectors 9.
            if (fats++ == 0) {
                firstFAT = number(1);
                fatSectors = number(2) - number(1) + 1;
            }
        } else if (std::regex_search(line, m, std::regex("^\\*+ (Cluster Area|Cluster Heap): (\\d+)"))) {
            // The stars mark nesting depth, and the pattern takes one or more because the depth
            // differs between FAT types. The number is the second capture, behind the alternation.
            data = number(2);
        } else if (std::regex_search(line, m, std::regex("^\\*+ Root Directory: (\\d+) - (\\d+)"))) {
            rootFirst = number(1);
            rootLast = number(2);
            haveRoot = true;
        } else if (std::regex_search(line, m, std::regex("^Sector Size: (\\d+)"))) {
            sectorSize = number(1);
        } else if (std::regex_search(line, m, std::regex("^Cluster Size: (\\d+)"))) {
            clusterSize = number(1);
        } else if (std::regex_search(line, m, std::regex("Cluster Range: 2 - (\\d+)"))) {
            lastCluster = number(1);
        }
    }
    // A field that is absent from the report fails here with the full text, rather than later as a
    // puzzling record mismatch.
    EXPECT_TRUE(sectorSize && clusterSize && lastSector && fats && data && haveRoot) << report;
    // Stops before the root cluster calculation, which divides by clusterSize; the record goes
    // back partly filled.
    if (!sectorSize || !clusterSize)
        return info;
    // Device sectors per volume sector: 1 for 512-byte sectors, 8 for 4096-byte ones. `first` is
    // already in device sectors and must not be scaled.
    const uint64_t units = sectorSize / 512;
    // fsstat names the last sector, while EndSector is one past it. With lastSector 99 and
    // 4096-byte sectors, the end is first + 100 * 8 = first + 800.
    info.EndSector = first + (lastSector + 1) * units;
    info.RelativeDataSector = data * units;
    info.BlockSize = uint32_t(clusterSize);
    // Cluster numbers start at 2, so a last cluster of 101 means 100 clusters.
    info.BlockCount = lastCluster - 1;
    info.NumberOfFATs = uint32_t(fats);
    // Length of a single copy, in bytes. This and the offsets below count from the start of the
    // volume, not of the device.
    info.LengthOfFAT = fatSectors * sectorSize;
    info.OffsetOfFirstFAT = firstFAT * sectorSize;
    if (info.hasFixedRootDirectory()) {
        info.OffsetOfRootDirectory = rootFirst * sectorSize;
        info.LengthOfRootDirectory = uint32_t((rootLast - rootFirst + 1) * sectorSize);
    } else {
        // Turns the root's sector back into a cluster number. With data at 100, root at 108,
        // 512-byte sectors and 2048-byte clusters, it is 8 * 512 / 2048 + 2 = 4. The subtraction
        // is unsigned and needs rootFirst at or behind data.
        info.RootDirectoryCluster = uint32_t((rootFirst - data) * sectorSize / clusterSize + 2);
    }
    return info;
}

/// The starts of the FAT and exFAT partitions mmls lists (types 0x01, 0x04, 0x06, 0x07, 0x0b,
/// 0x0c, 0x0e), in device sectors.
std::vector<uint64_t> mmlsStarts(const std::filesystem::path& image, uint64_t offset)
{
    std::vector<uint64_t> starts;
    std::istringstream lines(run("mmls", image, offset));
    std::string line;
    std::smatch m;
    // The slot column must read digits:digits, which skips the rows for tables and unallocated
    // space. Starts are taken as relative to the table, so 2048 listed for a table at 2048 becomes
    // 4096.
    while (std::getline(lines, line))
        if (std::regex_search(line, m, std::regex("^\\d+:\\s+\\d+:\\d+\\s+(\\d+)\\s+\\d+\\s+\\d+\\s+.*\\(0x(01|04|06|07|0b|0c|0e)\\)")))
            starts.push_back(offset + std::stoull(m[1].str()));
    return starts;
}

/// Compares a run's records with fsstat at their first sectors; the sweep's directory ranges
/// have no fsstat counterpart and are left out.
void expectRecordsMatchFsstat(const std::filesystem::path& image,
                              std::vector<FileSystemInfo> records,
                              const std::vector<uint64_t>& expectedStarts, const std::string& what)
{
    std::vector<uint64_t> starts;
    for (FileSystemInfo& record : records) {
        starts.push_back(record.FirstSector);
        record.SR.clear();
        EXPECT_EQ(record, fsstatRecord(image, record.FirstSector))
            << what << "\n  ours:   " << record << "\n  fsstat: " << fsstatRecord(image, record.FirstSector);
    }
    // The loop checks only records that were found; this catches missing, extra and reordered
    // ones.
    EXPECT_EQ(starts, expectedStarts) << what;
}

struct ImageCase
{
    const char* FImage;
    bool FLayoutFixture;  ///< from make-layout-images.sh, else make-sector-images.sh
    std::vector<uint64_t> FStarts;
    bool FProbeFromSectorZero;  ///< probing with one seed sector finds them all
};

}  // namespace

TEST(LayoutSleuthKit, RecordsEqualFsstat)
{
    KX_REQUIRE_TOOL("fsstat");
    KX_REQUIRE_TOOL("mmls");
    KX_REQUIRE_SECTOR_IMAGES(sectorImages);
    KX_REQUIRE_LAYOUT_IMAGES(layoutImages);
    const ImageCase cases[] = {
        {"fat12-s512.img", false, {0}, true},
        {"fat16-s512.img", false, {0}, true},
        {"fat32-s512.img", false, {0}, true},
        {"exfat.img", false, {0}, true},
        {"exfat-c64k.img", false, {0}, true},
        {"fat12-s4096.img", false, {0}, true},
        {"fat16-s4096.img", false, {0}, true},
        {"fat32-s4096.img", false, {0}, true},
        {"exfat-s4096.img", false, {0}, true},
        {"fat32-f3.img", false, {0}, true},
        {"fat16-offset.img", false, {2048}, false},
        {"mbr.img", false, {2048, 92160, 102400, 120832, 131072}, true},
        {"backtoback.img", true, {0, 16384, 98304}, true},
        {"nested.img", true, {4096, 20480}, false},
    };
    for (const ImageCase& c : cases) {
        const auto image = (c.FLayoutFixture ? layoutImages : sectorImages) / c.FImage;
        if (!std::filesystem::exists(image)) {
            // Any other missing image ends the test, so an incomplete fixture set can't pass
            // unnoticed.
            ASSERT_STREQ(c.FImage, "exfat-s4096.img") << "only the loop-device image may be missing";
            continue;
        }
        if (c.FProbeFromSectorZero)
            expectRecordsMatchFsstat(image, analyzeImage(image, lamProbe, 1), c.FStarts,
                                     std::string(c.FImage) + " probing one sector");
        expectRecordsMatchFsstat(image, analyzeImage(image, lamProbeDeep, 4096), c.FStarts,
                                 std::string(c.FImage) + " probing 4096 sectors");
        expectRecordsMatchFsstat(image, analyzeImage(image, lamSweep), c.FStarts,
                                 std::string(c.FImage) + " sweep");
    }
}

TEST(LayoutSleuthKit, PartitionStartsEqualMmls)
{
    KX_REQUIRE_TOOL("mmls");
    KX_REQUIRE_SECTOR_IMAGES(sectorImages);
    KX_REQUIRE_LAYOUT_IMAGES(layoutImages);
    struct Case
    {
        std::filesystem::path FImage;
        uint64_t FTableSector;
    };
    // The partition table in nested.img lies at sector 2048, so mmls has to be pointed there,
    // while the analyzer gets the whole image.
    const Case cases[] = {{sectorImages / "mbr.img", 0}, {layoutImages / "nested.img", 2048}};
    for (const Case& c : cases) {
        const auto expected = mmlsStarts(c.FImage, c.FTableSector);
        // Without this, an analyzer that finds nothing would agree with an mmls listing that
        // failed to parse.
        ASSERT_FALSE(expected.empty()) << c.FImage;
        for (uint64_t mode : {uint64_t(lamProbeDeep), uint64_t(lamSweep)}) {
            std::vector<uint64_t> starts;
            for (const FileSystemInfo& info : analyzeImage(c.FImage, mode))
                starts.push_back(info.FirstSector);
            // Compares element by element, so the analyzer must report the volumes in the order
            // mmls lists them, without duplicates.
            EXPECT_EQ(starts, expected) << c.FImage << " mode " << mode;
        }
    }
}
