#pragma once
// Helpers for the volume and directory-tree scanner tests: file-system records from boot
// sectors, a complete volume analysis run, the tree as a path listing, the bytes of a file's
// extents, and the card images that fixtures/make-card-images.sh generates.

#include "FileSystems/ComponentFAT1XBootSector.h"
#include "FileSystems/ComponentFAT32BootSector.h"
#include "FileSystems/FileSystemInfo.h"
#include "FileSystems/VolumeAnalyzerImpl.h"
#include "FileSystems/VolumeImpl.h"
#include "FileSystems/VolumeObjectImpl.h"
#include "KxTest/TestEnv.h"
#include "SectorTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KxVolumeTest
{

/// The record a FAT boot sector at device sector first describes, in 512-byte units, as the
/// layout analysis makes it; nothing when the sector is no FAT boot sector.
inline std::optional<FileSystems::FileSystemInfo> fatInfoFromBootSector(Utils::DataView& view,
                                                                        uint64_t first = 0)
{
    using namespace FileSystems;
    KxSectorTest::Sector s;
    const uint8_t* data = view.getData(first * 512, 512);
    if (!data)
        return std::nullopt;
    std::memcpy(s.data(), data, 512);
    FileSystemInfo info;
    info.FirstSector = first;
    info.Score = 1.0f;
    const bool fat32 = Utils::fromLittleEndian16(&s[22]) == 0;
    if (fat32) {
        const ComponentFAT32BootSector bs(ctFAT32BootSector, first, s.data());
        const uint64_t unit = bs.bytesPerSector() / 512;
        info.FileSystem = fsFAT32;
        info.EndSector = first + bs.sectorCount() * unit;
        info.RelativeDataSector = ComponentFAT32BootSector::sectorsBeforeData(s.data()) * unit;
        info.BlockSize = bs.clusterSize();
        info.BlockCount = bs.clusterCount();
        info.NumberOfFATs = bs.fatCount();
        info.LengthOfFAT = uint64_t(bs.sectorsPerFAT()) * bs.bytesPerSector();
        info.OffsetOfFirstFAT = uint64_t(bs.firstFATSector()) * bs.bytesPerSector();
        info.RootDirectoryCluster = bs.rootDirClusterIndex();
    } else {
        const ComponentFAT1XBootSector bs(ctFAT16BootSector, first, s.data());
        if (bs.bytesPerSector() < 512 || bs.clusterCount() == 0)
            return std::nullopt;
        const uint64_t unit = bs.bytesPerSector() / 512;
        info.FileSystem = bs.clusterCount() < 4085 ? fsFAT12 : fsFAT16;
        info.EndSector = first + bs.sectorCount() * unit;
        info.RelativeDataSector = ComponentFAT1XBootSector::sectorsBeforeData(s.data()) * unit;
        info.BlockSize = bs.clusterSize();
        info.BlockCount = bs.clusterCount();
        info.NumberOfFATs = bs.fatCount();
        info.LengthOfFAT = uint64_t(bs.sectorsPerFAT()) * bs.bytesPerSector();
        info.OffsetOfFirstFAT = uint64_t(bs.firstFATSector()) * bs.bytesPerSector();
        info.OffsetOfRootDirectory =
            (uint64_t(bs.firstFATSector()) + uint64_t(bs.fatCount()) * bs.sectorsPerFAT()) *
            bs.bytesPerSector();
        info.LengthOfRootDirectory = bs.rootDirSectorCount() * bs.bytesPerSector();
    }
    return info;
}

/// Runs a whole volume analysis over the records and steps it to the end (with a step bound,
/// so a run that would not end fails the test instead of hanging it).
inline std::unique_ptr<FileSystems::VolumeAnalyzerImpl> analyze(
    Utils::DataView& view, const std::vector<FileSystems::FileSystemInfo>& infos,
    const FileSystems::VolumeAnalyzerOptions& options = FileSystems::DefaultVolumeAnalyzerOptions,
    uint64_t* steps = nullptr)
{
    auto analyzer = std::make_unique<FileSystems::VolumeAnalyzerImpl>(&view);
    for (uint32_t i = 0; i < options.size(); ++i)
        EXPECT_EQ(analyzer->setOption(i, options[i]), ErrorCodes::resOK);
    for (const auto& info : infos)
        EXPECT_EQ(analyzer->addFileSystem(info), ErrorCodes::resOK);
    EXPECT_EQ(analyzer->start(), ErrorCodes::resOK);
    uint64_t count = 0;
    const uint64_t bound = view.size() / 512 + 10;
    while (analyzer->state() == FileSystems::lasRunning && count++ < bound) {
        EXPECT_EQ(analyzer->step(), ErrorCodes::resOK);
        EXPECT_LE(analyzer->currentBlock(), analyzer->endBlock());
    }
    EXPECT_EQ(analyzer->state(), FileSystems::lasDone);
    if (steps)
        *steps = count;
    return analyzer;
}

/// One object of a volume with its path: the names of its named ancestors and its own,
/// joined with "/".
struct Listed
{
    std::string FPath;
    bool FDeleted = false;
    const FileSystems::VolumeObjectImpl* FObject = nullptr;
};

/// Every object below the root (and, with detached, below every detached directory, whose
/// paths start with "<detached N>/"), "." and ".." left out; pre-order with an explicit
/// stack. The walk is bounded: more than limit objects fails the test (a cycle).
inline std::vector<Listed> listing(const FileSystems::VolumeImpl& volume, bool detached = false,
                                   size_t limit = 1000000)
{
    using FileSystems::VolumeObjectImpl;
    std::vector<Listed> out;
    std::vector<std::pair<const VolumeObjectImpl*, std::string>> stack;
    auto pushChildren = [&](const VolumeObjectImpl* dir, const std::string& prefix) {
        for (size_t i = dir->childCount(); i-- > 0;)
            stack.emplace_back(dir->child(i), prefix);
    };
    if (volume.rootDirectory())
        pushChildren(volume.rootDirectory(), "");
    if (detached)
        for (size_t d = 0; d < volume.detachedDirectoryCount(); ++d)
            pushChildren(volume.detachedDirectory(d), "<detached " + std::to_string(d) + ">/");
    size_t visited = 0;
    while (!stack.empty()) {
        if (++visited > limit) {
            ADD_FAILURE() << "tree walk exceeded " << limit << " objects";
            break;
        }
        const auto [object, prefix] = stack.back();
        stack.pop_back();
        if (object->name() == "." || object->name() == "..")
            continue;
        const std::string path = prefix + object->name();
        out.push_back({path, object->isDeleted(), object});
        // A directory without a name (one rebuilt from its own sectors) adds no component,
        // as in the engine's paths.
        if (object->isDirectory())
            pushChildren(object, object->name().empty() ? prefix : path + "/");
    }
    return out;
}

inline const Listed* find(const std::vector<Listed>& list, const std::string& path)
{
    for (const Listed& l : list)
        if (l.FPath == path)
            return &l;
    return nullptr;
}

/// The bytes of the object's extents, at most its size, read through the device view at
/// the volume's first sector; what the engine would copy out.
inline std::string recoveredBytes(Utils::DataView& device, uint64_t volumeFirstSector,
                                  const FileSystems::VolumeObjectImpl& object)
{
    std::string bytes;
    uint64_t left = object.size();
    for (const Utils::Extent& e : object.dataExtents()) {
        const uint64_t length = std::min(e.size(), left);
        if (length == 0)
            break;
        const uint8_t* data = device.getData(volumeFirstSector * 512 + e.begin(), uint32_t(length));
        if (!data) {
            ADD_FAILURE() << "extent not readable: " << e;
            break;
        }
        bytes.append(reinterpret_cast<const char*>(data), length);
        left -= length;
    }
    return bytes;
}

inline std::string fileContents(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// The generated card images (make-card-images.sh).
inline const KxTest::GeneratedFixture& cardImages()
{
    return KxSectorTest::generatedImages({"mkfs.fat", "mmd", "mcopy", "mdel", "mrd", "python3"}, "make-card-images.sh");
}

#define KX_REQUIRE_CARD_IMAGES(dir)                                 \
    KX_REQUIRE_FIXTURE(::KxVolumeTest::cardImages());               \
    const std::filesystem::path dir = ::KxVolumeTest::cardImages().FFolder

/// The quick-formatted card of make-quick-formatted-card.sh.
inline const KxTest::GeneratedFixture& quickFormattedCard()
{
    return KxSectorTest::generatedImages({"mkfs.fat", "mmd", "mcopy", "python3"}, "make-quick-formatted-card.sh");
}

#define KX_REQUIRE_QUICK_FORMATTED_CARD(dir)                        \
    KX_REQUIRE_FIXTURE(::KxVolumeTest::quickFormattedCard());       \
    const std::filesystem::path dir = ::KxVolumeTest::quickFormattedCard().FFolder

/// A shared sample image gunzipped into the work folder; empty when absent.
inline std::filesystem::path sharedFATImage(const std::string& name)
{
    const auto shared = KxTest::sharedFixtures();
    if (shared.empty() || !std::filesystem::exists(shared / "fat" / (name + ".img.gz")))
        return {};
    const auto out = KxTest::workDir() / "shared-fat" / (name + ".img");
    if (!std::filesystem::exists(out)) {
        std::filesystem::create_directories(out.parent_path());
        const auto result = KxTest::runCommand(
            "gunzip -c " + KxTest::shellQuote((shared / "fat" / (name + ".img.gz")).string()) +
            " > " + KxTest::shellQuote(out.string() + ".tmp") + " && mv " +
            KxTest::shellQuote(out.string() + ".tmp") + " " + KxTest::shellQuote(out.string()));
        if (result.FExitCode != 0)
            return {};
    }
    return out;
}

}  // namespace KxVolumeTest
