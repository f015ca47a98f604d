// Throughput of the layout analyzer's full sweep (every sector shown to every recogniser, then
// the component passes) over devices held in memory: 1 GiB of random data, and a 1 GiB FAT32
// volume filled with folders and files by mkfs.fat and mtools. The goal is a sweep bound by
// the device: 1 GB/s or more over data in memory. A third case measures the component passes
// over 100,000 stray directory sectors (pairing them must not take time in the square of
// their number), a fourth 64 small FAT16 volumes back to back whose boot sectors are gone,
// so that each FAT table stands for 40 candidate layouts, with 1,000 stray directory sectors
// in each (offering a directory to the layouts must not take time in the square of theirs).

#include "FileSystems/FileSystemInfo.h"
#include "FileSystems/LayoutAnalyzer.h"
#include "Utils/DataView.h"

#include "MemoryDeviceView.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace
{
using KxBench::MemoryDeviceView;
using KxBench::fillRandom;
constexpr uint64_t DeviceBytes = uint64_t(1) << 30;

/// Runs a sweep to its end and answers the number of records.
size_t sweep(Utils::DataView& view)
{
    FileSystems::LayoutAnalyzer analyzer(&view);
    (void)analyzer.setOption(FileSystems::loMode, FileSystems::lamSweep);
    if (analyzer.start() != ErrorCodes::resOK)
        return 0;
    while (analyzer.state() == FileSystems::lasRunning)
        if (analyzer.step() != ErrorCodes::resOK)
            break;
    return analyzer.fileSystemCount();
}

void runSweep(benchmark::State& state, const std::vector<uint8_t>& bytes)
{
    MemoryDeviceView device(bytes, MemoryDeviceView::spWithinSegment);
    size_t records = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(records = sweep(device));
    state.counters["records"] = double(records);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_SweepRandomData(benchmark::State& state)
{
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(DeviceBytes);
        fillRandom(b.data(), b.size(), 42);
        return b;
    }();
    runSweep(state, bytes);
}
BENCHMARK(BM_SweepRandomData)->Unit(benchmark::kMillisecond)->UseRealTime();

bool shell(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

/// A 1 GiB FAT32 volume with 100 folders of 20 files of 256 KiB random data (500 MiB), made
/// in a temporary folder; empty when mkfs.fat or mtools are missing.
std::vector<uint8_t> makeFAT32Image()
{
    if (!shell("command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null && command -v mmd >/dev/null"))
        return {};
    const auto dir = std::filesystem::temp_directory_path() / ("kx-layout-bench-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(dir);
    const auto image = dir / "fat32.img";
    std::string files;
    std::vector<uint8_t> payload(256 * 1024);
    for (int i = 0; i < 20; ++i) {
        fillRandom(payload.data(), payload.size(), 1000 + i);
        const auto file = dir / ("IMG_" + std::to_string(1000 + i) + ".JPG");
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(payload.data()),
                                                    std::streamsize(payload.size()));
        files += " '" + file.string() + "'";
    }
    bool ok = shell("truncate -s 1G '" + image.string() + "' && mkfs.fat -F 32 -s 8 '" +
                    image.string() + "' >/dev/null");
    for (int folder = 0; ok && folder < 100; ++folder) {
        const std::string name = "::/DCIM" + std::to_string(100 + folder);
        ok = shell("MTOOLS_SKIP_CHECK=1 mmd -i '" + image.string() + "' " + name +
                   " && MTOOLS_SKIP_CHECK=1 mcopy -i '" + image.string() + "'" + files + " " +
                   name + "/");
    }
    std::vector<uint8_t> bytes;
    if (ok) {
        bytes.resize(std::filesystem::file_size(image));
        std::ifstream(image, std::ios::binary).read(reinterpret_cast<char*>(bytes.data()),
                                                    std::streamsize(bytes.size()));
    }
    std::filesystem::remove_all(dir);
    return bytes;
}

void BM_SweepFAT32Volume(benchmark::State& state)
{
    static const std::vector<uint8_t> bytes = makeFAT32Image();
    if (bytes.empty()) {
        state.SkipWithError("mkfs.fat or mtools missing");
        return;
    }
    runSweep(state, bytes);
}
BENCHMARK(BM_SweepFAT32Volume)->Unit(benchmark::kMillisecond)->UseRealTime();

using Entry = std::array<uint8_t, 32>;

void putEntry(uint8_t* sector, int index, const char* name11, uint32_t cluster)
{
    uint8_t* e = sector + 32 * index;
    std::memcpy(e, name11, 11);
    e[11] = 0x10;
    const uint16_t date = uint16_t(((2024 - 1980) << 9) | (5 << 5) | 10);
    for (int offset : {16, 18, 24}) {
        e[offset] = uint8_t(date);
        e[offset + 1] = uint8_t(date >> 8);
    }
    e[20] = uint8_t(cluster >> 16);
    e[21] = uint8_t(cluster >> 24);
    e[26] = uint8_t(cluster);
    e[27] = uint8_t(cluster >> 8);
}

/// 100,000 subdirectory sectors, one every fourth sector: half of them belong to one of 50
/// file systems (their "." clusters agree on a data start and cluster size), the others are
/// strays whose "." clusters agree with nothing.
std::vector<uint8_t> makeStrayDirectories()
{
    constexpr uint64_t Directories = 100000;
    std::vector<uint8_t> bytes(Directories * 4 * 512, 0);
    std::mt19937_64 rng(5);
    struct Geometry
    {
        uint64_t FStart;
        uint64_t FClusterSectors;
    };
    std::vector<Geometry> geometries;
    for (int i = 0; i < 50; ++i)
        geometries.push_back({4 * (rng() % 1000), uint64_t(4) << (rng() % 4)});
    for (uint64_t i = 0; i < Directories; ++i) {
        const uint64_t at = 4 * i;
        uint32_t self = 2 + uint32_t(rng() % 1000000);
        const Geometry& g = geometries[rng() % geometries.size()];
        if (rng() % 2 == 0 && at >= g.FStart && (at - g.FStart) % g.FClusterSectors == 0)
            self = uint32_t((at - g.FStart) / g.FClusterSectors + 2);
        uint8_t* sector = bytes.data() + at * 512;
        putEntry(sector, 0, ".          ", self);
        putEntry(sector, 1, "..         ", 2);
    }
    return bytes;
}

void BM_SweepStrayDirectories(benchmark::State& state)
{
    static const std::vector<uint8_t> bytes = makeStrayDirectories();
    runSweep(state, bytes);
}
BENCHMARK(BM_SweepStrayDirectories)->Unit(benchmark::kMillisecond)->UseRealTime();

/// 64 FAT16 volumes of 4 MiB made by mkfs.fat and mtools (three folders each), back to back,
/// their boot sectors zeroed; in the free data area of each, 1,000 subdirectory sectors whose
/// "." clusters agree with no volume. Empty when mkfs.fat or mtools are missing.
std::vector<uint8_t> makeHeadlessVolumesWithStrays()
{
    constexpr uint64_t Volumes = 64;
    constexpr uint64_t VolumeBytes = uint64_t(4) << 20;
    constexpr uint64_t StraysPerVolume = 1000;
    if (!shell("command -v mkfs.fat >/dev/null && command -v mmd >/dev/null"))
        return {};
    const auto image = std::filesystem::temp_directory_path() /
                       ("kx-layout-bench-" + std::to_string(std::random_device()()) + ".img");
    const bool ok = shell("truncate -s 4M '" + image.string() + "' && mkfs.fat -F 16 -s 1 '" +
                          image.string() + "' >/dev/null && MTOOLS_SKIP_CHECK=1 mmd -i '" +
                          image.string() + "' ::/DCIM ::/DCIM/100KXCAM ::/MISC");
    std::vector<uint8_t> volume(VolumeBytes);
    if (ok)
        std::ifstream(image, std::ios::binary).read(reinterpret_cast<char*>(volume.data()),
                                                    std::streamsize(volume.size()));
    std::filesystem::remove(image);
    if (!ok)
        return {};
    std::fill_n(volume.begin(), 512, 0);

    std::vector<uint8_t> bytes(Volumes * VolumeBytes);
    std::mt19937_64 rng(7);
    for (uint64_t v = 0; v < Volumes; ++v) {
        uint8_t* base = bytes.data() + v * VolumeBytes;
        std::memcpy(base, volume.data(), VolumeBytes);
        // The second half of each volume is free: strays go there, every other sector.
        for (uint64_t i = 0; i < StraysPerVolume; ++i) {
            uint8_t* sector = base + VolumeBytes / 2 + i * 2 * 512;
            putEntry(sector, 0, ".          ", 100000 + uint32_t(rng() % 1000000));
            putEntry(sector, 1, "..         ", 0);
        }
    }
    return bytes;
}

void BM_SweepHeadlessVolumesWithStrays(benchmark::State& state)
{
    static const std::vector<uint8_t> bytes = makeHeadlessVolumesWithStrays();
    if (bytes.empty()) {
        state.SkipWithError("mkfs.fat or mtools missing");
        return;
    }
    runSweep(state, bytes);
}
BENCHMARK(BM_SweepHeadlessVolumesWithStrays)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
