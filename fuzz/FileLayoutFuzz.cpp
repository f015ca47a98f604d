// libFuzzer target: layouts of reassembled files built and worked on from the input's bytes:
// sections of any bounds (all ones, near 2^64), gaps of any length and movability, alignments,
// allocation extents, source ends, placements of the open gaps. Whatever the input:
//   - every extent handed out lies inside its section's span (plus the base, saturated);
//   - a complete layout whose gaps lie inside their sections, apart, and add up to each
//     section's foreign bytes hands out extents that total its logical length (layouts whose
//     gaps contradict their sections are only walked safely);
//   - nothing wraps: permutation counts are Unknown or below TooManyPermutations.
//
//   build-fuzz/fuzz/fuzz_FileLayoutFuzz -max_total_time=60 -rss_limit_mb=2048 -timeout=2

#include "ContentRecognition/FileLayout.h"
#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"
#include "Log/ObjectDescriber.h"
#include "Utils/ExtentSet.h"
#include "Utils/Saturate.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace
{

using ContentRecognition::FileLayout;
using ContentRecognition::FileLayoutSection;
using ContentRecognition::FileLayoutSectionGap;

constexpr uint64_t Unknown = ~uint64_t(0);

/// Writes what failed and the value it failed on, then stops.
template <class T>
[[noreturn]] void fail(const char* what, const T& value)
{
    std::ostringstream text;
    Log::ObjectDescriber describer(text);
    Log::describeValue(value, describer);
    std::fprintf(stderr, "FileLayoutFuzz: %s: %s\n", what, text.str().c_str());
    __builtin_trap();
}

class Input
{
public:
    Input(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
    bool empty() const { return FAt >= FSize; }
    uint8_t byte() { return FAt < FSize ? FData[FAt++] : 0; }
    /// A 64-bit number biased towards the values that break arithmetic.
    uint64_t number()
    {
        switch (byte() % 8) {
        case 0: return Unknown;
        case 1: return Unknown - 1 - byte();
        case 2: return uint64_t(byte()) << 12;
        case 3: return uint64_t(byte()) << (byte() % 64);
        default: {
            uint64_t v = 0;
            for (int i = 0; i < 4; ++i)
                v = (v << 8) | byte();
            return v;
        }
        }
    }

private:
    const uint8_t* FData;
    size_t FSize;
    size_t FAt = 0;
};

FileLayoutSection makeSection(Input& in)
{
    const uint64_t begin = in.number();
    switch (in.byte() % 5) {
    case 0: return FileLayoutSection::fromLength(begin, in.number());
    case 1: return FileLayoutSection::fromLength(begin, in.number(), in.number());
    case 2: return FileLayoutSection::openEnded(begin, in.number());
    case 3: return FileLayoutSection::openEnded(begin, in.number(), in.number());
    default: {
        const uint64_t end = in.number();
        const uint64_t parent = in.number();
        return FileLayoutSection::withGaps(begin, end, parent, in.number());
    }
    }
}

/// Every extent inside the sections' spans (plus the base, saturated); adjacent sections
/// hand out one merged extent.
void checkInside(const Utils::ExtentSet& extents, const FileLayout& layout, uint64_t base)
{
    Utils::ExtentSet spans;
    for (const FileLayoutSection& s : layout.sections()) {
        if (s.sourceBegin() != Unknown && s.sourceEnd() != Unknown && s.sourceBegin() < s.sourceEnd())
            spans.add(Utils::saturatingAdd(s.sourceBegin(), base), Utils::saturatingAdd(s.sourceEnd(), base));
    }
    for (const Utils::Extent& extent : extents) {
        bool inside = false;
        for (const Utils::Extent& span : spans)
            inside = inside || (span.begin() <= extent.begin() && extent.end() <= span.end());
        if (!inside) {
            std::fprintf(stderr, "extent [%llu, %llu)\n", (unsigned long long)extent.begin(),
                         (unsigned long long)extent.end());
            fail("an extent outside every section", layout);
        }
    }
}

/// A complete layout whose sections are bounded and apart, each with its gaps inside it,
/// apart from each other and adding up to its foreign bytes.
bool placedExactly(const FileLayout& layout)
{
    if (!layout.isComplete() || layout.logicalLength() == Unknown)
        return false;
    uint64_t previousEnd = 0;
    bool first = true;
    for (const FileLayoutSection& s : layout.sections()) {
        if (s.sourceBegin() == Unknown || s.sourceEnd() == Unknown ||
            s.logicalLength() == Unknown || s.sourceEnd() < s.sourceBegin() ||
            s.sourceEnd() - s.sourceBegin() < s.logicalLength())
            return false;
        if (!first && s.sourceBegin() < previousEnd)
            return false;
        first = false;
        previousEnd = s.sourceEnd();
        uint64_t cursor = s.sourceBegin();
        uint64_t sum = 0;
        for (const FileLayoutSectionGap& g : s.gaps()) {
            if (g.offset() < cursor || g.offset() > s.sourceEnd() ||
                g.length() > s.sourceEnd() - g.offset())
                return false;
            cursor = g.offset() + g.length();
            sum += g.length();
        }
        if (sum != s.sourceEnd() - s.sourceBegin() - s.logicalLength())
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Log::globalThreshold.store(Log::llError + 1);
    Input in(data, size);
    FileLayout layout;
    const uint64_t base = in.byte() % 2 ? 0 : in.number();
    const unsigned sections = 1 + in.byte() % 4;
    for (unsigned i = 0; i < sections; ++i) {
        FileLayoutSection section = makeSection(in);
        const unsigned gaps = in.byte() % 6;
        for (unsigned g = 0; g < gaps; ++g) {
            if (in.byte() % 3 == 0)
                section.setGapAlignment(uint32_t(1) << (in.byte() % 32));
            section.addGap(FileLayoutSectionGap(in.number(), in.number(), in.number()));
        }
        if (in.byte() % 4 == 0)
            section.setSourceEnd(in.number());
        if (in.byte() % 4 == 0)
            section.setGapAlignment(section.fitGapAlignment(uint32_t(1) << (in.byte() % 32)));
        layout.appendSection(section);
    }

    while (!in.empty()) {
        switch (in.byte() % 4) {
        case 0: {
            const uint64_t begin = in.number();
            const uint64_t end = in.number();
            if (begin <= end)
                (void)layout.fixGapsFromAllocation(Utils::Extent(begin, end));
            break;
        }
        case 1: layout.defineGapsAtFirstPossibility(); break;
        default: {
            const uint64_t count = layout.permutationCount();
            if (count != Unknown && count >= FileLayout::TooManyPermutations)
                fail("a permutation count at or past the limit", layout);
            Utils::ExtentSet extents;
            if (layout.isComplete()) {
                layout.extents(base, extents);
            } else if (count != Unknown && count != 0) {
                layout.extentsForPermutation(base, extents, in.number() % count);
            } else {
                layout.certainExtents(base, extents);
                checkInside(extents, layout, base);
                continue;
            }
            checkInside(extents, layout, base);
            // Gaps that lie inside their sections, apart, and add up to the foreign bytes of
            // every section: the walk must hand out exactly the file.
            if (base == 0 && placedExactly(layout) &&
                extents.sum() != layout.logicalLength()) {
                std::fprintf(stderr, "sum %llu\n", (unsigned long long)extents.sum());
                fail("extents that do not total the logical length", layout);
            }
            break;
        }
        }
    }
    return 0;
}
