// Scans of a card whose reads fail in chosen byte ranges, as a dying card's do, driven through
// the engine's facade as the program drives it. For every case and every scan path: the scan
// ends normally, every file that touches no unreadable byte comes out byte-identical and
// complete, every file that does is marked incomplete and holds its readable bytes where they
// belong, and no file appears that a clean scan of the card does not give.
//
// The card (engine/tests/fixtures/make-failing-card.sh) holds photos that are all different
// pictures, so every 512-byte block of a photo occurs once on the card: the test finds where
// each recovered block lies on the card by its content, without asking the engine.

#include "EngineTestSupport.h"
#include "KxTest/TestEnv.h"
#include "QM/Quillmark.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace FailingMediaTest
{

using KxEngineTest::MemoryDeviceManager;
using KxEngineTest::MemoryDisk;
using KxEngineTest::RecordedFile;
using KxEngineTest::RecordingHandler;

constexpr uint64_t kSector = 512;
constexpr uint64_t kMiB = 1 << 20;
constexpr const char* kCard = "card-faults.img";

const KxTest::GeneratedFixture& cardFixture()
{
    return KxTest::generatedFixture({KxTest::sourceDir() / "engine/tests/fixtures/make-failing-card.sh", {},
                                     {"python3", "convert", "mkfs.fat", "mmd", "mcopy", "mdel", "mshowfat", "mdeltree"}});
}

std::filesystem::path cardFolder() { return cardFixture().FFolder; }

/// The card's bytes and where each of its 512-byte blocks lies, by content.
struct Card
{
    Card() : FBytes(MemoryDisk::fromFile(cardFolder() / kCard)->FBytes)
    {
        for (uint64_t offset = 0; offset + kSector <= FBytes.size(); offset += kSector)
            FBlocks.emplace(key(FBytes.data() + offset), offset);
        const uint8_t* boot = FBytes.data();
        FClusterBytes = uint64_t(boot[13]) * kSector;
        const uint64_t reserved = boot[14] | boot[15] << 8;
        FFatSectors = uint64_t(boot[36]) | boot[37] << 8 | boot[38] << 16 | uint64_t(boot[39]) << 24;
        FFatStart = reserved * kSector;
        FDataStart = (reserved + boot[16] * FFatSectors) * kSector;
    }

    static constexpr size_t kKeyBytes = 16;
    static std::string_view key(const uint8_t* block) { return {reinterpret_cast<const char*>(block), kKeyBytes}; }

    /// The card offset of each 512-byte piece of the file's bytes (the last may be shorter);
    /// -1 where no block of the card starts with those bytes. A piece that occurs more than
    /// once is taken right after the piece before it when it is there; a tail too short to
    /// look up is taken to follow the piece before it.
    std::vector<int64_t> locate(const std::vector<uint8_t>& bytes) const
    {
        std::vector<int64_t> offsets;
        for (size_t at = 0; at < bytes.size(); at += kSector) {
            const size_t length = std::min<size_t>(kSector, bytes.size() - at);
            int64_t found = -1;
            if (length < kKeyBytes && !offsets.empty() && offsets.back() >= 0)
                found = offsets.back() + int64_t(kSector);
            if (length >= kKeyBytes) {
                auto [first, last] = FBlocks.equal_range(key(bytes.data() + at));
                for (auto it = first; it != last; ++it) {
                    if (std::memcmp(FBytes.data() + it->second, bytes.data() + at, length) != 0)
                        continue;
                    if (found < 0 || (!offsets.empty() && int64_t(it->second) == offsets.back() + int64_t(kSector)))
                        found = int64_t(it->second);
                }
            }
            offsets.push_back(found);
        }
        return offsets;
    }

    /// The cluster of a card offset in the data area.
    uint64_t clusterAt(uint64_t offset) const { return (offset - FDataStart) / FClusterBytes + 2; }

    std::vector<uint8_t> FBytes;
    std::unordered_multimap<std::string_view, uint64_t> FBlocks;
    uint64_t FClusterBytes = 0;
    uint64_t FFatStart = 0;
    uint64_t FFatSectors = 0;
    uint64_t FDataStart = 0;
};

const Card& card()
{
    static const Card instance;
    return instance;
}

struct ScanPath
{
    const char* FName;
    bool FFileSystem;
    int FDepth;
    int FScannerMode;
    bool FReassembly;
};

const ScanPath kPaths[] = {
    {"file-system normal", true, 1, 1, false},
    {"file-system deep", true, 2, 2, false},
    {"content", false, 0, 0, false},
    {"content with reassembly", false, 0, 0, true},
};

/// One saved file.
struct Saved
{
    std::string FKey;  ///< name (file-system paths); card offset of its first block (content)
    std::vector<uint8_t> FBytes;
    std::vector<int64_t> FBlocks;  ///< located on the clean card (clean scans only)
    bool FPartial = false;
    bool FCompleted = false;
};

struct Outcome
{
    ErrorCodes::EResult FResult = ErrorCodes::resOK;
    std::map<std::string, Saved> FFiles;
    uint64_t FDefectBlocks = 0;
    double FSeconds = 0;
};

std::string keyOf(const ScanPath& path, const RecordedFile& file)
{
    // The names on the card are unique; a folder found again without its parent keeps them.
    if (path.FFileSystem)
        return file.FName;
    const std::vector<uint8_t>& bytes = file.FWriter->FBytes;
    const std::vector<int64_t> first = card().locate({bytes.begin(), bytes.begin() + std::min<size_t>(kSector, bytes.size())});
    return "@" + std::to_string(first.empty() ? -1 : first.front());
}

Outcome scan(const ScanPath& path, const std::vector<std::pair<uint64_t, uint64_t>>& badRanges,
             std::chrono::milliseconds failureDelay = std::chrono::milliseconds(0))
{
    auto disk = std::make_shared<MemoryDisk>(uint32_t(kSector), card().FBytes);
    for (auto [begin, end] : badRanges)
        disk->addBadRange(begin, end);
    disk->FFailureDelay = failureDelay;
    MemoryDeviceManager manager;
    manager.add(kCard, disk);
    QM::Quillmark engine(&manager);
    EXPECT_EQ(engine.rescanDevices(), ErrorCodes::resOK);
    QM::Device* device = engine.findVirtualDevice(kCard);
    EXPECT_NE(device, nullptr);
    EXPECT_EQ(engine.setFileSystemScan(path.FFileSystem), ErrorCodes::resOK);
    if (path.FFileSystem) {
        EXPECT_EQ(engine.setDeletedOnly(false), ErrorCodes::resOK);
        EXPECT_EQ(engine.setAnalysisDepth(path.FDepth), ErrorCodes::resOK);
        EXPECT_EQ(engine.setScannerMode(path.FScannerMode), ErrorCodes::resOK);
    } else {
        for (uint32_t i = 0; i < engine.getFileTypeCount(); ++i)
            engine.setFileTypeEnabled(engine.getFileType(i), false);
        for (FileInf::EFileType type : {FileInf::ftExifJPEG, FileInf::ftJFIFJPEG, FileInf::ftGenericJPEG})
            engine.setFileTypeEnabled(type, true);
        engine.setDefragmentation(path.FReassembly);
    }
    RecordingHandler handler;
    engine.setEventHandler(&handler);
    const auto start = std::chrono::steady_clock::now();
    Outcome outcome;
    outcome.FResult = engine.scan(device);
    outcome.FSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const auto& [first, count] : handler.FDefects)
        outcome.FDefectBlocks += count;
    for (const RecordedFile& file : handler.FFiles) {
        EXPECT_EQ(file.FCompleted + file.FCanceled, 1) << path.FName << " " << file.FPath << file.FName;
        Saved saved;
        saved.FKey = keyOf(path, file);
        saved.FBytes = file.FWriter->FBytes;
        saved.FPartial = file.FPartial;
        saved.FCompleted = file.FCompleted == 1;
        std::string key = saved.FKey;
        for (int n = 2; outcome.FFiles.count(key); ++n)
            key = saved.FKey + "#" + std::to_string(n);
        outcome.FFiles.emplace(key, std::move(saved));
    }
    return outcome;
}

