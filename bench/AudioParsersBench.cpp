// Frame and page walks of the audio parsers over 64 MiB streams in an in-memory device view,
// each against one memchr pass over the same bytes in the same run (the counter "xMemchr" is
// the walk's time over the memchr pass's). Targets: MP3, AAC, AC-3 and Ogg at most 2 x, AMR (a
// header byte per 13 to 32 bytes) at most 10 x. And an ID3v2 tag holding a 16 MiB picture,
// read with details, against a memcpy of 16 MiB (counter "xMemcpy"): at most 2 x.

#include "FileInf/AACParser.h"
#include "FileInf/AC3Parser.h"
#include "FileInf/AMRParser.h"
#include "FileInf/ID3Parser.h"
#include "FileInf/MP3Parser.h"
#include "FileInf/OGGParser.h"
#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"

#include "MemoryDeviceView.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
using KxBench::MemoryDeviceView;
constexpr size_t StreamBytes = size_t(64) << 20;
/// The byte that the memchr pass looks for; the streams hold it nowhere.
constexpr uint8_t kAbsent = 0xA5;

/// Random payload with the given frame header written every length bytes, up to 64 MiB; the
/// rest of the last 512-byte block is zeros.
std::vector<uint8_t> framedStream(const std::vector<uint8_t>& header, size_t length, uint64_t seed)
{
    std::vector<uint8_t> bytes(StreamBytes);
    KxBench::fillRandom(bytes.data(), bytes.size(), seed);
    size_t p = 0;
    for (; p + length <= bytes.size(); p += length)
        std::memcpy(bytes.data() + p, header.data(), header.size());
    std::memset(bytes.data() + p, 0, bytes.size() - p);
    for (uint8_t& b : bytes)
        if (b == kAbsent)
            b = kAbsent + 1;
    return bytes;
}

double seconds(const std::function<void()>& work)
{
    const auto begin = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

/// Times the walk of P over the bytes and a memchr pass over them in each iteration.
template <class P>
void walkAgainstMemchr(benchmark::State& state, const std::vector<uint8_t>& bytes)
{
    Log::globalThreshold.store(Log::llError + 1);
    MemoryDeviceView device(bytes, MemoryDeviceView::spAcrossOneBoundary);
    double walk = 0, scan = 0;
    for (auto _ : state)
    {
        walk += seconds([&] {
            P parser(&device);
            benchmark::DoNotOptimize(parser.run(FileInf::ParseFileSize));
            if (parser.FFileSize < bytes.size() / 2)
                state.SkipWithError("the walk stopped early");
        });
        // A byte the payload holds nowhere near the start would end memchr early: search for
        // one the stream lacks.
        scan += seconds([&] { benchmark::DoNotOptimize(std::memchr(bytes.data(), kAbsent, bytes.size())); });
    }
    state.counters["xMemchr"] = walk / scan;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_MP3Walk(benchmark::State& state)
{
    static const auto bytes = framedStream({0xFF, 0xFB, 0x90, 0x64}, 417, 1);
    walkAgainstMemchr<FileInf::MP3Parser>(state, bytes);
}

void BM_AACWalk(benchmark::State& state)
{
    // ADTS, AAC LC at 44.1 kHz, stereo, 371-byte frames.
    static const auto bytes = framedStream({0xFF, 0xF1, 0x50, 0x80, 0x2E, 0x7F, 0xFC}, 371, 2);
    walkAgainstMemchr<FileInf::AACParser>(state, bytes);
}

void BM_AC3Walk(benchmark::State& state)
{
    // 48 kHz, 192 kbit/s: 768-byte frames.
    static const auto bytes = framedStream({0x0B, 0x77, 0, 0, 0x14, 0x40}, 768, 3);
    walkAgainstMemchr<FileInf::AC3Parser>(state, bytes);
}

void BM_OggWalk(benchmark::State& state)
{
    // Pages of 16 full segments; the first opens the stream, the last closes it.
    static const auto bytes = [] {
        std::vector<uint8_t> page = {'O', 'g', 'g', 'S', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16};
        page.resize(page.size() + 16, 255);
        const size_t length = page.size() + 16 * 255;
        auto stream = framedStream(page, length, 4);
        stream[5] = 2;
        stream[(stream.size() / length - 1) * length + 5] = 4;
        return stream;
    }();
    walkAgainstMemchr<FileInf::OGGParser>(state, bytes);
}

void BM_AMRWalk(benchmark::State& state)
{
    // "#!AMR\n", then 12.2 kbit/s frames of 32 bytes.
    static const auto bytes = [] {
        auto stream = framedStream({0x3C}, 32, 5);
        stream.insert(stream.begin(), {'#', '!', 'A', 'M', 'R', '\n'});
        stream.resize(StreamBytes);
        for (size_t p = StreamBytes - 1024; p < StreamBytes; ++p)
            stream[p] = 0;
        return stream;
    }();
    walkAgainstMemchr<FileInf::AMRParser>(state, bytes);
}

void BM_ID3PictureTag(benchmark::State& state)
{
    // A version 2.3 tag: a title, then an APIC frame of 16 MiB.
    static const std::vector<uint8_t> tag = [] {
        const uint32_t picture = 16u << 20;
        std::vector<uint8_t> frames = {'T', 'I', 'T', '2', 0, 0, 0, 3, 0, 0, 0, 'H', 'i'};
        const std::vector<uint8_t> apic = {'A', 'P', 'I', 'C', uint8_t(picture >> 24), uint8_t(picture >> 16),
                                           uint8_t(picture >> 8), uint8_t(picture), 0, 0};
        frames.insert(frames.end(), apic.begin(), apic.end());
        const size_t body = frames.size() + picture + 1024;
        std::vector<uint8_t> bytes = {'I', 'D', '3', 3, 0, 0, uint8_t((body >> 21) & 0x7F), uint8_t((body >> 14) & 0x7F),
                                      uint8_t((body >> 7) & 0x7F), uint8_t(body & 0x7F)};
        bytes.insert(bytes.end(), frames.begin(), frames.end());
        bytes.resize((10 + body + 511) / 512 * 512 + 512, 0);
        KxBench::fillRandom(bytes.data() + 10 + frames.size(), picture, 6);
        return bytes;
    }();
    Log::globalThreshold.store(Log::llError + 1);
    MemoryDeviceView device(tag, MemoryDeviceView::spWithinSegment);
    std::vector<uint8_t> copy(16u << 20);
    double parse = 0, memcpyTime = 0;
    for (auto _ : state)
    {
        parse += seconds([&] {
            FileInf::ID3Parser id3(&device);
            if (id3.run(FileInf::ParseDetails | FileInf::ParseFileSize) != FileInf::ParseComplete || id3.FTitle != "Hi")
                state.SkipWithError("the tag was not read");
        });
        memcpyTime += seconds([&] {
            std::memcpy(copy.data(), tag.data() + 23, copy.size());
            benchmark::ClobberMemory();
        });
    }
    state.counters["xMemcpy"] = parse / memcpyTime;
}

}  // namespace

BENCHMARK(BM_MP3Walk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AACWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AC3Walk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OggWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AMRWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ID3PictureTag)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
