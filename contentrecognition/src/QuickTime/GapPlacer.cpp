/*
 * Finds where the gaps of a file section lie in the source by trying offsets on an alignment grid
 * and having the sample analyzer judge the frames that result. The place method walks the gaps
 * from front to back and, for each, tries grids from coarse to fine with settle; if none stands,
 * split tries the gap as two with data between them. Verdicts are cached in FJudged for one gap at
 * a time, while the trial counters of split run on from gap to gap. The section is replaced only
 * when every gap has settled.
 */
#include "ContentRecognition/QuickTime/GapPlacer.h"

#include "ContentRecognition/AllocationGeometry.h"
#include "ContentRecognition/FileLayoutSection.h"
#include "ContentRecognition/QuickTime/SampleAnalyzer.h"
#include "Log/Log.h"
#include "Log/ObjectDescriber.h"
#include "Utils/ExtentSet.h"
#include "Utils/Saturate.h"

#include <algorithm>
#include <bit>
#include <optional>

namespace ContentRecognition::QuickTime
{

namespace
{

// Serves both as the mark of a missing floor and as the value that saturated additions stop at.
constexpr uint64_t kUnknown = ~uint64_t(0);
using EVerdict = PlacementDecoder::EVerdict;

// Rounds 0x1234 up to 0x2000 for unit 0x1000. A sum that saturates stays kUnknown instead of being
// rounded down to an offset that looks real. The unit must not be zero.
uint64_t roundUp(uint64_t value, uint64_t unit)
{
    const uint64_t up = Utils::saturatingAdd(value, unit - 1);
    return up == kUnknown ? kUnknown : up / unit * unit;
}

}  // namespace

// A unit of 0 is raised to 1, since units are used as divisors and loop steps.
GapPlacer::GapPlacer(SampleAnalyzer& judge, uint32_t unit, bool unitKnown, uint64_t start, bool verbose)
    : FJudge(judge), FUnit(std::max<uint32_t>(unit, 1)), FUnitKnown(unitKnown), FStart(start), FVerbose(verbose)
{
}

void GapPlacer::describe(Log::ObjectDescriber& describer) const
{
    std::ostream& out = describer.output();
    // The stream's flags are put back at the end, so that hexadecimal output does not spread to
    // what is written next.
    const auto flags = out.flags();
    out.setf(std::ios_base::hex, std::ios_base::basefield);
    describer.field("FUnit", FUnit);
    describer.field("FUnitKnown", FUnitKnown);
    describer.field("FStart", FStart);
    out.flags(flags);
}

// Starts from the largest unit and lowers it to what the start offset and each gap with a length
// allow, but not below floor.
uint32_t GapPlacer::inferUnit(const std::vector<FileLayoutSectionGap>& gaps, uint64_t start, uint32_t floor)
{
    // The lowest set bit of start limits the unit: 0x6000 allows 0x2000. Zero fits every unit and
    // is left out, as shifting by its 64 trailing zeros would be undefined.
    uint64_t unit = AllocationGeometry::MaximumUnit;
    if (start != 0)
        unit = std::min<uint64_t>(unit, uint64_t(1) << std::countr_zero(start));
    auto fitted = static_cast<uint32_t>(unit);
    for (const FileLayoutSectionGap& gap : gaps) {
        // A gap without a length says nothing of the unit.
        if (gap.length() != 0)
            fitted = FileLayoutSection::fitAlignment(gap, fitted);
    }
    return std::max(floor, fitted);
}

// Lists the multiples of unit in the gap's range, both ends included: 0x1100 to 0x3000 with unit
// 0x1000 gives 0x2000 and 0x3000. It stops at one more than MaximumDecodedPlaces, by which settle
// recognizes a range too wide to judge.
std::vector<uint64_t> GapPlacer::placesOn(const FileLayoutSectionGap& gap, uint32_t unit)
{
    std::vector<uint64_t> places;
    for (uint64_t at = roundUp(gap.offsetPossibilityBegin(), unit);
         at <= gap.offsetPossibilityEnd() && at != kUnknown && places.size() <= MaximumDecodedPlaces;
         at = Utils::saturatingAdd(at, unit))
        places.push_back(at);
    return places;
}

// Pins each gap to its current offset by giving it equal bounds, so gaps still undecided take part
// with the offset they hold at the moment.
void GapPlacer::placedExtents(const FileLayoutSection& section, const std::vector<FileLayoutSectionGap>& gaps,
                              Utils::ExtentSet& extents)
{
    FileLayoutSection placed = section.withoutGaps();
    for (const FileLayoutSectionGap& gap : gaps)
        placed.addGap(FileLayoutSectionGap(gap.length(), gap.offset(), gap.offset()));
    placed.appendDataExtents(0, extents);
}

// Turns a source offset into a position in the parent by taking off the section's start and the
// lengths of the gaps before index. With parentBegin 0x10000, sourceBegin 0x8000, place 0xC000 and
// an earlier gap of 0x1000, the result is 0x13000.
uint64_t GapPlacer::logicalBreak(const FileLayoutSection& section, const std::vector<FileLayoutSectionGap>& gaps,
                                 size_t index, uint64_t place)
{
    uint64_t before = 0;
    for (size_t i = 0; i < index; ++i)
        before += gaps[i].length();
    return section.parentBegin() + (place - section.sourceBegin()) - before;
}

EVerdict GapPlacer::judged(const FileLayoutSection& section, const std::vector<FileLayoutSectionGap>& gaps,
                           uint64_t lowest, uint64_t highest, bool fromSync)
{
    Utils::ExtentSet extents;
    placedExtents(section, gaps, extents);
    // The byte before and after the range too: the frames a break cuts at its edges.
    return FJudge.judge(extents, section.parentBegin(), lowest == 0 ? 0 : lowest - 1,
                        Utils::saturatingAdd(highest, 1), fromSync);
}

// Tries one grid for one gap and narrows its bounds if the grid stands; on false the gap is as it
// was. The caller sets certain for the finest grid, which needs no clean decoding to stand.
bool GapPlacer::settle(const FileLayoutSection& section, std::vector<FileLayoutSectionGap>& gaps, size_t index,
                       uint32_t unit, bool certain)
{
    const FileLayoutSectionGap gap = gaps[index];
    const std::vector<uint64_t> places = placesOn(gap, unit);
    if (places.empty())
        return false;
    if (places.size() > MaximumDecodedPlaces) {
        // Too many places to judge: the grid narrows the range, nothing more.
        if (!certain)
            return false;
        // The last place listed is not the end of the range here, because the list was cut short;
        // the upper bound is therefore rounded down from the range itself.
        gaps[index].setBounds(places.front(), gap.offsetPossibilityEnd() / unit * unit);
        return true;
    }
    // The samples that any place of the range puts elsewhere than another, and those that a
    // break cuts: the same for every grid, so that a place judged on a coarser grid keeps its
    // verdict on a finer one.
    const uint64_t lowest = logicalBreak(section, gaps, index, gap.offsetPossibilityBegin());
    const uint64_t highest = logicalBreak(section, gaps, index, gap.offsetPossibilityEnd());
    std::vector<EVerdict> verdicts(places.size(), EVerdict::Unchecked);
    const auto judgeAll = [&](bool fromSync) {
        for (size_t k = 0; k < places.size(); ++k) {
            // Multiples of a coarse unit come up again on the finer grids, and the cache spares
            // decoding them twice. The key includes fromSync because the two ways of judging can
            // differ.
            const auto known = FJudged.find({places[k], fromSync});
            if (known != FJudged.end()) {
                verdicts[k] = known->second;
                continue;
            }
            gaps[index].setOffset(places[k]);
            verdicts[k] = judged(section, gaps, lowest, highest, fromSync);
            FJudged.emplace(std::make_pair(places[k], fromSync), verdicts[k]);
        }
        // Trial offsets were written into the shared vector, so the gap is restored before
        // anything else reads it.
        gaps[index] = gap;
    };
    judgeAll(false);
    // Every place broke: perhaps only for want of the pictures before the frames.
    if (std::count(verdicts.begin(), verdicts.end(), EVerdict::Clean) == 0 &&
        std::count(verdicts.begin(), verdicts.end(), EVerdict::Unchecked) == 0)
        judgeAll(true);
    // Unchecked places are kept too, since nothing refuted them.
    std::vector<uint64_t> kept;
    for (size_t k = 0; k < places.size(); ++k) {
        if (verdicts[k] != EVerdict::Broken)
            kept.push_back(places[k]);
    }
    const auto clean = std::count(verdicts.begin(), verdicts.end(), EVerdict::Clean);
    // A grid that was only inferred stands when a decoding bears it out; a known one where
    // some place is not refuted.
    const bool stands = clean != 0 || (certain && !kept.empty());
    KX_LOG_THIS(Log::llInfo) << std::hex << (stands ? "Gap places judged: " : "Gap places not borne out: ")
                             << Log::kv("Gap", index) << Log::kv("Unit", unit) << Log::kv("Places", places.size())
                             << Log::kv("Clean", clean) << Log::kv("Kept", kept.size()) << Log::kv("NewGap", gap);
    if (!stands)
        return false;
    // Bounds hold a range, not a set: with 0x2000 clean, 0x3000 broken and 0x4000 unchecked, the
    // new range is 0x2000 to 0x4000 and still spans the broken place. Kept is not empty here, as a
    // clean place is also a kept one.
    gaps[index].setBounds(kept.front(), kept.back());
    return true;
}

// Looks for the one way to divide the gap in two, with data between, that decodes cleanly. Gaps
// and used change only on success; the total gap length stays the same.
bool GapPlacer::split(const FileLayoutSection& section, std::vector<FileLayoutSectionGap>& gaps, size_t index,
                      const std::vector<uint32_t>& units, uint64_t floor, uint32_t& used)
{
    const FileLayoutSectionGap gap = gaps[index];
    const uint64_t length = gap.length();
    for (const uint32_t unit : units) {
        // Both parts must be whole units, so the length has to hold at least two.
        if (length % unit != 0 || length / unit < 2)
            continue;
        // Places as if the gap were not there: the first break at first, the second (where
        // the piece between them ends) at second, both on the grid and no later than the
        // latest place of the whole gap.
        const uint64_t low = roundUp(std::max(floor, section.sourceBegin()), unit);
        const uint64_t high = gap.offsetPossibilityEnd();
        KX_LOG_THIS(Log::llDebug) << std::hex << "Split search: " << Log::kv("Gap", index) << Log::kv("Unit", unit)
                                  << Log::kv("Low", low) << Log::kv("High", high) << Log::kv("Length", length);
        std::optional<std::vector<FileLayoutSectionGap>> found;
        // With unit 0x1000, length 0x3000, first 0x5000, second 0x7000 and head 0x1000, the gaps
        // cover 0x5000 to 0x6000 and 0x8000 to 0xA000, with 0x2000 bytes of data between them.
        for (uint64_t first = low; Utils::saturatingAdd(first, unit) <= high; first += unit) {
            for (uint64_t second = first + unit; second <= high; second += unit) {
                for (uint64_t head = unit; head < length; head += unit) {
                    // The search grows with three nested loops, hence the two limits. Running out
                    // gives false even if one split was found, because its being the only one is
                    // then unproven.
                    if (++FSplitTrials > MaximumSplitTrials || FSplitDecodes >= MaximumSplitDecodes)
                        return false;
                    std::vector<FileLayoutSectionGap> trial = gaps;
                    trial[index] = FileLayoutSectionGap(head, first, first);
                    trial.insert(trial.begin() + static_cast<std::ptrdiff_t>(index) + 1,
                                 FileLayoutSectionGap(length - head, second + head, second + head));
                    // Second is passed without head, because logicalBreak counts data and the
                    // first part of the gap holds none. The data between the two breaks is what
                    // the choice of head moves.
                    const EVerdict verdict = judged(section, trial, logicalBreak(section, gaps, index, first),
                                                    logicalBreak(section, gaps, index, second), false);
                    FSplitDecodes += FJudge.lastJudgeDecoded() ? 1 : 0;
                    if (FVerbose) {
                        KX_LOG_THIS(Log::llTrace) << std::hex << "Split tried: " << Log::kv("First", trial[index])
                                                  << Log::kv("Second", trial[index + 1]) << Log::kv("Verdict", int(verdict));
                    }
                    if (verdict != EVerdict::Clean)
                        continue;
                    // A second way that decodes cleanly: the frames cannot tell them apart.
                    if (found) {
                        KX_LOG_THIS(Log::llInfo) << std::hex << "Several splits of the gap decode: "
                                                 << Log::kv("Gap", index) << Log::kv("Unit", unit);
                        // Finer grids are not tried either: they contain these same places and
                        // would meet the same tie.
                        return false;
                    }
                    found = std::move(trial);
                }
            }
        }
        if (found) {
            KX_LOG_THIS(Log::llInfo) << std::hex << "Gap split in two: " << Log::kv("Gap", index)
                                     << Log::kv("Unit", unit) << Log::kv("First", (*found)[index])
                                     << Log::kv("Second", (*found)[index + 1]);
            gaps = std::move(*found);
            used = unit;
            return true;
        }
    }
    return false;
}

// Gives Placed when each gap has one offset, Open when a range remains, and Refuted when some gap
// has no place that stands.
GapPlacer::EOutcome GapPlacer::place(FileLayoutSection& section, const std::vector<uint64_t>& splitFloors)
{
    std::vector<FileLayoutSectionGap> gaps(section.gaps().begin(), section.gaps().end());
    const uint32_t floor = section.fitGapAlignment(FUnit);
    if (gaps.empty()) {
        section.setGapAlignment(floor);
        return EOutcome::Placed;
    }
    // Grids from the coarsest the evidence allows down to the search's own.
    std::vector<uint32_t> units;
    // Inference is used only when the unit is not known and the section's gaps fit it; otherwise
    // floor is the sole grid.
    const uint32_t top = FUnitKnown || floor < FUnit ? floor : inferUnit(gaps, FStart, floor);
    // A top of 0x4000 over a floor of 0x1000 gives 0x4000, 0x2000 and 0x1000. The test for zero
    // keeps the loop from running forever should floor be 0.
    for (uint32_t unit = top; unit >= floor && unit != 0; unit >>= 1)
        units.push_back(unit);

    std::vector<uint64_t> floors = splitFloors;
    // Gaps without a floor get kUnknown, which drops out of the minimum below and makes split
    // start from the gap's own range.
    floors.resize(gaps.size(), kUnknown);
    {
        // The frames before the first break are the file's wherever the gaps lie (also should
        // the first gap be two).
        Utils::ExtentSet extents;
        placedExtents(section, gaps, extents);
        // A floor may lie before the gap's range, and then the first break could too; the control
        // data must end at the earlier of the two, though not before the section starts.
        const uint64_t first = std::min(gaps.front().offsetPossibilityBegin(), floors.front());
        FJudge.controlDecoding(extents, section.parentBegin(),
                               logicalBreak(section, gaps, 0, std::max(first, section.sourceBegin())));
    }
    uint32_t finest = top;
    // The size is read anew on each pass because split inserts a gap.
    for (size_t index = 0; index < gaps.size(); ++index) {
        bool settled = false;
        // A cached verdict holds for one gap with the others where they were, so it must not
        // outlive the gap's turn.
        FJudged.clear();
        for (const uint32_t unit : units) {
            if (settle(section, gaps, index, unit, unit == floor)) {
                finest = std::min(finest, unit);
                settled = true;
                break;
            }
        }
        uint32_t used = 0;
        if (!settled && split(section, gaps, index, units,
                              floors[index] == kUnknown ? gaps[index].offsetPossibilityBegin() : floors[index], used)) {
            // Both halves are defined; the next pass looks at the second again.
            floors.insert(floors.begin() + static_cast<std::ptrdiff_t>(index) + 1, kUnknown);
            // The alignment set at the end has to suit every gap, so the smallest unit that
            // settled one is remembered.
            finest = std::min(finest, used);
            settled = true;
        }
        if (!settled) {
            KX_LOG_THIS(Log::llInfo) << std::hex << "No place of the gap stands: " << Log::kv("Gap", index)
                                     << Log::kv("Section", section);
            return EOutcome::Refuted;
        }
    }
    FileLayoutSection placed = section.withoutGaps();
    for (const FileLayoutSectionGap& gap : gaps)
        placed.addGap(gap);
    // A different count means the gaps did not all remain separate when added, so the result no
    // longer matches what was judged.
    if (placed.gaps().size() != gaps.size())
        return EOutcome::Refuted;
    placed.setGapAlignment(finest);
    section = placed;
    return section.allGapsDefined() ? EOutcome::Placed : EOutcome::Open;
}

}  // namespace ContentRecognition::QuickTime