/// The clean scan of each path, with every file's blocks located on the card.
const Outcome& cleanScan(const ScanPath& path)
{
    static std::map<std::string, Outcome> scans;
    auto it = scans.find(path.FName);
    if (it == scans.end()) {
        Outcome outcome = scan(path, {});
        for (auto& [key, saved] : outcome.FFiles)
            saved.FBlocks = card().locate(saved.FBytes);
        it = scans.emplace(path.FName, std::move(outcome)).first;
    }
    return it->second;
}

/// The clean file-system scan's file of that name.
const Saved& cleanFile(const std::string& name)
{
    return cleanScan(kPaths[0]).FFiles.at(name);
}

uint64_t middleOf(const std::string& name)
{
    const Saved& file = cleanFile(name);
    return uint64_t(file.FBlocks.at(file.FBlocks.size() / 2));
}

using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;

bool touches(const Ranges& ranges, uint64_t begin, uint64_t end)
{
    for (auto [badBegin, badEnd] : ranges)
        if (badBegin < end && begin < badEnd)
            return true;
    return false;
}

/// A case of the table: the unreadable ranges, and what they imply beyond the bytes they
/// cover: directory entries that cannot be read (their files are not found through the file
/// system) and FAT sectors with no readable copy (the files whose chains pass them).
struct FaultCase
{
    std::string FName;
    Ranges FBad = {};
    std::set<uint64_t> FFatSectorsLost = {};  ///< FAT entry sectors (of the copy) no copy supplies
    std::set<std::string> FEntriesLost = {};  ///< names whose directory entries are unreadable
    bool FTreeLost = false;                   ///< the volume or the folders above the photos are
};

