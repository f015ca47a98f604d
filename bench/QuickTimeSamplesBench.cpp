// The sample collection of a QuickTime movie header, against a reference measured in the same
// run. The header holds 1,000,000 samples on two interleaved tracks: H.264 video (400,000
// per-sample sizes, 10 samples a chunk) and AAC audio (600,000 per-sample sizes, 15 a chunk),
// chunks alternating, 64-bit chunk offsets.
//
//   BM_DecodeAndSortTables  the reference: the stsc, stsz and co64 bytes of both tracks decoded
//                           into vectors, expanded into (offset, size) pairs, sorted.
//   BM_SampleCollection     the same header read as the reassembler reads it: the movie atom's
//                           tree, both tracks' tables, createSampleCollection. Target <= 4 x
//                           the reference. Reports the heap the logical file holds per sample
//                           afterwards, tables and collection together (bytes_per_sample,
//                           target <= 48) and the collection alone (collection_bytes_per_sample).

#include "ContentRecognition/QuickTime/AtomInformation.h"
#include "ContentRecognition/QuickTime/LogicalFile.h"
#include "ContentRecognition/QuickTime/SampleCollection.h"

#include "MemoryDeviceView.h"
#include "QuickTimeAtoms.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace
{

using namespace KxQuickTimeTest;
using ContentRecognition::QuickTime::AtomInformation;
using ContentRecognition::QuickTime::LogicalFile;

constexpr uint32_t kVideoSamples = 400000;
constexpr uint32_t kVideoPerChunk = 10;
constexpr uint32_t kAudioSamples = 600000;
constexpr uint32_t kAudioPerChunk = 15;
constexpr uint32_t kChunks = kVideoSamples / kVideoPerChunk;
static_assert(kAudioSamples / kAudioPerChunk == kChunks);
constexpr uint64_t kSamples = uint64_t(kVideoSamples) + kAudioSamples;

/// The three sample tables of one track, as full boxes.
struct Tables
{
    Bytes stsc;
    Bytes stsz;
    Bytes co64;
};

struct Movie
{
    Tables video;
    Tables audio;
    Bytes moov;
};

Bytes table(const char* type, const std::vector<uint32_t>& words)
{
    Bytes body;
    body.reserve(words.size() * 4);
    for (uint32_t w : words)
        put32(body, w);
    return fullBox(type, 0, {body});
}

Bytes trak(const Tables& t, bool video)
{
    Bytes sampleEntry = video ? atom("avc1", {zeros(78), atom("avcC", {zeros(8)})})
                              : atom("mp4a", {zeros(16), Bytes{0, 2, 0, 16}, zeros(24)});
    return atom("trak",
                {fullBox("tkhd", 0, {zeros(80)}),
                 atom("mdia", {fullBox("mdhd", 0, {zeros(8), be32(video ? 30000 : 44100), be32(0)}),
                               fullBox("hdlr", 0, {text(video ? "mhlrvide" : "mhlrsoun"), zeros(12)}),
                               atom("minf", {video ? atom("vmhd", {zeros(12)}) : atom("smhd", {zeros(8)}),
                                             atom("stbl", {fullBox("stsd", 0, {be32(1), sampleEntry}), t.stsc,
                                                           t.stsz, t.co64})})})});
}

const Movie& movie()
{
    static const Movie m = [] {
        std::mt19937 rng(32);
        std::uniform_int_distribution<uint32_t> videoSize(1000, 40000), audioSize(200, 500);
        std::vector<uint32_t> videoSizes, audioSizes, videoOffsets, audioOffsets;
        uint64_t at = 0x1000;
        for (uint32_t c = 0; c < kChunks; ++c) {
            videoOffsets.push_back(uint32_t(at >> 32)), videoOffsets.push_back(uint32_t(at));
            for (uint32_t k = 0; k < kVideoPerChunk; ++k)
                at += videoSizes.emplace_back(videoSize(rng));
            audioOffsets.push_back(uint32_t(at >> 32)), audioOffsets.push_back(uint32_t(at));
            for (uint32_t k = 0; k < kAudioPerChunk; ++k)
                at += audioSizes.emplace_back(audioSize(rng));
        }
        auto tables = [](uint32_t perChunk, std::vector<uint32_t> sizes, std::vector<uint32_t> offsets) {
            const uint32_t count = uint32_t(sizes.size());
            sizes.insert(sizes.begin(), {0, count});
            offsets.insert(offsets.begin(), kChunks);
            return Tables{table("stsc", {1, 1, perChunk, 1}), table("stsz", sizes), table("co64", offsets)};
        };
        Movie movie;
        movie.video = tables(kVideoPerChunk, videoSizes, videoOffsets);
        movie.audio = tables(kAudioPerChunk, audioSizes, audioOffsets);
        movie.moov = atom("moov", {trak(movie.video, true), trak(movie.audio, false)});
        return movie;
    }();
    return m;
}

uint32_t read32(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

/// The tables of one track decoded into vectors and expanded into (offset, size) pairs.
void decode(const Tables& t, std::vector<std::pair<uint64_t, uint32_t>>& samples)
{
    // Each table: 8-byte header, version and flags, then (for stsz the constant size and) count.
    std::vector<std::array<uint32_t, 3>> runs(read32(t.stsc, 12));
    for (size_t i = 0; i < runs.size(); ++i)
        for (size_t f = 0; f < 3; ++f)
            runs[i][f] = read32(t.stsc, 16 + 12 * i + 4 * f);
    std::vector<uint32_t> sizes(read32(t.stsz, 16));
    for (size_t i = 0; i < sizes.size(); ++i)
        sizes[i] = read32(t.stsz, 20 + 4 * i);
    std::vector<uint64_t> offsets(read32(t.co64, 12));
    for (size_t i = 0; i < offsets.size(); ++i)
        offsets[i] = uint64_t(read32(t.co64, 16 + 8 * i)) << 32 | read32(t.co64, 20 + 8 * i);
    size_t sample = 0;
    for (size_t r = 0; r < runs.size(); ++r) {
        const size_t last = r + 1 < runs.size() ? runs[r + 1][0] - 1 : offsets.size();
        for (size_t chunk = runs[r][0]; chunk <= last; ++chunk) {
            uint64_t offset = offsets[chunk - 1];
            for (uint32_t k = 0; k < runs[r][1]; ++k, ++sample) {
                samples.emplace_back(offset, sizes[sample]);
                offset += sizes[sample];
            }
        }
    }
}

void BM_DecodeAndSortTables(benchmark::State& state)
{
    const Movie& m = movie();
    for (auto _ : state) {
        std::vector<std::pair<uint64_t, uint32_t>> samples;
        decode(m.video, samples);
        decode(m.audio, samples);
        std::sort(samples.begin(), samples.end());
        if (samples.size() != kSamples)
            state.SkipWithError("reference lost samples");
        benchmark::DoNotOptimize(samples.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * kSamples));
}
BENCHMARK(BM_DecodeAndSortTables)->Unit(benchmark::kMillisecond);

/// Heap in use, the blocks malloc maps on their own included (large vectors live there).
size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

/// The movie atom read as the reassembler reads a top-level atom, in a new logical file.
std::shared_ptr<LogicalFile> readMovieAtom(Utils::DataView& view, bool& ok)
{
    auto file = std::make_shared<LogicalFile>(&view);
    auto moov = std::make_shared<AtomInformation>(&view, 0, 0);
    ok = moov->parseChildren();
    file->insertChildAtom(moov);
    return file;
}

void BM_SampleCollection(benchmark::State& state)
{
    const Movie& m = movie();
    KxBench::MemoryDeviceView view(m.moov, KxBench::MemoryDeviceView::spAcrossOneBoundary);
    for (auto _ : state) {
        bool ok = false;
        auto file = readMovieAtom(view, ok);
        if (!ok || !file->createSampleCollection() || file->samples()->allSamples().size() != kSamples)
            state.SkipWithError("the collection lost samples");
        benchmark::DoNotOptimize(file.get());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * kSamples));

    // The heap held afterwards, measured once outside the timed loop.
    malloc_trim(0);
    const size_t before = heapInUse();
    bool ok = false;
    auto file = readMovieAtom(view, ok);
    ok = ok && file->createTrackInformation();
    const size_t tables = heapInUse();
    ok = ok && file->createSampleCollection();
    const size_t after = heapInUse();
    if (!ok)
        state.SkipWithError("the collection failed");
    // The same samples as the reference finds.
    std::vector<std::pair<uint64_t, uint32_t>> expected;
    decode(m.video, expected);
    decode(m.audio, expected);
    std::sort(expected.begin(), expected.end());
    const auto& samples = file->samples()->allSamples();
    if (!std::equal(samples.begin(), samples.end(), expected.begin(), expected.end(),
                    [](const auto& s, const auto& e) { return s.first == e.first && s.second.Size == e.second; }))
        state.SkipWithError("the collection differs from the reference");
    state.counters["bytes_per_sample"] = double(after - before) / double(kSamples);
    state.counters["collection_bytes_per_sample"] = double(after - tables) / double(kSamples);
}
BENCHMARK(BM_SampleCollection)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
