#pragma once
// The slow failing card of the engine tests and the failing-card benchmark: the card of
// fixtures/make-slow-card.sh (1040 MiB FAT32, 16 KiB clusters, 68 photos and movies in
// DCIM/100KXCAM) held in memory, scanned through the engine's facade with chosen byte ranges
// unreadable and every failed read taking a set time, as on a dying card. What each scan
// saved is matched against the originals byte for byte.

#include "EngineTestSupport.h"
#include "QM/Quillmark.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace KxEngineTest
{

/// Where the card's bytes are: the script puts nothing after this many bytes of the card.
constexpr uint64_t kSlowCardHeldBytes = uint64_t(192) << 20;

/// FNV-1a over the bytes, carried on from `hash`.
inline uint64_t fnv1a(const uint8_t* data, size_t count, uint64_t hash = 0xcbf29ce484222325ull)
{
    for (size_t i = 0; i < count; ++i)
        hash = (hash ^ data[i]) * 0x100000001b3ull;
    return hash;
}

/// The card and its originals.
struct SlowCard
{
    struct Original
    {
        std::string FName;
        uint64_t FSize = 0;
        uint64_t FHash = 0;
        uint64_t FOffset = 0;  ///< of its first byte on the card (every file is in one piece)
    };

    /// Reads the card of the folder that make-slow-card.sh wrote; FOriginals stays empty when
    /// it is not there.
    explicit SlowCard(const std::filesystem::path& folder)
    {
        const std::filesystem::path image = folder / "slow-card.img";
        if (!std::filesystem::exists(image))
            return;
        FSize = std::filesystem::file_size(image);
        FBytes = std::make_shared<const std::vector<uint8_t>>(MemoryDisk::readPrefix(image, kSlowCardHeldBytes));
        const std::vector<uint8_t>& held = *FBytes;
        const uint8_t* boot = held.data();
        FClusterBytes = uint64_t(boot[13]) * 512;
        const uint64_t reserved = boot[14] | boot[15] << 8;
        const uint64_t fatSectors = uint64_t(boot[36]) | boot[37] << 8 | boot[38] << 16 | uint64_t(boot[39]) << 24;
        FFatStart = reserved * 512;
        FFatBytes = fatSectors * 512;
        FDataStart = FFatStart + boot[16] * FFatBytes;
        for (const auto& entry : std::filesystem::directory_iterator(folder / "payload")) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            Original original{entry.path().filename().string(), bytes.size(), fnv1a(bytes.data(), bytes.size()), 0};
            // Written in one piece at a cluster start (the movies' first blocks are alike: the
            // whole file is compared).
            for (uint64_t at = FDataStart; at + bytes.size() <= held.size(); at += FClusterBytes) {
                if (std::memcmp(held.data() + at, bytes.data(), bytes.size()) == 0) {
                    original.FOffset = at;
                    break;
                }
            }
            FOriginals.push_back(std::move(original));
        }
        std::sort(FOriginals.begin(), FOriginals.end(),
                  [](const Original& a, const Original& b) { return a.FOffset < b.FOffset; });
    }

    bool valid() const { return FOriginals.size() == 68; }

    const Original* byName(const std::string& name) const
    {
        for (const Original& original : FOriginals)
            if (original.FName == name)
                return &original;
        return nullptr;
    }
    const Original* byContent(uint64_t size, uint64_t hash) const
    {
        for (const Original& original : FOriginals)
            if (original.FSize == size && original.FHash == hash)
                return &original;
        return nullptr;
    }
    const Original* startingAt(uint64_t offset) const
    {
        for (const Original& original : FOriginals)
            if (original.FOffset == offset)
                return &original;
        return nullptr;
    }

    std::shared_ptr<const std::vector<uint8_t>> FBytes;  ///< the first kSlowCardHeldBytes
    uint64_t FSize = 0;
    uint64_t FClusterBytes = 0;
    uint64_t FFatStart = 0;
    uint64_t FFatBytes = 0;
    uint64_t FDataStart = 0;
    std::vector<Original> FOriginals;  ///< by their place on the card
};