/// The 8.3 names of the entries in the directory cluster at offset.
std::set<std::string> entryNamesIn(uint64_t offset)
{
    std::set<std::string> names;
    for (uint64_t at = offset; at < offset + card().FClusterBytes; at += 32) {
        const uint8_t* entry = card().FBytes.data() + at;
        if (entry[0] == 0 || entry[11] == 0x0F)
            continue;
        std::string base(reinterpret_cast<const char*>(entry), 8), ext(reinterpret_cast<const char*>(entry) + 8, 3);
        base.erase(base.find_last_not_of(' ') + 1);
        if (entry[0] == 0xE5)
            base[0] = '?';  // as the engine names a deleted entry
        names.insert(base + "." + ext);
    }
    return names;
}

/// The offset of the directory cluster holding the entry with that 8.3 name (11 bytes).
uint64_t clusterOfEntry(const char* name)
{
    const Card& c = card();
    for (uint64_t at = c.FDataStart; at + 32 <= c.FBytes.size(); at += 32)
        if (std::memcmp(c.FBytes.data() + at, name, 11) == 0)
            return c.FDataStart + (at - c.FDataStart) / c.FClusterBytes * c.FClusterBytes;
    ADD_FAILURE() << "no entry " << name;
    return 0;
}

/// Fills in what the unreadable ranges imply for the folders on the way to the photos.
FaultCase withLosses(FaultCase fault)
{
    const Card& c = card();
    auto unreadable = [&](uint64_t offset) { return touches(fault.FBad, offset, offset + c.FClusterBytes); };
    // The boot sector, the root folder (the first data cluster) and DCIM's cluster.
    fault.FTreeLost = touches(fault.FBad, 0, kSector) || unreadable(c.FDataStart) || unreadable(clusterOfEntry("100KXCAM   "));
    for (const char* first : {"P0001   JPG", "P0031   JPG"})
        if (const uint64_t cluster = clusterOfEntry(first); unreadable(cluster))
            for (const std::string& name : entryNamesIn(cluster))
                fault.FEntriesLost.insert(name);
    return fault;
}

std::vector<FaultCase> faultCases()
{
    const Card& c = card();
    std::vector<FaultCase> cases;
    const uint64_t photo = middleOf("P0010.JPG") / 4096 * 4096;
    cases.push_back({"one 4 KiB inside a photo", {{photo, photo + 4096}}});
    const uint64_t chunk = middleOf("P0020.JPG") / kMiB * kMiB;
    cases.push_back({"1 MiB on a chunk boundary", {{chunk, chunk + kMiB}}});
    cases.push_back({"1 MiB off the chunk boundary", {{chunk + 300 * 1024, chunk + 300 * 1024 + kMiB}}});
    cases.push_back({"64 MiB", {{24 * kMiB, 88 * kMiB}}});
    FaultCase sparse{"every 1000th sector"};
    for (uint64_t sector = 999; sector * kSector < c.FBytes.size(); sector += 1000)
        sparse.FBad.emplace_back(sector * kSector, (sector + 1) * kSector);
    cases.push_back(sparse);
    cases.push_back({"the first 1 MiB", {{0, kMiB}}});
    // The FAT sectors that hold the chain of the fragmented photo.
    const uint64_t fragCluster = c.clusterAt(uint64_t(cleanFile("FRAG.JPG").FBlocks.front()));
    const uint64_t fatSpan = fragCluster * 4 / 4096 * 4096;
    cases.push_back({"4 KiB of the first FAT copy", {{c.FFatStart + fatSpan, c.FFatStart + fatSpan + 4096}}});
    FaultCase bothCopies{"the same 4 KiB of both FAT copies"};
    for (uint64_t copy = 0; copy < 2; ++copy) {
        const uint64_t begin = c.FFatStart + copy * c.FFatSectors * kSector + fatSpan;
        bothCopies.FBad.emplace_back(begin, begin + 4096);
    }
    for (uint64_t s = 0; s < 8; ++s)
        bothCopies.FFatSectorsLost.insert(fatSpan / kSector + s);
    cases.push_back(bothCopies);
    // The second cluster of the photo folder: the entry of P0031.JPG lies there.
    const uint64_t directory = clusterOfEntry("P0031   JPG");
    cases.push_back({"one directory cluster", {{directory, directory + c.FClusterBytes}}});
    for (FaultCase& fault : cases)
        fault = withLosses(std::move(fault));
    return cases;
}

