#pragma once
// Places the gaps a gap search found in a movie's media data on the medium's allocation grid.
// A gap search knows each gap's length and a range of places that the frame starts on both
// sides allow; the pieces of a file on a medium are whole allocation units, so a gap begins a
// whole number of units after the file's start. Each gap is tried on the coarsest grid first:
// the unit the file system gives, or else the largest unit that the file's start, the gap
// lengths and the ranges agree with, then finer ones down to the search's own step. On a grid,
// a place stands when the samples it moves read right and their frames decode cleanly
// (SampleAnalyzer::judge); a unit that was only inferred must be borne out by a clean
// decoding, else the next finer grid is tried.
//
// A gap where no place stands may be two breaks with a short piece of the file between them
// that holds no sample start the search could confirm: its length is then split into two gaps
// whose places and lengths are tried together, and kept when exactly one way decodes cleanly.
//
// A gap with one place left is defined; one with several keeps the range between the first and
// the last of them (the file is then not singled out); one with none refutes the layout.

#include "ContentRecognition/QuickTime/PlacementDecoder.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace Log
{
class ObjectDescriber;
}

namespace Utils
{
class ExtentSet;
}

namespace ContentRecognition
{
class FileLayoutSection;
class FileLayoutSectionGap;
}

namespace ContentRecognition::QuickTime
{

class SampleAnalyzer;

class GapPlacer
{
public:
    enum class EOutcome : uint8_t
    {
        /// Every gap has one place.
        Placed,
        /// Some gap keeps several places.
        Open,
        /// Some gap has no place that stands: the section is left as it was.
        Refuted
    };

    /// Places decoded for one gap on one grid at most; with more the grid only narrows it.
    static constexpr uint64_t MaximumDecodedPlaces = 64;
    /// Ways to split a section's gaps into two that are judged at most (on all grids
    /// together), and that are decoded at most (those whose sample checks pass).
    static constexpr uint64_t MaximumSplitTrials = 512;
    static constexpr uint64_t MaximumSplitDecodes = 32;

    /// unit: the search's step; unitKnown: it is the file system's unit (else a larger one may
    /// be inferred); start: the file's start relative to the grid's origin. judge tells
    /// whether the file's bytes read right where a placement puts them.
    GapPlacer(SampleAnalyzer& judge, uint32_t unit, bool unitKnown, uint64_t start, bool verbose);

    /// Narrows or defines the section's gaps and sets its gap alignment to the finest grid a
    /// gap was placed on. splitFloors (one per gap, source positions; may be shorter) bound
    /// from below where the first break of a split may lie.
    EOutcome place(FileLayoutSection& section, const std::vector<uint64_t>& splitFloors = {});

    /// The largest power of two, from floor up to 32 MiB, that divides start and every gap's
    /// length and has a multiple in every gap's range; floor when none is larger.
    static uint32_t inferUnit(const std::vector<FileLayoutSectionGap>& gaps, uint64_t start, uint32_t floor);

    /// Unit, UnitKnown and Start, in hexadecimal.
    void describe(Log::ObjectDescriber& describer) const;

private:
    /// The places (multiples of unit) in the gap's range, at most MaximumDecodedPlaces + 1.
    static std::vector<uint64_t> placesOn(const FileLayoutSectionGap& gap, uint32_t unit);
    /// Settles gap index on one grid: false when no place stands there.
    bool settle(const FileLayoutSection& section, std::vector<FileLayoutSectionGap>& gaps, size_t index,
                uint32_t unit, bool certain);
    /// Replaces gap index by two defined gaps when exactly one split of it on one of the grids
    /// decodes cleanly; used gets that grid's unit.
    bool split(const FileLayoutSection& section, std::vector<FileLayoutSectionGap>& gaps, size_t index,
               const std::vector<uint32_t>& units, uint64_t floor, uint32_t& used);
    /// The judge's verdict on the section with every gap at its (lowest) place, over the
    /// logical range [lowest, highest).
    PlacementDecoder::EVerdict judged(const FileLayoutSection& section, const std::vector<FileLayoutSectionGap>& gaps,
                   uint64_t lowest, uint64_t highest, bool fromSync);
    /// The data extents of the section with every gap at its lowest place.
    static void placedExtents(const FileLayoutSection& section, const std::vector<FileLayoutSectionGap>& gaps,
                              Utils::ExtentSet& extents);
    /// The logical offset at which gap index, at source place, cuts the file.
    static uint64_t logicalBreak(const FileLayoutSection& section, const std::vector<FileLayoutSectionGap>& gaps,
                                 size_t index, uint64_t place);

    SampleAnalyzer& FJudge;
    uint32_t FUnit;
    bool FUnitKnown;
    uint64_t FStart;
    bool FVerbose;
    uint64_t FSplitTrials = 0;
    uint64_t FSplitDecodes = 0;
    /// The verdicts on the places of the gap being settled, by place and whether decoding
    /// began at a sync sample.
    std::map<std::pair<uint64_t, bool>, PlacementDecoder::EVerdict> FJudged;
};

}  // namespace ContentRecognition::QuickTime
