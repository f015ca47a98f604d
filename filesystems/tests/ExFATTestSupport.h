#pragma once
// Helpers for the exFAT scanner tests over generated images: the file-system record an exFAT
// boot sector describes, and the images fixtures/make-exfat-images.sh writes.

#include "FileSystems/ComponentExFATBootSector.h"
#include "FileSystems/FileSystemInfo.h"
#include "KxTest/TestEnv.h"
#include "SectorTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>

namespace KxExFATTest
{

/// The record the exFAT boot sector at device sector first describes, in 512-byte units, as
/// the layout analysis makes it; nothing when the sector is no exFAT boot sector.
inline std::optional<FileSystems::FileSystemInfo> exfatInfoFromBootSector(Utils::DataView& view,
                                                                          uint64_t first = 0)
{
    using namespace FileSystems;
    KxSectorTest::Sector s;
    const uint8_t* data = view.getData(first * 512, 512);
    if (!data || std::memcmp(data + 3, "EXFAT   ", 8) != 0)
        return std::nullopt;
    std::memcpy(s.data(), data, 512);
    const ComponentExFATBootSector bs(ctExFATBootSector, first, s.data());
    const uint64_t unit = bs.bytesPerSector() / 512;
    FileSystemInfo info;
    info.FileSystem = fsExFAT;
    info.FirstSector = first;
    info.EndSector = first + bs.sectorCount() * unit;
    info.Score = 1.0f;
    info.RelativeDataSector = uint64_t(bs.clusterHeapOffset()) * unit;
    info.BlockSize = bs.clusterSize();
    info.BlockCount = bs.clusterCount();
    info.NumberOfFATs = bs.fatCount();
    info.LengthOfFAT = uint64_t(bs.sectorsPerFAT()) * bs.bytesPerSector();
    info.OffsetOfFirstFAT = uint64_t(bs.firstFATSector()) * bs.bytesPerSector();
    info.RootDirectoryCluster = bs.rootDirClusterIndex();
    return info;
}

/// The generated exFAT images. exfat-fuse.img exists only where loop devices and FUSE work.
inline const KxTest::GeneratedFixture& exfatImages()
{
    return KxSectorTest::generatedImages({"mkfs.exfat", "python3", "truncate"}, "make-exfat-images.sh");
}

#define KX_REQUIRE_EXFAT_IMAGES(dir)                                \
    KX_REQUIRE_FIXTURE(::KxExFATTest::exfatImages());               \
    const std::filesystem::path dir = ::KxExFATTest::exfatImages().FFolder

}  // namespace KxExFATTest
