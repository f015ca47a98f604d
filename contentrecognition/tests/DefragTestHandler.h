#pragma once
// A configurable reassembly handler and analyzer for tests of the reassembly manager and of the
// formats that plug into it. A test handler reports candidates either at listed offsets or
// wherever a signature lies on the allocation grid; each candidate's analyzer answers a given
// outcome (exact, ambiguous or failed, with a layout relative to the candidate) or one computed
// from the bytes at the candidate.
//
//     KxDefragTest::TestSlots slots;
//     slots.FJpeg = [](KxDefragTest::TestHandler& h) { h.FCandidates[0x1000] = exact(0x2000); };
//     ContentRecognition::DefragManager manager(&view, {}, slots.table());
//     ... slots.jpeg->FCreated lists the candidates the manager assembled.
//
// A format's own tests can put their real handler into a slot of slots.table() the same way
// (DefragHandlerSlot::FCreateHandler).

#include "ContentRecognition/DefragContentAnalyzer.h"
#include "ContentRecognition/DefragContentHandler.h"
#include "ContentRecognition/DefragHandlerSlots.h"
#include "ContentRecognition/DefragManager.h"
#include "ContentRecognition/FileLayout.h"
#include "Utils/DataView.h"
#include "Utils/DataViewSearchDb.h"
#include "Utils/ExtentSet.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace KxDefragTest
{

using ContentRecognition::DefragContentAnalyzer;
using ContentRecognition::FileLayout;
using ContentRecognition::FileLayoutSection;
using ContentRecognition::FileLayoutSectionGap;

/// What a test analyzer answers.
struct Outcome
{
    uint8_t FResult = DefragContentAnalyzer::Exact;
    /// Relative to the candidate; taken over by the analyzer for Exact and Ambiguous.
    FileLayout FLayout;
    FileInf::EFileType FFileType = FileInf::ftExifJPEG;
    /// When set, the analyzer checks placements: those this accepts (extents relative to the
    /// candidate) read right.
    std::function<bool(const Utils::ExtentSet&)> FReadsRight = {};
    /// The analyzer's own verdict on its layout.
    bool FVerified = true;
    /// The analysis throws Utils::DataAccessError (bytes the view cannot supply) instead.
    bool FThrows = false;
};

/// One contiguous section [0, length).
inline FileLayout contiguousLayout(uint64_t length)
{
    FileLayout layout;
    layout.appendSection(FileLayoutSection::fromLength(0, 0, length));
    return layout;
}

/// One section [0, span) whose file bytes are the span less the gaps, on the alignment grid.
inline FileLayout gappedLayout(uint64_t span, const std::vector<FileLayoutSectionGap>& gaps,
                               uint32_t alignment)
{
    uint64_t gapSum = 0;
    for (const FileLayoutSectionGap& gap : gaps)
        gapSum += gap.length();
    FileLayoutSection section = FileLayoutSection::withGaps(0, span, 0, span - gapSum);
    section.setGapAlignment(alignment);
    for (const FileLayoutSectionGap& gap : gaps)
        section.addGap(gap);
    FileLayout layout;
    layout.appendSection(section);
    return layout;
}

inline Outcome exact(uint64_t length, FileInf::EFileType type = FileInf::ftExifJPEG)
{
    return Outcome{DefragContentAnalyzer::Exact, contiguousLayout(length), type};
}

inline Outcome exactLayout(FileLayout layout, FileInf::EFileType type = FileInf::ftExifJPEG)
{
    return Outcome{DefragContentAnalyzer::Exact, std::move(layout), type};
}

inline Outcome ambiguous(FileLayout layout, FileInf::EFileType type = FileInf::ftExifJPEG)
{
    return Outcome{DefragContentAnalyzer::Ambiguous, std::move(layout), type};
}

inline Outcome failed() { return Outcome{DefragContentAnalyzer::Failed, FileLayout(), FileInf::ftExifJPEG}; }

inline Outcome throwing()
{
    Outcome outcome;
    outcome.FThrows = true;
    return outcome;
}

class TestAnalyzer : public DefragContentAnalyzer
{
public:
    TestAnalyzer(Utils::DataView* source, uint64_t offset, uint64_t span, uint32_t unit,
                 Outcome outcome)
        : DefragContentAnalyzer(source, offset, span, unit), FOutcome(std::move(outcome))
    {
    }

    uint8_t assembleFile() override
    {
        ++FAssembleCalls;
        if (FOutcome.FThrows)
            throw Utils::DataAccessError{start(), 512};
        if (FOutcome.FResult == Exact || FOutcome.FResult == Ambiguous)
            FLayout = FOutcome.FLayout;
        FVerified = FOutcome.FVerified;
        return FOutcome.FResult;
    }
    FileInf::EFileType fileTypeId() const override { return FOutcome.FFileType; }
    bool checksPlacements() const override { return static_cast<bool>(FOutcome.FReadsRight); }
    /// The first placement that reads right; singled out when no other does.
    PlacementChoice choosePlacement(const std::vector<Utils::ExtentSet>& placements) override
    {
        PlacementChoice chosen;
        for (size_t i = 0; i < placements.size(); ++i) {
            if (!FOutcome.FReadsRight || !FOutcome.FReadsRight(placements[i]))
                continue;
            if (chosen.FIndex != NoPlacement)
                return PlacementChoice{chosen.FIndex, false};
            chosen = PlacementChoice{i, true};
        }
        return chosen;
    }

    Outcome FOutcome;
    int FAssembleCalls = 0;
};

class TestHandler : public ContentRecognition::DefragContentHandler
{
public:
    using DefragContentHandler::DefragContentHandler;

    /// Candidates at these offsets (reported only where the grid accepts them).
    std::map<uint64_t, Outcome> FCandidates;
    /// When not empty: every grid start where the view holds these bytes is a candidate too,
    /// with FDecide's outcome (or FSignatureOutcome without FDecide). Registered as a search key.
    std::string FSignature;
    Outcome FSignatureOutcome;
    std::function<Outcome(Utils::DataView& view, uint64_t offset)> FDecide;

    /// Every findNextHeader range and every candidate an analyzer was made for.
    std::vector<std::pair<uint64_t, uint64_t>> FSearches;
    std::vector<uint64_t> FCreated;
    std::vector<std::shared_ptr<TestAnalyzer>> FAnalyzers;
    std::vector<std::string> FRegistered;

    uint64_t findNextHeader(Utils::DataView& view, uint64_t from, uint64_t to) override
    {
        FSearches.emplace_back(from, to);
        uint64_t best = Utils::DataView::NotFound;
        for (auto it = FCandidates.lower_bound(from); it != FCandidates.end() && it->first < to; ++it) {
            if (isAllocationStart(it->first)) {
                best = it->first;
                break;
            }
        }
        if (!FSignature.empty()) {
            const uint64_t hit =
                findAlignedPattern(view, bytes(), static_cast<uint32_t>(FSignature.size()), 0, from,
                                   best == Utils::DataView::NotFound ? to : best);
            best = std::min(best, hit);
        }
        return best;
    }

    std::shared_ptr<DefragContentAnalyzer> createAnalyzer(uint64_t offset) override
    {
        FCreated.push_back(offset);
        Outcome outcome;
        if (const auto it = FCandidates.find(offset); it != FCandidates.end())
            outcome = it->second;
        else if (FDecide)
            outcome = FDecide(*FManager->view(), offset);
        else
            outcome = FSignatureOutcome;
        auto analyzer = std::make_shared<TestAnalyzer>(FManager->view(), offset, FMaxSpan,
                                                       allocationUnitAt(offset), std::move(outcome));
        analyzer->setVerbose(FVerbose);
        FAnalyzers.push_back(analyzer);
        return analyzer;
    }

    void registerSearchKeys(const std::shared_ptr<Utils::DataViewSearchDb>& searchDb) override
    {
        if (FSignature.size() >= Utils::DataViewSearchDb::MinimumPatternLength)
            searchDb->registerPattern(bytes(), static_cast<uint32_t>(FSignature.size()));
        FRegistered.push_back(FSignature);
    }

private:
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(FSignature.data()); }
};

/// The program's slot table (names, spans, content types) with test handlers: a slot whose
/// setup function is empty stays empty. The handlers the manager creates are kept here.
struct TestSlots
{
    std::function<void(TestHandler&)> FQuickTime;
    std::function<void(TestHandler&)> FJpeg;
    std::shared_ptr<TestHandler> quickTime;
    std::shared_ptr<TestHandler> jpeg;

    ContentRecognition::DefragHandlerSlots table()
    {
        ContentRecognition::DefragHandlerSlots slots = ContentRecognition::defaultDefragHandlerSlots();
        auto fill = [](std::function<void(TestHandler&)>& setup,
                           std::shared_ptr<TestHandler>& made) -> ContentRecognition::DefragHandlerSlot::Factory {
            if (!setup)
                return {};
            return [&setup, &made](ContentRecognition::DefragManager& manager) {
                made = std::make_shared<TestHandler>(&manager);
                setup(*made);
                return made;
            };
        };
        slots[ContentRecognition::QuickTimeSlot].FCreateHandler = fill(FQuickTime, quickTime);
        slots[ContentRecognition::JpegSlot].FCreateHandler = fill(FJpeg, jpeg);
        return slots;
    }
};

}  // namespace KxDefragTest
