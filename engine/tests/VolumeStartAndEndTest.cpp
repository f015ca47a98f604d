// File-system scans of cards whose start is lost (the partition table or a volume's boot
// sector cannot be read, or holds nothing) and of images that end inside the volume, driven
// through the engine's facade as the program drives it.
//
// The cards (engine/tests/fixtures/make-partitioned-cards.sh) hold 68 photos and movies in one
// FAT32 or exFAT partition at sector 8192, beyond the first 4096 sectors that the normal scan
// probes; every file is kept in payload/, so a saved file is checked against its original.

#include "EngineTestSupport.h"
#include "KxTest/TestEnv.h"
#include "QM/Quillmark.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace VolumeStartAndEndTest
{

using KxEngineTest::MemoryDeviceManager;
using KxEngineTest::MemoryDisk;
using KxEngineTest::RecordingHandler;

constexpr uint64_t kSector = 512;
constexpr uint64_t kPartition = 8192;  ///< the partition's first sector on both cards
constexpr const char* kDevice = "card.img";

const KxTest::GeneratedFixture& cardsFixture()
{
    return KxTest::generatedFixture({KxTest::sourceDir() / "engine/tests/fixtures/make-partitioned-cards.sh", {},
                                     {"python3", "convert", "ffmpeg", "mkfs.fat", "mkfs.exfat"}});
}

std::vector<uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/// The names of the files on the cards, in the order they were written.
const std::vector<std::string>& fileNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> found;
        std::ifstream in(cardsFixture().FFolder / "files.txt");
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                found.push_back(line);
        return found;
    }();
    return names;
}

const std::vector<uint8_t>& original(const std::string& name)
{
    static std::map<std::string, std::vector<uint8_t>> files;
    auto it = files.find(name);
    if (it == files.end())
        it = files.emplace(name, readFile(cardsFixture().FFolder / "payload" / name)).first;
    return it->second;
}

const std::vector<uint8_t>& cardBytes(const std::string& card)
{
    static std::map<std::string, std::vector<uint8_t>> cards;
    auto it = cards.find(card);
    if (it == cards.end())
        it = cards.emplace(card, readFile(cardsFixture().FFolder / card)).first;
    return it->second;
}

/// The card offset of the first block of a file, found by its content.
uint64_t offsetOf(const std::vector<uint8_t>& bytes, const std::string& name)
{
    const std::vector<uint8_t>& data = original(name);
    const std::vector<uint8_t> head(data.begin(), data.begin() + kSector);
    for (uint64_t at = 0; at + kSector <= bytes.size(); at += kSector)
        if (std::equal(head.begin(), head.end(), bytes.begin() + int64_t(at)))
            return at;
    ADD_FAILURE() << name << " is not on the card";
    return 0;
}

struct Saved
{
    std::vector<uint8_t> FBytes;
    bool FPartial = false;
};

struct Outcome
{
    ErrorCodes::EResult FResult = ErrorCodes::resOK;
    std::map<std::string, Saved> FFiles;  ///< by name
    QM::QuillmarkImpl::ScanSummary FSummary;
    double FSeconds = 0;
};

enum EDepth
{
    kNormal = 1,
    kExtended = 2,
};

Outcome scan(std::vector<uint8_t> bytes, const std::vector<std::pair<uint64_t, uint64_t>>& unreadable, EDepth depth)
{
    auto disk = std::make_shared<MemoryDisk>(uint32_t(kSector), std::move(bytes));
    for (auto [begin, end] : unreadable)
        disk->addBadRange(begin, end);
    MemoryDeviceManager manager;
    manager.add(kDevice, disk);
    QM::Quillmark engine(&manager);
    EXPECT_EQ(engine.rescanDevices(), ErrorCodes::resOK);
    EXPECT_EQ(engine.setFileSystemScan(true), ErrorCodes::resOK);
    EXPECT_EQ(engine.setDeletedOnly(false), ErrorCodes::resOK);
    EXPECT_EQ(engine.setAnalysisDepth(depth), ErrorCodes::resOK);
    EXPECT_EQ(engine.setScannerMode(depth), ErrorCodes::resOK);
    RecordingHandler handler;
    engine.setEventHandler(&handler);
    Outcome outcome;
    const auto start = std::chrono::steady_clock::now();
    outcome.FResult = engine.scan(engine.findVirtualDevice(kDevice));
    outcome.FSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    engine.setEventHandler(nullptr);
    for (const auto& file : handler.FFiles) {
        EXPECT_EQ(file.FCompleted, 1) << file.FName;
        outcome.FFiles[file.FName] = {file.FWriter->FBytes, file.FPartial};
    }
    outcome.FSummary = engine.getScanSummary();
    return outcome;
}