enum ESlowScan
{
    ssNormal,    ///< the file-system scan the program calls normal
    ssExtended,  ///< the file-system scan that sweeps the whole card
    ssContent,   ///< by contents, every type
    ssRebuild,   ///< by contents, rebuilding fragmented photos and movies
};

using ByteRanges = std::vector<std::pair<uint64_t, uint64_t>>;

struct SlowScanSettings
{
    ESlowScan FScan = ssNormal;
    ByteRanges FBad;
    std::chrono::milliseconds FFailureDelay{200};
    /// Failed reads take FFailureDelay on the disk's clock and only FRealDelay of real time.
    bool FSimulated = true;
    std::chrono::milliseconds FRealDelay{0};
    /// Cancel the scan this long after it started (real time), if set.
    std::optional<std::chrono::milliseconds> FCancelAfter;
    /// Or cancel it once the card has failed this many reads.
    std::optional<uint64_t> FCancelAfterFailedReads;
    /// The engine's time for reading bad areas again, if not its default.
    std::optional<uint32_t> FRereadTimeMs;
};

/// What became of one file the scan reported.
struct SlowScanFile
{
    std::string FName;                        ///< as the scan named it
    const SlowCard::Original* FOriginal = nullptr;  ///< the original it is (by name, content or start)
    bool FCompleted = false;
    bool FCanceled = false;
    bool FPartial = false;
    bool FUnreadable = false;  ///< partial because blocks could not be read
    bool FIdentical = false;  ///< completed and byte for byte the original
};

struct SlowScanOutcome
{
    ErrorCodes::EResult FResult = ErrorCodes::resOK;
    double FSeconds = 0;           ///< real time
    double FCardSeconds = 0;       ///< on the disk's clock: real time plus the simulated delays
    uint64_t FReads = 0;
    uint64_t FFailedReads = 0;
    uint64_t FUnreadableBlocks = 0;  ///< the blocks the engine reported unreadable
    uint64_t FUnreadableFolderSectors = 0;
    std::vector<SlowScanFile> FFiles;

    size_t count(bool SlowScanFile::*flag) const
    {
        return size_t(std::count_if(FFiles.begin(), FFiles.end(), [&](const SlowScanFile& f) { return f.*flag; }));
    }
    size_t complete() const
    {
        return size_t(std::count_if(FFiles.begin(), FFiles.end(),
                                    [](const SlowScanFile& f) { return f.FCompleted && !f.FPartial; }));
    }
};

/// Hashes what it is given and keeps nothing.
class HashingWriter : public QM::FileWriter
{
public:
    static constexpr size_t kHeadBytes = 65536;

    bool write(const uint8_t* data, uint32_t count) override
    {
        if (FHead.size() < kHeadBytes)
            FHead.insert(FHead.end(), data, data + std::min<size_t>(count, kHeadBytes - FHead.size()));
        FHash = fnv1a(data, count, FHash);
        FSize += count;
        return true;
    }
    void abort() override {}
    void finish() override {}

    uint64_t FHash = 0xcbf29ce484222325ull;
    uint64_t FSize = 0;
    std::vector<uint8_t> FHead;  ///< the first kHeadBytes written
};

/// Accepts every file with a hashing writer and records what became of it.
class SlowScanHandler : public QM::EventHandler
{
public:
    explicit SlowScanHandler(const SlowCard& card) : FCard(card) {}

    bool handleProgress(uint64_t, uint64_t, uint64_t, uint64_t) override { return true; }
    bool handleDefect(uint64_t, uint32_t count) override
    {
        FUnreadableBlocks += count;
        return true;
    }
    bool handleReadCompleted(uint64_t, uint32_t) override { return true; }
    bool handleFileRecoverableEvent(const QM::RecoverableFile& file, QM::FileWriter*& writer) override
    {
        auto owned = std::make_unique<HashingWriter>();
        writer = owned.get();
        FNames[writer] = file.getName();
        FWriters.push_back(std::move(owned));
        return true;
    }
    bool handleRecoveryCompleted(const QM::RecoverableFile& file, QM::FileWriter* writer) override
    {
        record(file, writer, true);
        return true;
    }
    bool handleRecoveryCanceled(const QM::RecoverableFile& file, QM::FileWriter* writer) override
    {
        record(file, writer, false);
        return true;
    }

