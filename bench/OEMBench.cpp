// Reading the OEM block into a tree: a block of about 2 MiB (about 2000 groups, 20000 values
// of every kind and a few graphics blobs) read from memory with OEM::OEMData::read, beside a
// plain sequential copy of the same bytes through the same kind of stream (Utils::copyStream
// into a memory sink). Target: the read takes at most twice the copy. BM_CopyOEMTree shows
// the part of the read that making and freeing the tree's objects costs.

#include "OEM/OEMData.h"
#include "Utils/CopyStream.h"
#include "Utils/PointerRandomAccessStream.h"
#include "Utils/SequentialOutStream.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

/// A sink of fixed capacity, so the copy measures moving bytes, not growing a buffer.
class MemorySink : public Utils::SequentialOutStream
{
public:
    explicit MemorySink(size_t capacity) : FBytes(capacity) {}
    uint32_t write(const void* buffer, uint32_t count) override
    {
        const uint32_t taken = static_cast<uint32_t>(std::min<size_t>(count, FBytes.size() - FUsed));
        std::memcpy(FBytes.data() + FUsed, buffer, taken);
        FUsed += taken;
        return taken;
    }
    bool canWrite() override { return true; }
    void rewind() { FUsed = 0; }
    size_t used() const { return FUsed; }
    const std::vector<uint8_t>& bytes() const { return FBytes; }

private:
    std::vector<uint8_t> FBytes;
    size_t FUsed = 0;
};

const std::vector<uint8_t>& block()
{
    static const std::vector<uint8_t> bytes = [] {
        OEM::OEMData data;
        OEM::Group& root = data.root();
        OEM::Group* settings = root.addGroup("Settings", "");
        uint32_t seed = 1;
        const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
        for (int g = 0; g < 2000; ++g) {
            OEM::Group* group = settings->addGroup("Group" + std::to_string(g), g % 4 ? "" : "style");
            for (int v = 0; v < 10; ++v) {
                const std::string name = "Value" + std::to_string(v);
                switch (v % 8) {
                case 0: group->addValue(name, "", OEM::TypedValue(next() % 2 == 0)); break;
                case 1: group->addValue(name, "", OEM::TypedValue(static_cast<int32_t>(next()))); break;
                case 2: group->addValue(name, "", OEM::TypedValue(static_cast<int64_t>(next()) << 20)); break;
                case 3: group->addValue(name, "", OEM::TypedValue(static_cast<float>(next()) / 7.0f)); break;
                case 4: group->addValue(name, "", OEM::TypedValue(static_cast<double>(next()) / 3.0)); break;
                case 5: group->addValue(name, "", OEM::TypedValue("Text " + std::to_string(next()))); break;
                case 6: group->addValue(name, "", OEM::TypedValue(std::vector<std::string>{"one", "two", "three"}, 1)); break;
                case 7: {
                    uint8_t small[24];
                    for (uint8_t& b : small)
                        b = static_cast<uint8_t>(next());
                    group->addValue(name, "", OEM::TypedValue(small, sizeof(small)));
                    break;
                }
                }
            }
        }
        OEM::Group* graphics = root.addGroup("UI", "")->addGroup("Graphics", "");
        std::vector<uint8_t> image(192 * 1024);
        for (int i = 0; i < 6; ++i) {
            for (uint8_t& b : image)
                b = static_cast<uint8_t>(next() >> 24);
            graphics->addValue("Image" + std::to_string(i), "png", OEM::TypedValue(image.data(), static_cast<uint32_t>(image.size())));
        }
        MemorySink sink(8u << 20);
        if (!data.write(sink))
            std::abort();
        return std::vector<uint8_t>(sink.bytes().begin(), sink.bytes().begin() + static_cast<ptrdiff_t>(sink.used()));
    }();
    return bytes;
}

void BM_ReadOEMBlock(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = block();
    for (auto _ : state) {
        Utils::PointerRandomAccessStream stream(bytes.data(), bytes.size());
        OEM::OEMData data;
        if (!data.read(stream))
            state.SkipWithError("the block does not read");
        benchmark::DoNotOptimize(data.root().groupCount());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.counters["block_bytes"] = static_cast<double>(bytes.size());
}

void BM_CopyOEMBlock(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = block();
    MemorySink sink(bytes.size());
    for (auto _ : state) {
        Utils::PointerRandomAccessStream stream(bytes.data(), bytes.size());
        sink.rewind();
        benchmark::DoNotOptimize(Utils::copyStream(sink, stream, static_cast<uint32_t>(bytes.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// The floor of any reader that builds this tree: the same groups and values made (and
// destroyed) by a deep copy of the read tree, with no bytes parsed.
void BM_CopyOEMTree(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = block();
    Utils::PointerRandomAccessStream stream(bytes.data(), bytes.size());
    OEM::OEMData data;
    if (!data.read(stream))
        state.SkipWithError("the block does not read");
    for (auto _ : state) {
        const OEM::Group copy(data.root());
        benchmark::DoNotOptimize(copy.groupCount());
    }
}

BENCHMARK(BM_ReadOEMBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyOEMTree)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyOEMBlock)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
