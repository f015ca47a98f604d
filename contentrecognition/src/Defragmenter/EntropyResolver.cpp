/*
 * Places the open gaps of a layout by comparing the byte entropy of blocks. Blocks of file data
 * ahead of a gap give a band of usual values, and the blocks of the area where the gap may lie are
 * tested against it; a run outside the band with exactly the gap's length is taken as the gap.
 * resolve() passes sections with open gaps to resolveSection(), which reads block by block through
 * fillBuffer() into the shared FBuffer. Undecided gaps stay open and give SomeOpen, while
 * inconsistent sizes or unreadable data give Failed for the whole layout.
 */
#include "ContentRecognition/EntropyResolver.h"

#include "ContentRecognition/FileLayout.h"
#include "ContentRecognition/FileLayoutSection.h"
#include "Log/Log.h"
#include "Log/ObjectDescriber.h"
#include "Utils/ByteEntropy.h"
#include "Utils/DataView.h"
#include "Utils/Extent.h"
#include "Utils/ExtentSet.h"
#include "Utils/Saturate.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace ContentRecognition
{

namespace
{
/// Views are read in pieces of at most this many bytes.
constexpr uint32_t kReadPiece = 16384;

/// The first run of out-of-band values exactly gapBlocks long; a run at the start counts as
/// preceded by an in-band value.
std::optional<uint64_t> findOutOfBandRun(const std::vector<double>& values,
                                         const EntropyResolver::EntropyValueStat& stat,
                                         uint64_t gapBlocks)
{
    // Runs are tracked by their edges. With gapBlocks 2 and the values in, out, out, in, the run
    // starts at 1, and the change at 3 closes it with length 3 - 1 = 2, so 1 is returned.
    bool previousIn = true;
    uint64_t runStart = 0;
    for (uint64_t i = 0; i < values.size(); ++i) {
        const bool in = stat.accepts(values[i]);
        if (in == previousIn)
            continue;
        // A longer or shorter run is passed over, as it does not fix one position for the gap; the
        // search goes on with the next run.
        if (!previousIn && i - runStart == gapBlocks)
            return runStart;
        runStart = i;
        previousIn = in;
    }
    // A run that reaches the last value has no closing edge in the loop, so its length is checked
    // here.
    if (!previousIn && values.size() - runStart == gapBlocks)
        return runStart;
    return std::nullopt;
}
}  // namespace

// Builds the band from the observed range, widened on both sides by 1.1 times the largest distance
// from the mean. Values 7.0, 7.2 and 7.4 have mean 7.2 and deviation 0.2, so the band is 6.78 to
// 7.62. Equal values give a deviation of zero and a band of that single value.
EntropyResolver::EntropyValueStat EntropyResolver::EntropyValueStat::of(
    const std::vector<double>& values)
{
    EntropyValueStat stat;
    // minmax_element would return end iterators for an empty vector, which must not be
    // dereferenced, and the mean would divide by zero.
    if (values.empty())
        return stat;
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    stat.Min = *low;
    stat.Max = *high;
    double sum = 0.0;
    for (double value : values)
        sum += value;
    stat.Mean = sum / static_cast<double>(values.size());
    stat.MaxDeviation = std::max(stat.Mean - stat.Min, stat.Max - stat.Mean);
    stat.MinAcceptable = stat.Min - 1.1 * stat.MaxDeviation;
    stat.MaxAcceptable = stat.Max + 1.1 * stat.MaxDeviation;
    return stat;
}

void EntropyResolver::EntropyValueStat::describe(Log::ObjectDescriber& describer) const
{
    describer.field("Min", Min);
    describer.field("Max", Max);
    describer.field("Mean", Mean);
    describer.field("MaxDeviation", MaxDeviation);
    describer.field("MinAcceptable", MinAcceptable);
    describer.field("MaxAcceptable", MaxAcceptable);
}

// Appends to out, so the caller passes an empty layout. After Failed, out may already hold some
// sections and must not be used. Exceptions from reading are not caught here but reach the caller.
uint8_t EntropyResolver::resolve(const std::vector<FileLayoutSection>& sections, FileLayout& out)
{
    bool open = false;
    for (const FileLayoutSection& section : sections) {
        if (section.allGapsDefined()) {
            out.appendSection(section);
            continue;
        }
        FileLayoutSection resolved;
        const uint8_t result = resolveSection(section, resolved);
        if (result == Failed)
            return Failed;
        // One open gap in one section is enough to make the whole result SomeOpen, but the
        // remaining sections are still resolved.
        open = open || result == SomeOpen;
        out.appendSection(resolved);
    }
    return open ? SomeOpen : AllDefined;
}

// Goes through the gaps in source order, since each prefix is built from the data gathered ahead
// of the gap. Gaps that cannot be judged are copied unchanged; Failed discards the work on the
// section.
uint8_t EntropyResolver::resolveSection(const FileLayoutSection& source, FileLayoutSection& out)
{
    const uint64_t unit = source.gapAlignment();
    // The unit is a divisor below, so zero has to be turned away first.
    if (unit == 0)
        return Failed;
    FBuffer.resize(unit);
    // The new section keeps the source's bounds and alignment: its open gaps are still placed
    // on the candidate's grid.
    out = source.withoutGaps();

    // The cursor is the view position up to which the section has been handled. dataPosition
    // counts the bytes put into sectionExtents and serves as the logical end of the prefix.
    uint64_t cursor = source.sourceBegin();
    uint64_t dataPosition = 0;
    Utils::ExtentSet sectionExtents;
    bool allDefined = true;
    std::vector<double> prefixValues;
    std::vector<double> gapValues;

    for (const FileLayoutSectionGap& gap : source.gaps()) {
        const uint64_t begin = gap.offsetPossibilityBegin();
        const uint64_t end = gap.offsetPossibilityEnd();
        const uint64_t length = gap.length();
        if (begin > cursor) {
            sectionExtents.add(Utils::Extent(cursor, begin));
            dataPosition += begin - cursor;
        }
        // Prefix blocks are addressed backwards from dataPosition and mapped through
        // sectionExtents, so a difference between the two would select the wrong bytes.
        if (dataPosition != sectionExtents.sum()) {
            KX_LOG_THIS(Log::llError) << std::hex << "Mismatching sums: "
                                      << Log::kv("IterPosInSection", dataPosition)
                                      << Log::kv("SectionExtentsInView", sectionExtents);
            return Failed;
        }
        // For the gaps that follow, an open gap is counted as lying at its first possible offset;
        // the max keeps the cursor from moving back.
        auto keepOpen = [&] {
            out.addGap(gap);
            allDefined = false;
            cursor = std::max(cursor, Utils::saturatingAdd(begin, length));
        };
        if (gap.isDefined()) {
            out.addGap(gap);
            cursor = std::max(cursor, Utils::saturatingAdd(begin, length));
            continue;
        }
        if (length % unit != 0) {
            KX_LOG_THIS(Log::llError) << std::hex << "Gap not divisible by block size. "
                                      << Log::kv("BlockSize", unit)
                                      << Log::kv("SourceSectionGap", gap);
            return Failed;
        }
        // The end is the last offset where the gap may start, not the end of its data. Without a
        // known end there is no finite area to read, and a range off the unit grid could not be
        // tested in whole blocks.
        if (end == FileLayoutSectionGap::Unknown || end < begin || (end - begin) % unit != 0) {
            KX_LOG_THIS(Log::llError) << std::hex << "Gap Movability not divisble by block size. "
                                      << Log::kv("BlockSize", unit)
                                      << Log::kv("SourceSectionGap", gap);
            return Failed;
        }

        const uint64_t gapBlocks = length / unit;
        // The area reaches from the first possible start to the end of the gap at its last
        // possible start. With unit 4096, begin 8192, end 16384 and length 8192, that is 2 + 2 = 4
        // blocks.
        const uint64_t areaBlocks = Utils::saturatingAdd((end - begin) / unit, gapBlocks);
        // Dividing the byte limit by the unit avoids a product that could overflow. Too large an
        // area only leaves this gap open, so others can still be decided.
        if (areaBlocks > MaxGapAreaUnits || areaBlocks > MaxGapAreaBytes / unit) {
            KX_LOG_THIS(Log::llWarning) << std::hex << "Gap area too large for entropy evaluation. "
                                        << Log::kv("GapAreaBlocks", areaBlocks)
                                        << Log::kv("SourceSectionGap", gap);
            keepOpen();
            continue;
        }
        // Takes as many prefix blocks as the area has, but at least MinPrefixUnits, and no more
        // than the whole blocks available. The last limit also keeps prefixStart from going below
        // zero.
        const uint64_t prefixBlocks =
            std::min(std::max(areaBlocks, MinPrefixUnits), dataPosition / unit);
        if (prefixBlocks < MinUsablePrefixUnits) {
            KX_LOG_THIS(Log::llWarning) << std::hex
                                        << "Not enough prefix blocks for entropy evaluation. "
                                        << Log::kv("PrefixBlocksToAnalyze", prefixBlocks)
                                        << Log::kv("SourceSectionGap", gap)
                                        << Log::kv("SourceSection", source);
            keepOpen();
            continue;
        }

        prefixValues.clear();
        const uint64_t prefixStart = dataPosition - prefixBlocks * unit;
        Utils::ExtentSet mapped;
        for (uint64_t j = 0; j < prefixBlocks; ++j) {
            const Utils::Extent logical(prefixStart + j * unit, prefixStart + (j + 1) * unit);
            // A logical block may straddle an earlier gap and then maps to several view extents,
            // which fillBuffer() joins into one block.
            if (!sectionExtents.mapRange(logical, mapped)) {
                KX_LOG_THIS(Log::llWarning) << std::hex << "Could not map section range to view range. "
                                            << Log::kv("PrefixExtentInSection", logical)
                                            << Log::kv("PrefixExtentsInView", mapped);
                return Failed;
            }
            if (!fillBuffer(FBuffer, mapped)) {
                KX_LOG_THIS(Log::llWarning) << std::hex << "Could not read prefix data block. "
                                            << Log::kv("PrefixExtentInSection", logical)
                                            << Log::kv("PrefixExtentsInView", mapped);
                return Failed;
            }
            prefixValues.push_back(Utils::byteEntropy(FBuffer.data(), static_cast<uint32_t>(unit)));
        }

        gapValues.clear();
        Utils::ExtentSet block;
        for (uint64_t k = 0; k < areaBlocks; ++k) {
            const Utils::Extent extent(begin + k * unit, begin + (k + 1) * unit);
            block.clear();
            block.append(extent);
            if (extent.isEmpty() || !fillBuffer(FBuffer, block)) {
                KX_LOG_THIS(Log::llWarning) << std::hex << "Could not read gap block data. "
                                            << Log::kv("GapBlockExtent", extent);
                return Failed;
            }
            gapValues.push_back(Utils::byteEntropy(FBuffer.data(), static_cast<uint32_t>(unit)));
        }

        // The band comes from the prefix alone, as the gap area mixes file data with foreign
        // blocks.
        const EntropyValueStat stat = EntropyValueStat::of(prefixValues);
        if (FDetail) {
            KX_LOG_THIS(Log::llTrace) << std::hex << "Prefix entropy: "
                                      << Log::kv("PrefixEntropyValues", prefixValues)
                                      << Log::kv("PrefixStat", stat);
            KX_LOG_THIS(Log::llTrace) << std::hex << "Gap entropy: "
                                      << Log::kv("GapEntropyValues", gapValues);
        }
        const std::optional<uint64_t> run = findOutOfBandRun(gapValues, stat, gapBlocks);
        if (!run) {
            if (FDetail) {
                KX_LOG_THIS(Log::llTrace) << std::hex << "Couldn't define gap from entropy:"
                                          << Log::kv("SourceSectionGap", gap)
                                          << Log::kv("PrefixEntropyValues", prefixValues)
                                          << Log::kv("GapEntropyValues", gapValues)
                                          << Log::kv("PrefixStat", stat);
            }
            keepOpen();
            continue;
        }
        // A run of gapBlocks within areaBlocks values cannot start later than (end - begin) /
        // unit, so the offset stays within the gap's range. In the example above, run 1 gives 8192
        // + 4096 = 12288. Passing the offset as both bounds leaves a single position.
        const uint64_t offset = begin + *run * unit;
        const FileLayoutSectionGap defined(gapBlocks * unit, offset, offset);
        if (FDetail) {
            KX_LOG_THIS(Log::llTrace) << std::hex << "Defined gap from entropy: "
                                      << Log::kv("Gap", defined) << Log::kv("SourceSectionGap", gap)
                                      << Log::kv("PrefixEntropyValues", prefixValues)
                                      << Log::kv("GapEntropyValues", gapValues)
                                      << Log::kv("PrefixStat", stat);
        }
        out.addGap(defined);
        cursor = std::max(cursor, offset + length);
    }

    // A gap the new section refuses (a decided gap now reaches the next one's range) would be
    // delivered as file data: nothing usable came out.
    if (out.gaps().size() != source.gaps().size()) {
        KX_LOG_THIS(Log::llWarning) << std::hex << "Resolved gaps overlap. "
                                    << Log::kv("SourceSection", source)
                                    << Log::kv("ResolvedSection", out);
        return Failed;
    }
    return allDefined ? AllDefined : SomeOpen;
}

// Joins the extents in order into the buffer. On false the buffer may be partly overwritten, so
// its content must not be used.
bool EntropyResolver::fillBuffer(std::vector<uint8_t>& buffer, const Utils::ExtentSet& extents)
{
    // The copy below has no bounds check of its own; equal sizes keep it inside the buffer and
    // leave no stale bytes at its end.
    if (buffer.size() != extents.sum()) {
        KX_LOG_THIS(Log::llWarning) << std::hex << "Buffer not sized to match extents. "
                                    << Log::kv("BufferSize", buffer.size())
                                    << Log::kv("ExtentsInView", extents);
        return false;
    }
    size_t filled = 0;
    for (const Utils::Extent& extent : extents) {
        for (uint64_t position = extent.begin(); position < extent.end();) {
            // The last piece of an extent may be shorter: 40000 bytes are read as 16384, 16384 and
            // 7232.
            const uint32_t piece =
                static_cast<uint32_t>(std::min<uint64_t>(kReadPiece, extent.end() - position));
            const uint8_t* data = FView.getData(position, piece);
            if (!data)
                return false;
            std::memcpy(buffer.data() + filled, data, piece);
            filled += piece;
            position += piece;
        }
    }
    return true;
}

}  // namespace ContentRecognition