    std::vector<SlowScanFile> FFiles;
    uint64_t FUnreadableBlocks = 0;

private:
    void record(const QM::RecoverableFile& file, QM::FileWriter* writer, bool completed)
    {
        const auto& hashing = *static_cast<HashingWriter*>(writer);
        SlowScanFile saved;
        saved.FName = FNames[writer];
        saved.FCompleted = completed;
        saved.FCanceled = !completed;
        saved.FPartial = file.isPartial();
        saved.FUnreadable = file.isUnreadable();
        const SlowCard::Original* same = FCard.byContent(hashing.FSize, hashing.FHash);
        saved.FIdentical = completed && same;
        saved.FOriginal = same;
        if (!saved.FOriginal && file.isFileSystem())
            saved.FOriginal = FCard.byName(saved.FName);
        if (!saved.FOriginal && hashing.FSize >= 512) {
            // A carved file: the original it starts as (its first bytes, or as many of them as
            // the file has, up to a first unreadable block, which reads as zeros).
            size_t same = 0;
            for (const SlowCard::Original& original : FCard.FOriginals) {
                const uint8_t* at = FCard.FBytes->data() + original.FOffset;
                size_t n = 0;
                while (n < std::min<size_t>(hashing.FHead.size(), original.FSize) && at[n] == hashing.FHead[n])
                    ++n;
                if (n >= 512 && n > same) {
                    same = n;
                    saved.FOriginal = &original;
                }
            }
        }
        FFiles.push_back(saved);
    }

    const SlowCard& FCard;
    std::map<QM::FileWriter*, std::string> FNames;
    std::vector<std::unique_ptr<HashingWriter>> FWriters;
};

inline bool touchesRanges(const ByteRanges& ranges, uint64_t begin, uint64_t end)
{
    for (auto [badBegin, badEnd] : ranges)
        if (badBegin < end && begin < badEnd)
            return true;
    return false;
}

/// One scan of the card with the settings' faults.
inline SlowScanOutcome scanSlowCard(const SlowCard& card, const SlowScanSettings& settings)
{
    auto disk = std::make_shared<MemoryDisk>(512, card.FBytes, card.FSize);
    for (auto [begin, end] : settings.FBad)
        disk->addBadRange(begin, end);
    disk->FFailureDelay = settings.FFailureDelay;
    disk->FSimulatedDelay = settings.FSimulated;
    disk->FRealDelay = settings.FRealDelay;
    MemoryDeviceManager manager;
    manager.add("slow-card.img", disk);
    QM::Quillmark engine(&manager);
    SlowScanOutcome outcome;
    if (engine.rescanDevices() != ErrorCodes::resOK) {
        outcome.FResult = ErrorCodes::resInternalError;
        return outcome;
    }
    const bool fileSystem = settings.FScan == ssNormal || settings.FScan == ssExtended;
    (void)engine.setFileSystemScan(fileSystem);
    (void)engine.setDeletedOnly(false);
    (void)engine.setAnalysisDepth(settings.FScan == ssExtended ? 2 : 1);
    (void)engine.setScannerMode(settings.FScan == ssExtended ? 2 : 1);
    (void)engine.setOverlappingScan(true);
    engine.setDefragmentation(settings.FScan == ssRebuild);
    if (settings.FRereadTimeMs)
        (void)engine.setRereadTimeLimit(*settings.FRereadTimeMs);
    // As the program sets it: chunks are evicted and read again during a scan.
    (void)engine.setCacheMemoryLimit(128u << 20);
    SlowScanHandler handler(card);
    engine.setEventHandler(&handler);

    const auto start = std::chrono::steady_clock::now();
    const auto cardStart = disk->clockNow();
    std::promise<void> ended;
    std::future<void> done = ended.get_future();
    std::thread scanning([&] {
        outcome.FResult = engine.scan(engine.findVirtualDevice("slow-card.img"));
        ended.set_value();
    });
    if (settings.FCancelAfter && done.wait_for(*settings.FCancelAfter) == std::future_status::timeout)
        (void)engine.cancelScan();
    if (settings.FCancelAfterFailedReads) {
        while (disk->FFailedReads.load() < *settings.FCancelAfterFailedReads &&
               done.wait_for(std::chrono::milliseconds(1)) == std::future_status::timeout) {
        }
        (void)engine.cancelScan();
    }
    done.wait();
    scanning.join();
    outcome.FSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.FCardSeconds = std::chrono::duration<double>(disk->clockNow() - cardStart).count();
    outcome.FReads = disk->FReads.load();
    outcome.FFailedReads = disk->FFailedReads.load();
    outcome.FUnreadableBlocks = handler.FUnreadableBlocks;
    outcome.FUnreadableFolderSectors = engine.getScanSummary().FUnreadableDirectorySectors;
    outcome.FFiles = std::move(handler.FFiles);
    engine.setEventHandler(nullptr);
    return outcome;
}