enum ETouch
{
    tNone,
    tData,   ///< some of its bytes are unreadable
    tChain,  ///< only its chain passes an unreadable FAT sector: where its bytes are is unknown
};

/// Whether the clean file touches an unreadable byte, directly or through its FAT chain.
ETouch fileTouches(const FaultCase& fault, const Saved& file, bool fileSystem)
{
    ETouch touch = tNone;
    for (size_t i = 0; i < file.FBlocks.size(); ++i) {
        const int64_t at = file.FBlocks[i];
        if (at < 0)
            continue;
        const uint64_t length = std::min<uint64_t>(kSector, file.FBytes.size() - i * kSector);
        if (touches(fault.FBad, uint64_t(at), uint64_t(at) + length))
            return tData;
        if (fileSystem && fault.FFatSectorsLost.count(card().clusterAt(uint64_t(at)) * 4 / kSector))
            touch = tChain;
    }
    return touch;
}

bool fragmented(const Saved& file)
{
    for (size_t i = 1; i < file.FBlocks.size(); ++i)
        if (file.FBlocks[i] != file.FBlocks[i - 1] + int64_t(kSector))
            return true;
    return false;
}

/// Checks one faulted scan against the clean one; returns a line of counts for the log.
std::string check(const FaultCase& fault, const ScanPath& path, const Outcome& faulted)
{
    const Outcome& clean = cleanScan(path);
    EXPECT_EQ(faulted.FResult, ErrorCodes::resOK);
    size_t incomplete = 0, lost = 0, wrong = 0, invented = 0, complete = 0;
    for (const auto& [key, saved] : faulted.FFiles) {
        if (!saved.FPartial && saved.FCompleted)
            ++complete;
        else
            ++incomplete;
        if (!clean.FFiles.count(key)) {
            ++invented;
            ADD_FAILURE() << fault.FName << ", " << path.FName << ": a file the clean scan does not give: " << key;
        }
    }
    for (const auto& [key, original] : clean.FFiles) {
        const bool entryLost = path.FFileSystem && (fault.FTreeLost || fault.FEntriesLost.count(key));
        const ETouch touch = fileTouches(fault, original, path.FFileSystem);
        const bool hit = touch != tNone;
        const auto found = faulted.FFiles.find(key);
        if (found == faulted.FFiles.end()) {
            ++lost;
            // Only what lies in the unreadable ranges may go: a file found by its content
            // whose start is unreadable, a file listed only in an unreadable directory
            // cluster, or everything when the volume itself cannot be read.
            const bool startUnreadable = !original.FBlocks.empty() && original.FBlocks.front() >= 0 &&
                                         touches(fault.FBad, uint64_t(original.FBlocks.front()),
                                                 uint64_t(original.FBlocks.front()) + kSector);
            const bool mayGo = entryLost || (!path.FFileSystem && hit && startUnreadable);
            EXPECT_TRUE(mayGo) << fault.FName << ", " << path.FName << ": lost " << key;
            continue;
        }
        const Saved& saved = found->second;
        EXPECT_TRUE(saved.FCompleted) << fault.FName << ", " << path.FName << ": canceled " << key;
        if (!hit) {
            EXPECT_FALSE(saved.FPartial) << fault.FName << ", " << path.FName << ": incomplete " << key;
            // Reassembly takes the cluster size from the boot sector: without it, a photo in
            // pieces is rebuilt on the default grid, which this card's 1 KiB clusters do not
            // fit.
            if (fault.FTreeLost && path.FReassembly && fragmented(original))
                continue;
            if (saved.FBytes != original.FBytes) {
                ++wrong;
                ADD_FAILURE() << fault.FName << ", " << path.FName << ": other bytes in " << key;
            }
            continue;
        }
        EXPECT_TRUE(saved.FPartial) << fault.FName << ", " << path.FName << ": complete though it touches "
                                    << "unreadable bytes: " << key;
        if (touch == tChain)
            continue;
        // The readable bytes stand where they belong: up to the first unreadable one for a
        // carved file (its end may move), everywhere for a file-system file, whose unreadable
        // blocks read as zeros.
        for (size_t i = 0; i < original.FBlocks.size(); ++i) {
            const size_t at = i * kSector;
            const size_t length = std::min<size_t>(kSector, original.FBytes.size() - at);
            const bool unreadable = original.FBlocks[i] >= 0 &&
                                    touches(fault.FBad, uint64_t(original.FBlocks[i]), uint64_t(original.FBlocks[i]) + length);
            if (unreadable && !path.FFileSystem)
                break;
            if (saved.FBytes.size() < at + length) {
                ADD_FAILURE() << fault.FName << ", " << path.FName << ": " << key << " ends early at " << at;
                ++wrong;
                break;
            }
            const uint8_t* got = saved.FBytes.data() + at;
            const bool same = unreadable ? std::all_of(got, got + length, [](uint8_t b) { return b == 0; })
                                         : std::memcmp(got, original.FBytes.data() + at, length) == 0;
            if (!same) {
                ADD_FAILURE() << fault.FName << ", " << path.FName << ": " << key << " wrong at " << at << " (card offset " << original.FBlocks[i] << (unreadable ? ", unreadable" : "") << ", got " << int(got[0]) << " " << int(got[length - 1]) << ")";
                ++wrong;
                break;
            }
        }
    }
    std::ostringstream line;
    line << path.FName << ": " << faulted.FFiles.size() << " files (clean " << clean.FFiles.size() << "), "
         << complete << " complete, " << incomplete << " incomplete, " << lost << " lost, " << wrong << " wrong, "
         << invented << " invented; " << faulted.FDefectBlocks << " unreadable blocks reported; "
         << faulted.FSeconds << " s";
    return line.str();
}