/// A case of the table: a card, what is done to it, and what the normal scan must make of it.
struct Case
{
    std::string FName;
    std::string FCard;
    /// Byte ranges that fail to read, and byte ranges set to zeros, on the card as scanned.
    std::vector<std::pair<uint64_t, uint64_t>> FUnreadable = {};
    std::vector<std::pair<uint64_t, uint64_t>> FZeroed = {};
    /// Scanned without the partition table: the volume alone, from the partition's start.
    bool FVolumeOnly = false;
    /// What the normal scan tells of it.
    FileSystems::LayoutFindings FTold = {};
};

std::vector<uint8_t> prepared(const Case& c)
{
    std::vector<uint8_t> bytes = cardBytes(c.FCard);
    if (c.FVolumeOnly)
        bytes.erase(bytes.begin(), bytes.begin() + int64_t(kPartition * kSector));
    for (auto [begin, end] : c.FZeroed)
        std::fill(bytes.begin() + int64_t(begin), bytes.begin() + int64_t(end), uint8_t(0));
    return bytes;
}

std::pair<uint64_t, uint64_t> sector(uint64_t s) { return {s * kSector, (s + 1) * kSector}; }

class VolumeStartAndEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KX_REQUIRE_FIXTURE(cardsFixture());
        ASSERT_EQ(fileNames().size(), 68u);
    }
};

std::string counts(const Outcome& outcome)
{
    size_t whole = 0;
    for (const auto& [name, saved] : outcome.FFiles)
        whole += !saved.FPartial && saved.FBytes == original(name);
    std::ostringstream line;
    line << outcome.FFiles.size() << " found, " << whole << " whole, " << outcome.FSeconds << " s";
    return line.str();
}