/// The faults of the slow card's cases, each on the byte ranges a failing card may lose.
struct SlowFault
{
    const char* FName;
    ESlowScan FScan;
    ByteRanges FBad;
    std::optional<std::chrono::milliseconds> FCancelAfter = {};
};

constexpr uint64_t kSlowMiB = 1 << 20;

/// A photo whose first byte lies at least `into` bytes into its MiB of the card, from 8 MiB on.
inline const SlowCard::Original& photoInto(const SlowCard& card, uint64_t into)
{
    for (const SlowCard::Original& original : card.FOriginals)
        if (original.FOffset >= 8 * kSlowMiB && original.FOffset % kSlowMiB >= into &&
            original.FName.find(".JPG") != std::string::npos)
            return original;
    return card.FOriginals.back();
}

inline const SlowCard::Original& largestPhoto(const SlowCard& card)
{
    const SlowCard::Original* largest = &card.FOriginals.front();
    for (const SlowCard::Original& original : card.FOriginals)
        if (original.FName.find(".JPG") != std::string::npos && original.FSize > largest->FSize)
            largest = &original;
    return *largest;
}

inline std::vector<SlowFault> slowFaults(const SlowCard& card)
{
    const uint64_t fat1 = card.FFatStart;
    const uint64_t fat2 = card.FFatStart + card.FFatBytes;
    // A sector of the first FAT copy that holds entries of the photos' chains.
    const uint64_t fatSector = fat1 + 4 * 512;
    const uint64_t beforePhoto = photoInto(card, 272 * 1024 + 512).FOffset - 272 * 1024;
    const SlowCard::Original& big = largestPhoto(card);
    const uint64_t inPhoto = (big.FOffset + 128 * 1024) / 512 * 512;
    return {
        {"one sector of the first FAT", ssNormal, {{fatSector, fatSector + 512}}},
        {"one sector of the first FAT, extended scan", ssExtended, {{fatSector, fatSector + 512}}},
        {"16 KiB of the second FAT", ssNormal, {{fat2 + 8192, fat2 + 8192 + 16384}}},
        {"the whole first FAT", ssNormal, {{fat1, fat2}}},
        {"one sector 272 KiB before a photo, content scan", ssContent, {{beforePhoto, beforePhoto + 512}}},
        {"1 MiB from 128 KiB into the largest photo, content scan, cancel at 10 s", ssContent,
         {{inPhoto, inPhoto + kSlowMiB}}, std::chrono::seconds(10)},
        {"1 MiB from 128 KiB into the largest photo", ssNormal, {{inPhoto, inPhoto + kSlowMiB}}},
        {"64 MiB", ssNormal, {{24 * kSlowMiB, 88 * kSlowMiB}}},
        {"64 MiB, content scan with rebuilding", ssRebuild, {{24 * kSlowMiB, 88 * kSlowMiB}}},
    };
}

}  // namespace KxEngineTest
