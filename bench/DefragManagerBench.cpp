// The reassembly manager's bookkeeping and its entropy resolver, each against a reference
// measured in the same run:
//
//   BM_ExtentSetInsert   the reference: 10^6 carved-file extents into a std::set<Utils::Extent>.
//   BM_DispatchExtents   the same 10^6 extents through addAllocatedExtents, as a content scan
//                        hands them over (scanUntil at every 256 KiB), with 100 waiting test
//                        analyzers of disjoint spans, each with one open gap no carved file
//                        fits: <= 3 x BM_ExtentSetInsert. Reports the heap the manager holds
//                        after the last file (target <= 16 MiB) and the analyzers that waited.
//   BM_ByteEntropy       the reference: Utils::byteEntropy over every 4 KiB unit of the bytes
//                        below.
//   BM_EntropyResolve    one open gap movable over 4096 units of 4 KiB, resolved by entropy:
//                        <= 1.5 x BM_ByteEntropy.

#include "ContentRecognition/DefragManager.h"
#include "ContentRecognition/EntropyResolver.h"
#include "ContentRecognition/FileLayout.h"
#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"
#include "Log/LogDispatcher.h"
#include "Utils/ByteEntropy.h"
#include "Utils/ExtentSet.h"

#include "DefragTestHandler.h"
#include "MemoryDeviceView.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace
{

using ContentRecognition::FileLayoutSectionGap;

constexpr uint64_t kUnit = 4096;
constexpr uint64_t kFiles = 1000000;
/// Carved files: 12 KiB every 16 KiB.
constexpr uint64_t kStride = 4 * kUnit;
constexpr uint64_t kFileLength = 3 * kUnit;
constexpr uint64_t kAnalyzers = 100;
/// The device the files fill, and each analyzer's share of it.
constexpr uint64_t kDevice = kFiles * kStride;
constexpr uint64_t kSpan = kDevice / kAnalyzers;
constexpr uint64_t kHandOver = 0x40000;

/// Reads as zeros everywhere: the manager's handlers here never look at the bytes, and the
/// resolver finds no entropy band to place a gap by.
class ZeroView : public Utils::DataView
{
public:
    explicit ZeroView(uint64_t size) : FBlocks(size / 512), FZeros(Chunk, 0) {}
    uint64_t absolutePosition(uint64_t offset) const override { return offset; }
    uint32_t blockSize() const override { return 512; }
    uint64_t blockCount() const override { return FBlocks; }
    uint32_t segmentLength() const override { return Chunk; }
    uint64_t segmentStart(uint64_t offset) const override { return offset / Chunk * Chunk; }
    const uint8_t* getData(uint64_t offset, uint32_t length) override
    {
        if (length == 0 || length > Chunk - offset % Chunk || offset / 512 >= FBlocks)
            return nullptr;
        return FZeros.data();
    }

private:
    static constexpr uint32_t Chunk = 1 << 20;
    uint64_t FBlocks;
    std::vector<uint8_t> FZeros;
};

/// A sink that takes nothing: the resolution's warnings are not what is measured.
class DiscardSink : public Log::LogDispatcher
{
public:
    using Log::LogDispatcher::LogDispatcher;
    void dispatch(const Log::Loggable&) override {}
    void flush() override {}
};

struct QuietLog
{
    QuietLog() : FPrevious(Log::globalDispatcher())
    {
        Log::setGlobalDispatcher(std::make_shared<DiscardSink>(Log::llError + 1));
    }
    ~QuietLog() { Log::setGlobalDispatcher(FPrevious); }
    std::shared_ptr<Log::LogDispatcher> FPrevious;
};

Utils::Extent carved(uint64_t i) { return Utils::Extent(i * kStride, i * kStride + kFileLength); }

void BM_ExtentSetInsert(benchmark::State& state)
{
    for (auto _ : state) {
        std::set<Utils::Extent> extents;
        for (uint64_t i = 0; i < kFiles; ++i)
            extents.insert(carved(i));
        benchmark::DoNotOptimize(extents.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * kFiles));
}
BENCHMARK(BM_ExtentSetInsert)->Unit(benchmark::kMillisecond);

size_t heapInUse() { return mallinfo2().uordblks; }

void BM_DispatchExtents(benchmark::State& state)
{
    QuietLog quiet;
    ZeroView view(kDevice + kSpan);
    double heldMiB = 0;
    uint64_t waited = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Analyzer k waits on [k x span, (k + 1) x span) with one 8 KiB gap movable over the
        // span's last 64 units: the 12 KiB carved files never fit it.
        KxDefragTest::TestSlots slots;
        slots.FJpeg = [](KxDefragTest::TestHandler& h) {
            for (uint64_t k = 0; k < kAnalyzers; ++k) {
                const uint64_t last = kSpan - 64 * kUnit;
                h.FCandidates[k * kSpan] = KxDefragTest::ambiguous(KxDefragTest::gappedLayout(
                    kSpan, {FileLayoutSectionGap(2 * kUnit, last, kSpan - 2 * kUnit)}, kUnit));
            }
        };
        const size_t before = heapInUse();
        auto manager = std::make_unique<ContentRecognition::DefragManager>(&view, std::vector<ContentRecognition::AllocationGeometry>{}, slots.table());
        state.ResumeTiming();

        Utils::ExtentSet one;
        for (uint64_t i = 0; i < kFiles; ++i) {
            const Utils::Extent extent = carved(i);
            if (extent.begin() % kHandOver == 0) {
                manager->scanUntil(extent.begin());
                waited = std::max<uint64_t>(waited, manager->awaitingAnalyzerCount());
            }
            one.clear();
            one.append(extent);
            manager->addAllocatedExtents(one);
        }

        state.PauseTiming();
        heldMiB = double(heapInUse() - std::min(before, heapInUse())) / (1 << 20);
        manager->finalize();
        while (manager->assembledFileCount() != 0)
            benchmark::DoNotOptimize(manager->takeAssembledFile());
        manager.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations() * kFiles));
    state.counters["held_MiB"] = heldMiB;
    state.counters["analyzers_created"] = double(kAnalyzers);
    state.counters["most_waiting"] = double(waited);
}
BENCHMARK(BM_DispatchExtents)->Unit(benchmark::kMillisecond);