// Whatever of the card's start is lost, the normal scan finds every file the extended scan
// finds, byte for byte.
TEST_F(VolumeStartAndEnd, TheNormalScanFindsTheVolumeWhoseStartIsLost)
{
    using Told = FileSystems::LayoutFindings;
    const std::vector<Case> cases = {
        {"FAT32 card, sector 0 (partition table) unreadable", "card-mbr-fat32.img", {sector(0)}, {}, false,
         Told{.FDeviceStartUnreadable = true, .FSearchedDevice = true}},
        {"FAT32 card, the partition's boot sector unreadable", "card-mbr-fat32.img", {sector(kPartition)}, {}, false,
         Told{.FFromBackupUnreadable = 1}},
        {"FAT32 card, the partition's boot sector zeroed", "card-mbr-fat32.img", {}, {sector(kPartition)}, false,
         Told{.FFromBackupUnusable = 1}},
        {"FAT32 card, boot sector and its copy unreadable", "card-mbr-fat32.img",
         {sector(kPartition), sector(kPartition + 6)}, {}, false, Told{.FVolumeStartsLost = 1, .FSearchedDevice = true}},
        {"FAT32 volume without partition table, boot sector unreadable", "card-mbr-fat32.img", {sector(0)}, {}, true,
         Told{.FDeviceStartUnreadable = true, .FFromBackupUnreadable = 1}},
        {"exFAT card, sector 0 (partition table) unreadable", "card-mbr-exfat.img", {sector(0)}, {}, false,
         Told{.FDeviceStartUnreadable = true, .FSearchedDevice = true}},
        {"exFAT card, the partition's boot sector unreadable", "card-mbr-exfat.img", {sector(kPartition)}, {}, false,
         Told{.FFromBackupUnreadable = 1}},
        {"exFAT card, the partition's boot sector zeroed", "card-mbr-exfat.img", {}, {sector(kPartition)}, false,
         Told{.FFromBackupUnusable = 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FName);
        const std::vector<uint8_t> bytes = prepared(c);
        const Outcome normal = scan(bytes, c.FUnreadable, kNormal);
        const Outcome extended = scan(bytes, c.FUnreadable, kExtended);
        std::cout << "[ start    ] " << c.FName << " | normal: " << counts(normal)
                  << " | extended: " << counts(extended) << "\n";
        EXPECT_EQ(normal.FResult, ErrorCodes::resOK);
        const FileSystems::LayoutFindings& told = normal.FSummary.FVolumeStarts;
        EXPECT_EQ(told.FDeviceStartUnreadable, c.FTold.FDeviceStartUnreadable);
        EXPECT_EQ(told.FDeviceStartBlank, c.FTold.FDeviceStartBlank);
        EXPECT_EQ(told.FFromBackupUnreadable, c.FTold.FFromBackupUnreadable);
        EXPECT_EQ(told.FFromBackupUnusable, c.FTold.FFromBackupUnusable);
        EXPECT_EQ(told.FVolumeStartsLost, c.FTold.FVolumeStartsLost);
        EXPECT_EQ(told.FSearchedDevice, c.FTold.FSearchedDevice);
        EXPECT_EQ(told.FSectorsBeyondEnd, 0u);
        std::set<std::string> normalNames, extendedNames;
        for (const auto& [name, saved] : normal.FFiles)
            normalNames.insert(name);
        for (const auto& [name, saved] : extended.FFiles)
            extendedNames.insert(name);
        EXPECT_EQ(normalNames, extendedNames);
        for (const std::string& name : fileNames()) {
            const auto found = normal.FFiles.find(name);
            if (found == normal.FFiles.end()) {
                ADD_FAILURE() << "not found: " << name;
                continue;
            }
            EXPECT_FALSE(found->second.FPartial) << name;
            EXPECT_TRUE(found->second.FBytes == original(name)) << name;
        }
    }
}

// An image that ends inside a file: the files before it are whole, the file it cuts is saved
// as far as it goes and marked incomplete, and every file beyond is named as not saved.
TEST_F(VolumeStartAndEnd, AFileBeyondTheEndOfATruncatedImageIsReported)
{
    for (const char* card : {"card-mbr-fat32.img", "card-mbr-exfat.img"}) {
        SCOPED_TRACE(card);
        std::vector<uint8_t> bytes = cardBytes(card);
        // Inside the 38th file, a little way in: 30 files lie wholly beyond.
        const std::string& cut = fileNames().at(37);
        const uint64_t end = offsetOf(bytes, cut) + 20 * 1024 + 100;
        bytes.resize(end);
        const Outcome normal = scan(bytes, {}, kNormal);
        std::cout << "[ end      ] " << card << " | " << counts(normal) << ", "
                  << normal.FSummary.FFilesBeyondEnd.size() << " named beyond the end\n";
        EXPECT_EQ(normal.FResult, ErrorCodes::resOK);
        // The volume reaches past the device's end by what was cut off.
        EXPECT_EQ(normal.FSummary.FVolumeStarts.FSectorsBeyondEnd, cardBytes(card).size() / kSector - end / kSector);
        EXPECT_EQ(normal.FSummary.FFilesCutAtEnd, 1u);
        EXPECT_EQ(normal.FSummary.FFoldersBeyondEnd, 0u);
        std::vector<std::string> beyond;
        for (size_t i = 38; i < fileNames().size(); ++i)
            beyond.push_back("DCIM/100KXCAM/" + fileNames()[i]);
        EXPECT_EQ(normal.FSummary.FFilesBeyondEnd, beyond);
        for (size_t i = 0; i < fileNames().size(); ++i) {
            const std::string& name = fileNames()[i];
            const auto found = normal.FFiles.find(name);
            if (i < 37) {
                ASSERT_NE(found, normal.FFiles.end()) << name;
                EXPECT_FALSE(found->second.FPartial) << name;
                EXPECT_TRUE(found->second.FBytes == original(name)) << name;
            } else if (i == 37) {
                ASSERT_NE(found, normal.FFiles.end()) << name;
                EXPECT_TRUE(found->second.FPartial) << name;
                const std::vector<uint8_t>& whole = original(name);
                // Every byte the device holds of it: up to its last whole sector.
                EXPECT_EQ(found->second.FBytes.size(), end / kSector * kSector - offsetOf(cardBytes(card), name));
                ASSERT_LE(found->second.FBytes.size(), whole.size());
                EXPECT_TRUE(std::equal(found->second.FBytes.begin(), found->second.FBytes.end(), whole.begin()))
                    << name;
            } else {
                EXPECT_EQ(found, normal.FFiles.end()) << name;
            }
        }
    }
}

}  // namespace VolumeStartAndEndTest