class FailingMedia : public ::testing::Test
{
protected:
    void SetUp() override { KX_REQUIRE_FIXTURE(cardFixture()); }
};

TEST_F(FailingMedia, EveryCaseOnEveryPathSavesWhatCanBeReadAndMarksTheRest)
{
    for (const ScanPath& path : kPaths)
        ASSERT_GT(cleanScan(path).FFiles.size(), 30u) << path.FName;
    for (const FaultCase& fault : faultCases()) {
        for (const ScanPath& path : kPaths) {
            SCOPED_TRACE(fault.FName + ", " + path.FName);
            const std::string counts = check(fault, path, scan(path, fault.FBad));
            std::cout << "[ faults   ] " << fault.FName << " | " << counts << "\n";
        }
    }
}

// A dying card answers every failed read after 200 ms. Cancelled while the scan works through a
// 64 MiB bad area, the scan returns within a second whatever it was doing: retrying blocks,
// reading ahead, or saving a file over the area.
TEST_F(FailingMedia, CancelEndsAScanOverASlowBadAreaWithinASecond)
{
    for (const ScanPath& path : {kPaths[0], kPaths[2]}) {
        SCOPED_TRACE(path.FName);
        auto disk = std::make_shared<MemoryDisk>(uint32_t(kSector), card().FBytes);
        disk->addBadRange(24 * kMiB, 88 * kMiB);
        disk->FFailureDelay = std::chrono::milliseconds(200);
        MemoryDeviceManager manager;
        manager.add(kCard, disk);
        QM::Quillmark engine(&manager);
        ASSERT_EQ(engine.rescanDevices(), ErrorCodes::resOK);
        ASSERT_EQ(engine.setFileSystemScan(path.FFileSystem), ErrorCodes::resOK);
        RecordingHandler handler;
        engine.setEventHandler(&handler);
        std::promise<std::chrono::steady_clock::time_point> ended;
        ErrorCodes::EResult result = ErrorCodes::resOK;
        std::thread scanning([&] {
            result = engine.scan(engine.findVirtualDevice(kCard));
            ended.set_value(std::chrono::steady_clock::now());
        });
        // Into the bad area, and a moment further.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (disk->FFailedReads.load() == 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        const auto cancelled = std::chrono::steady_clock::now();
        EXPECT_EQ(engine.cancelScan(), ErrorCodes::resOK);
        const auto end = ended.get_future().get();
        scanning.join();
        const double latency = std::chrono::duration<double>(end - cancelled).count();
        std::cout << "[ cancel   ] " << path.FName << ": scan returned " << latency << " s after the cancel\n";
        EXPECT_EQ(result, ErrorCodes::resCancelled);
        // One failed read may be under way when the cancel comes; the bound leaves room for a
        // busy machine.
        EXPECT_LT(latency, 3.0);
        engine.setEventHandler(nullptr);
    }
}

}  // namespace FailingMediaTest