/// Eight units of file data, then 4096 units of it with one unit of zeros at unit 2000.
const std::vector<uint8_t>& gapBytes()
{
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b((8 + 4096 + 1) * kUnit);
        KxBench::fillRandom(b.data(), b.size(), 30);
        std::fill_n(b.begin() + (8 + 2000) * kUnit, kUnit, 0);
        return b;
    }();
    return bytes;
}

void BM_ByteEntropy(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = gapBytes();
    for (auto _ : state) {
        double sum = 0;
        for (uint64_t at = 0; at < bytes.size(); at += kUnit)
            sum += Utils::byteEntropy(bytes.data() + at, kUnit);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ByteEntropy)->Unit(benchmark::kMillisecond);

void BM_EntropyResolve(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = gapBytes();
    KxBench::MemoryDeviceView view(bytes, KxBench::MemoryDeviceView::spWithinSegment);
    const uint64_t span = bytes.size();
    ContentRecognition::FileLayoutSection section =
        ContentRecognition::FileLayoutSection::withGaps(0, span, 0, span - kUnit);
    section.setGapAlignment(kUnit);
    section.addGap(FileLayoutSectionGap(kUnit, 8 * kUnit, 8 * kUnit + 4095 * kUnit));
    uint64_t placed = 0;
    for (auto _ : state) {
        ContentRecognition::FileLayout out;
        ContentRecognition::EntropyResolver resolver(view, false);
        if (resolver.resolve({section}, out) != ContentRecognition::EntropyResolver::AllDefined)
            state.SkipWithError("the gap was not placed");
        placed = out.sections()[0].gaps()[0].offset();
    }
    if (placed != (8 + 2000) * kUnit)
        state.SkipWithError("the gap was placed wrong");
    state.SetBytesProcessed(int64_t(state.iterations() * span));
}
BENCHMARK(BM_EntropyResolve)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
