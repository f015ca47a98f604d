// The reassembly manager with test handlers: candidate order and ties, exact, ambiguous and
// failed outcomes, extents dispatched to waiting analyzers, resolution, the allocation grid.

#include "ContentRecognition/AllocationBlockSize.h"
#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentRecognition/DefragManager.h"
#include "Log/ObjectDescriber.h"
#include "Utils/ExtentSet.h"

#include "DefragTestHandler.h"
#include "KxTest/LogCapture.h"
#include "TestView.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace KxDefragManagerTest
{

using namespace KxDefragTest;
using ContentRecognition::AllocationGeometry;
using ContentRecognition::DefragManager;
using ContentRecognition::FoundFile;
using KxCarveTest::TestView;
using Extents = std::vector<std::pair<uint64_t, uint64_t>>;
using Gap = ContentRecognition::FileLayoutSectionGap;

constexpr uint64_t kNone = ~uint64_t(0);
constexpr uint32_t kUnit = 0x1000;

Extents pairs(const Utils::ExtentSet& set)
{
    Extents out;
    for (const Utils::Extent& e : set)
        out.emplace_back(e.begin(), e.end());
    return out;
}

Utils::ExtentSet set(Extents extents)
{
    Utils::ExtentSet out;
    for (const auto& [b, e] : extents)
        out.append(b, e);
    return out;
}

/// Every delivered file's extents, in delivery order.
std::vector<Extents> drain(DefragManager& manager)
{
    std::vector<Extents> files;
    while (manager.assembledFileCount() != 0)
        files.push_back(pairs(manager.takeAssembledFile().extents));
    return files;
}

std::vector<uint64_t> returned(DefragManager& manager)
{
    std::vector<uint64_t> starts;
    while (manager.returnedStartCount() != 0)
        starts.push_back(manager.takeReturnedStart().FOffset);
    return starts;
}

bool logged(const KxLogTest::ScopedCapture& log, const std::string& part)
{
    for (const auto& line : log.lines())
        if (line->message().find(part) != std::string::npos)
            return true;
    return false;
}

/// A layout of one section [0, span) on the test grid with one open gap of length units whose
/// lowest start is at begin and highest at end.
FileLayout oneGap(uint64_t span, uint64_t length, uint64_t begin, uint64_t end)
{
    return gappedLayout(span, {Gap(length, begin, end)}, kUnit);
}

struct Fixture
{
    TestView view{std::vector<uint8_t>(1 << 20, 0x2E)};
    TestSlots slots;
    std::unique_ptr<DefragManager> manager;

    void make(std::vector<AllocationGeometry> geometry = {})
    {
        manager = std::make_unique<DefragManager>(&view, std::move(geometry), slots.table());
    }
};

TEST(DefragManager, BuildsTheFilledSlotsInTableOrder)
{
    Fixture f;
    f.slots.FQuickTime = [](TestHandler& h) { h.FSignature = "mdat"; };
    f.slots.FJpeg = [](TestHandler& h) { h.FSignature = "\xFF\xD8\xFF"; };
    f.make();
    EXPECT_EQ(f.manager->handlerCount(), 2u);
    EXPECT_EQ(f.slots.quickTime->maxSpan(), uint64_t(1) << 37);
    EXPECT_EQ(f.slots.jpeg->maxSpan(), uint64_t(1) << 30);
    ASSERT_TRUE(f.view.getSearchDb());
    EXPECT_EQ(f.view.getSearchDb()->patterns().size(), 2u) << "both keys registered";

    // Types are taken by their file-type ids, and only while reassemblable.
    ContentRecognition::ContentTypeDefinition jpeg{};
    jpeg.FileTypeIds[0] = FileInf::ftJFIFJPEG;
    jpeg.ScanFlags = ContentRecognition::Defragmentable;
    ContentRecognition::ContentTypeDefinition movie = jpeg;
    movie.FileTypeIds[0] = FileInf::ft3GP;
    movie.FileTypeIds[1] = FileInf::ftMP4;
    ContentRecognition::ContentTypeDefinition plain = jpeg;
    plain.ScanFlags = 0;
    EXPECT_EQ(f.manager->slotOfContentType(jpeg), int(ContentRecognition::JpegSlot));
    EXPECT_EQ(f.manager->slotOfContentType(movie), int(ContentRecognition::QuickTimeSlot));
    EXPECT_TRUE(f.manager->handlesContentType(jpeg));
    EXPECT_FALSE(f.manager->handlesContentType(plain));

    // An empty slot takes nothing, and a manager without handlers attaches no index.
    Fixture g;
    g.slots.FJpeg = [](TestHandler&) {};
    g.make();
    EXPECT_EQ(g.manager->handlerCount(), 1u);
    EXPECT_EQ(g.manager->slotOfContentType(movie), -1);
    Fixture none;
    none.make();
    EXPECT_FALSE(none.view.getSearchDb());
}

TEST(DefragManager, CandidatesInOrderAndTiesToTheLaterSlot)
{
    Fixture f;
    f.slots.FQuickTime = [](TestHandler& h) {
        h.FCandidates[0x1000] = exact(0x100, FileInf::ftMOV);
        h.FCandidates[0x3000] = exact(0x100, FileInf::ftMOV);
    };
    f.slots.FJpeg = [](TestHandler& h) {
        h.FCandidates[0x1000] = exact(0x200);
        h.FCandidates[0x2000] = exact(0x200);
    };
    f.make();
    f.manager->scanUntil(0x40000);
    EXPECT_EQ(f.slots.jpeg->FCreated, (std::vector<uint64_t>{0x1000, 0x2000}));
    EXPECT_EQ(f.slots.quickTime->FCreated, (std::vector<uint64_t>{0x3000})) << "lost the tie";
    EXPECT_EQ(drain(*f.manager), (std::vector<Extents>{{{0x1000, 0x1200}}, {{0x2000, 0x2200}}, {{0x3000, 0x3100}}}));
    EXPECT_EQ(f.manager->endOfScannedRange(), 0x40000u);
    // A handler keeps its candidate until it is consumed: QuickTime searched three times in
    // all, each time 256 KiB past the position.
    EXPECT_EQ(f.slots.quickTime->FSearches,
              (std::vector<std::pair<uint64_t, uint64_t>>{{0, 0x80000}, {0x1001, 0x80000}, {0x3001, 0x80000}}));

    // A position not above the scanned range searches nothing.
    f.manager->scanUntil(0x40000);
    f.manager->scanUntil(0x20000);
    EXPECT_EQ(f.slots.quickTime->FSearches.size(), 3u);
}

TEST(DefragManager, OutcomesThatDeliverNothingHandTheStartBack)
{
    Fixture f;
    f.slots.FJpeg = [](TestHandler& h) {
        h.FCandidates[0x1000] = failed();
        h.FCandidates[0x2000] = exactLayout(oneGap(0x4000, kUnit, 0x1000, 0x2000));
        h.FCandidates[0x8000] = exactLayout(FileLayout());  // complete, but no bytes
        h.FCandidates[0x9000] = exact(0x10);
    };
    f.make();
    KxLogTest::ScopedCapture log(Log::llInfo);
    f.manager->scanUntil(0x40000);
    EXPECT_EQ(drain(*f.manager), (std::vector<Extents>{{{0x9000, 0x9010}}}));
    EXPECT_EQ(returned(*f.manager), (std::vector<uint64_t>{0x1000, 0x2000, 0x8000}));
    EXPECT_TRUE(logged(log, "Delivering assembled file: ")) << "the incomplete one is announced";
    EXPECT_EQ(f.manager->takeAssembledFile().fileTypeId, FileInf::ftUnknown) << "empty record";
    EXPECT_EQ(f.manager->takeReturnedStart(), DefragManager::ReturnedStart());
}

TEST(DefragManager, AnAnalysisThatThrowsIsLoggedAndItsStartCarvedAsItStands)
{
    Fixture f;
    f.slots.FJpeg = [](TestHandler& h) {
        h.FCandidates[0x1000] = throwing();
        h.FCandidates[0x9000] = exact(0x10);
    };
    f.make();
    KxLogTest::ScopedCapture log(Log::llWarning);
    EXPECT_NO_THROW(f.manager->scanUntil(0x40000));
    EXPECT_EQ(drain(*f.manager), (std::vector<Extents>{{{0x9000, 0x9010}}}));
    EXPECT_EQ(returned(*f.manager), (std::vector<uint64_t>{0x1000}));
    EXPECT_TRUE(logged(log, "Exception during analysis"));
}

TEST(DefragManager, ALayoutOtherFilesCompleteMustReadRightToTheFilesOwnChecks)
{
    // Another file's extent defines the gap at 0x3000. An analyzer that checks placements
    // delivers that layout only when it reads right; else its start is carved, not verified.
    for (const bool right : {true, false}) {
        Fixture f;
        f.slots.FJpeg = [&](TestHandler& h) {
            h.FCandidates[0x10000] = ambiguous(oneGap(0x8000, kUnit, 0x2000, 0x4000));
            h.FCandidates[0x10000].FReadsRight = [right](const Utils::ExtentSet& e) {
                return right && pairs(e) == Extents{{0, 0x3000}, {0x4000, 0x8000}};
            };
        };
        f.make();
        f.manager->scanUntil(0x10001);
        f.manager->addAllocatedExtents(set({{0x13000, 0x14000}}));
        EXPECT_EQ(f.manager->awaitingAnalyzerCount(), 0u);
        if (right) {
            EXPECT_EQ(drain(*f.manager), (std::vector<Extents>{{{0x10000, 0x13000}, {0x14000, 0x18000}}}));
            EXPECT_EQ(f.manager->returnedStartCount(), 0u);
        } else {
            EXPECT_EQ(f.manager->assembledFileCount(), 0u);
            ASSERT_EQ(f.manager->returnedStartCount(), 1u);
            EXPECT_EQ(f.manager->takeReturnedStart(), (DefragManager::ReturnedStart{0x10000, ContentRecognition::JpegSlot, false}));
        }
    }
}

TEST(DefragManager, AnAmbiguousLayoutCompletedByDispatchedExtentsIsDeliveredAtOnce)
{
    Fixture f;
    // Gap of one unit, possible at 0x2000 .. 0x4000 of the file at 0x10000.
    f.slots.FJpeg = [](TestHandler& h) { h.FCandidates[0x10000] = ambiguous(oneGap(0x8000, kUnit, 0x2000, 0x4000)); };
    f.make();
    f.manager->addAllocatedExtents(set({{0x13000, 0x13800}}));  // a carved file in the middle place
    f.manager->scanUntil(0x40000);
    EXPECT_EQ(f.manager->awaitingAnalyzerCount(), 0u);
    EXPECT_EQ(drain(*f.manager), (std::vector<Extents>{{{0x10000, 0x13000}, {0x14000, 0x18000}}}));
}

TEST(DefragManager, AFileCompletedByAnotherIsQueuedBeforeIt)
{
    Fixture f;
    f.slots.FJpeg = [](TestHandler& h) {
        h.FCandidates[0] = ambiguous(oneGap(0x40000, 0x10000, 0x20000, 0x30000));
        h.FCandidates[0x20000] = exact(0x10000);
    };
    f.make();
    f.manager->scanUntil(0x40000);
    EXPECT_EQ(drain(*f.manager),
              (std::vector<Extents>{{{0, 0x20000}, {0x30000, 0x40000}}, {{0x20000, 0x30000}}}));
}

TEST(DefragManager, ExtentsReachOnlyOtherAnalyzersWithinTheirSpan)
{
    Fixture f;
    // A at 0x20000: a contiguous piece [0x8000, 0x9000) and a section [0, 0x10000) whose gap
    // may lie at 0x4000 .. 0x8000: its own certain extent would place the gap at 0x8000.
    FileLayout own;
    own.appendSection(FileLayoutSection::fromLength(0x8000, 0, 0x1000));
    FileLayoutSection rest = FileLayoutSection::withGaps(0, 0x10000, 0x1000, 0xF000);
    rest.setGapAlignment(kUnit);
    rest.addGap(Gap(kUnit, 0x4000, 0x8000));
    own.appendSection(rest);
    // B at 0x10000 has no end.
    FileLayout noEnd;
    FileLayoutSection open = FileLayoutSection::openEnded(0, 0);
    open.addGap(Gap(kUnit, 0x1000, 0x2000));
    noEnd.appendSection(open);
    f.slots.FJpeg = [&](TestHandler& h) {
        h.FCandidates[0x20000] = ambiguous(own);
        h.FCandidates[0x10000] = ambiguous(noEnd);
    };
    f.make();
    f.manager->scanUntil(0x20001);
    ASSERT_EQ(f.manager->awaitingAnalyzerCount(), 2u);
    const FileLayout& a = f.slots.jpeg->FAnalyzers[1]->layout();
    const FileLayout& b = f.slots.jpeg->FAnalyzers[0]->layout();
    EXPECT_FALSE(a.isComplete()) << "its own extent is not offered to it";

    // One that begins before A's start (though it reaches into its span); one for B, which
    // has no end.
    f.manager->addAllocatedExtents(set({{0x1F000, 0x25000}}));
    f.manager->addAllocatedExtents(set({{0x11000, 0x12000}}));
    EXPECT_FALSE(a.isComplete());
    EXPECT_FALSE(b.isComplete());
    EXPECT_EQ(f.manager->awaitingAnalyzerCount(), 2u);
    // Inside A's span: it completes A.
    f.manager->addAllocatedExtents(set({{0x25000, 0x26000}}));
    EXPECT_EQ(drain(*f.manager),
              (std::vector<Extents>{{{0x28000, 0x29000}, {0x20000, 0x25000}, {0x26000, 0x30000}}}));
    EXPECT_EQ(f.manager->awaitingAnalyzerCount(), 1u);
}

TEST(DefragManager, DispatchedExtentsAreOfferedOnce)
{
    Fixture f;
    f.slots.FJpeg = [](TestHandler&) {};
    f.make();
    f.manager->addAllocatedExtents(set({{0x50000, 0x51000}}));
    f.manager->addAllocatedExtents(set({{0x50000, 0x51000}, {0x50000, 0x52000}}));
    EXPECT_EQ(f.manager->dispatchedExtentCount(), 2u) << "the same begin and size is one entry";
    // Extents that end at or below the scanned range are dropped.
    f.manager->scanUntil(0x40000);
    EXPECT_EQ(f.manager->dispatchedExtentCount(), 2u);
    f.manager->addAllocatedExtents(set({{0x40000, 0x80000}}));
    f.manager->scanUntil(0x80000);
    EXPECT_EQ(f.manager->dispatchedExtentCount(), 0u);
}

TEST(DefragManager, ResolutionStages)
{
    // A start's layout still open when the scan has passed it: an analyzer without checks of
    // its own has every placement of a few open gaps delivered, or every gap at its first
    // place, all as not verified. One that checks placements has one file delivered: the
    // placement that alone reads right, verified. Where several read right, or none, its start
    // goes back to be carved, marked as not verified.
    using ReadsRight = std::function<bool(const Utils::ExtentSet&)>;
    const auto firstEndsAt = [](uint64_t end) -> ReadsRight {
        return [end](const Utils::ExtentSet& extents) { return extents.front().end() == end; };
    };
    struct Case
    {
        const char* what;
        FileLayout layout;
        ReadsRight readsRight;
        std::vector<Extents> files;
        bool verified;
    };
    FileLayout nine;
    nine.appendSection(oneGap(0x10000, kUnit, 0x1000, 0x3000).sections()[0]);
    FileLayoutSection second = FileLayoutSection::withGaps(0x10000, 0x20000, 0xF000, 0xF000);
    second.setGapAlignment(kUnit);
    second.addGap(Gap(kUnit, 0x11000, 0x13000));
    nine.appendSection(second);
    const FileLayout three = oneGap(0x8000, kUnit, 0x1000, 0x3000);
    const Case cases[] = {
        {"3 places: 3 files, lowest first",
         three,
         {},
         {{{0, 0x1000}, {0x2000, 0x8000}}, {{0, 0x2000}, {0x3000, 0x8000}}, {{0, 0x3000}, {0x4000, 0x8000}}},
         false},
        {"9 permutations: the first possibility", nine, {}, {{{0, 0x1000}, {0x2000, 0x11000}, {0x12000, 0x20000}}}, false},
        {"3 places, the middle one reads right", three, firstEndsAt(0x2000), {{{0, 0x2000}, {0x3000, 0x8000}}}, true},
        {"3 places, two read right: carved", three, [](const Utils::ExtentSet& e) { return e.front().end() != 0x2000; },
         {}, false},
        {"3 places, none reads right: carved", three, firstEndsAt(0x5000), {}, false},
        {"9 permutations, one reads right",
         nine,
         [](const Utils::ExtentSet& e) { return pairs(e) == Extents{{0, 0x3000}, {0x4000, 0x12000}, {0x13000, 0x20000}}; },
         {{{0, 0x3000}, {0x4000, 0x12000}, {0x13000, 0x20000}}},
         true},
    };
    for (const Case& c : cases) {
        Fixture f;
        // Zeros everywhere: entropy finds no band and leaves the gap open.
        f.view.FBytes.assign(f.view.FBytes.size(), 0);
        f.slots.FJpeg = [&](TestHandler& h) {
            h.FCandidates[0] = ambiguous(c.layout);
            h.FCandidates[0].FReadsRight = c.readsRight;
        };
        f.make();
        f.manager->scanUntil(0x40000);
        EXPECT_EQ(f.manager->awaitingAnalyzerCount(), 0u) << c.what;
        std::vector<Extents> files;
        while (f.manager->assembledFileCount() != 0) {
            const FoundFile file = f.manager->takeAssembledFile();
            files.push_back(pairs(file.extents));
            EXPECT_EQ(file.verified, c.verified) << c.what;
        }
        EXPECT_EQ(files, c.files) << c.what;
        ASSERT_EQ(f.manager->returnedStartCount(), files.empty() ? 1u : 0u) << c.what;
        if (files.empty()) {
            const DefragManager::ReturnedStart start = f.manager->takeReturnedStart();
            EXPECT_EQ(start.FOffset, 0u) << c.what;
            EXPECT_EQ(start.FVerified, c.verified) << c.what << ": the carving of a start whose checks confirmed nothing";
        }
    }
}

TEST(DefragManager, EntropyResolutionMeetsTheFilesChecks)
{
    // Every byte value alike often in each unit, one unit of zeros where the gap may lie:
    // entropy places the gap there. An analyzer's checks may refute that; its placements then
    // decide.
    using ReadsRight = std::function<bool(const Utils::ExtentSet&)>;
    struct Case
    {
        const char* what;
        ReadsRight readsRight;
        Extents file;
        bool verified;
    };
    const Extents byEntropy{{0, 0x6000}, {0x7000, 0x10000}};
    const Extents other{{0, 0x5000}, {0x6000, 0x10000}};
    const Case cases[] = {
        {"no checks of its own", {}, byEntropy, false},
        {"the checks agree", [&](const Utils::ExtentSet& e) { return pairs(e) == byEntropy; }, byEntropy, true},
        {"the checks refute it", [&](const Utils::ExtentSet& e) { return pairs(e) == other; }, other, true},
    };
    for (const Case& c : cases) {
        Fixture f;
        for (size_t i = 0; i < f.view.FBytes.size(); ++i)
            f.view.FBytes[i] = static_cast<uint8_t>(i);
        std::fill_n(f.view.FBytes.begin() + 0x6000, kUnit, 0);
        f.slots.FJpeg = [&](TestHandler& h) {
            h.FCandidates[0] = ambiguous(oneGap(0x10000, kUnit, 0x5000, 0x7000));
            h.FCandidates[0].FReadsRight = c.readsRight;
        };
        f.make();
        f.manager->scanUntil(0x40000);
        ASSERT_EQ(f.manager->assembledFileCount(), 1u) << c.what;
        const FoundFile file = f.manager->takeAssembledFile();
        EXPECT_EQ(pairs(file.extents), c.file) << c.what;
        EXPECT_EQ(file.verified, c.verified) << c.what;
    }
}

TEST(DefragManager, DeliveredFilesCarryTheAnalyzersVerdict)
{
    // An exact layout is delivered as the analyzer judged it: a layout of data nothing checked
    // is not verified.
    for (const bool verified : {true, false}) {
        Fixture f;
        f.slots.FJpeg = [&](TestHandler& h) {
            h.FCandidates[0x1000] = exactLayout(oneGap(0x4000, kUnit, 0x2000, 0x2000));
            h.FCandidates[0x1000].FVerified = verified;
        };
        f.make();
        f.manager->scanUntil(0x40000);
        ASSERT_EQ(f.manager->assembledFileCount(), 1u);
        EXPECT_EQ(f.manager->takeAssembledFile().verified, verified);
    }
}

TEST(DefragManager, ResolvableOnceThePositionPassesTheEnd)
{
    Fixture f;
    f.slots.FJpeg = [](TestHandler& h) {
        h.FCandidates[0x1000] = ambiguous(oneGap(0x8000, kUnit, 0x1000, 0x2000));
        FileLayout noEnd;
        FileLayoutSection open = FileLayoutSection::openEnded(0, 0);
        open.setGapAlignment(kUnit);
        open.addGap(Gap(kUnit, 0x1000, 0x2000));
        noEnd.appendSection(open);
        h.FCandidates[0x2000] = ambiguous(noEnd);
    };
    f.make();
    f.manager->scanUntil(0x8FFF);  // the first ends at 0x9000
    EXPECT_EQ(f.manager->awaitingAnalyzerCount(), 2u);
    f.manager->scanUntil(0x9000);
    EXPECT_EQ(f.manager->awaitingAnalyzerCount(), 1u);
    EXPECT_EQ(drain(*f.manager).size(), 2u);
    f.manager->scanUntil(0x100000);
    EXPECT_EQ(f.manager->awaitingAnalyzerCount(), 1u) << "no end: settled only at the end";

    KxLogTest::ScopedCapture log(Log::llInfo);
    f.manager->finalize();
    EXPECT_EQ(f.manager->awaitingAnalyzerCount(), 0u);
    EXPECT_TRUE(logged(log, "Have 1 analyzers awaiting further information"));
    // Its placements have no bytes without an end: the start goes back.
    EXPECT_TRUE(logged(log, "Delivering 0x2 permutations of "));
    EXPECT_EQ(returned(*f.manager), std::vector<uint64_t>{0x2000});
    EXPECT_EQ(log.lastMessage(), "Finalized");
}

TEST(DefragManager, FinalizeSearchesTheRestOfTheView)
{
    Fixture f;
    f.slots.FJpeg = [](TestHandler& h) { h.FCandidates[(1 << 20) - 0x19000] = exact(0x1000); };
    f.make();
    f.manager->scanUntil(0xC0000);
    EXPECT_EQ(f.manager->assembledFileCount(), 0u);
    KxLogTest::ScopedCapture log(Log::llInfo);
    f.manager->finalize();
    EXPECT_EQ(drain(*f.manager), (std::vector<Extents>{{{0xE7000, 0xE8000}}}));
    EXPECT_TRUE(logged(log, "Have 0 analyzers awaiting further information"));
}

TEST(DefragManager, StartsOnTheAllocationGrid)
{
    std::vector<uint64_t> offsets;
    for (uint64_t o = 0; o < 0x20000; o += 0x200)
        offsets.push_back(o);
    auto accepted = [&](std::vector<AllocationGeometry> geometry) {
        Fixture f;
        f.slots.FJpeg = [&](TestHandler& h) {
            for (uint64_t o : offsets)
                h.FCandidates[o] = failed();
        };
        f.make(std::move(geometry));
        f.manager->scanUntil(0x20000);
        return f.slots.jpeg->FCreated;
    };
    // The grid extends below its origin within the entry's range.
    EXPECT_EQ(accepted({{0x4000, 0x20000, 0x1000, 0x7E00}}),
              (std::vector<uint64_t>{0x0000, 0x1000, 0x2000, 0x3000, 0x4E00, 0x5E00, 0x6E00, 0x7E00,
                                     0x8E00, 0x9E00, 0xAE00, 0xBE00, 0xCE00, 0xDE00, 0xEE00, 0xFE00,
                                     0x10E00, 0x11E00, 0x12E00, 0x13E00, 0x14E00, 0x15E00, 0x16E00,
                                     0x17E00, 0x18E00, 0x19E00, 0x1AE00, 0x1BE00, 0x1CE00, 0x1DE00,
                                     0x1EE00, 0x1FE00}));
    std::vector<uint64_t> plain;
    for (uint64_t o = 0; o < 0x20000; o += 0x1000)
        plain.push_back(o);
    EXPECT_EQ(accepted({}), plain) << "no geometry: 4096 at 0";

    Fixture f;
    f.make({{0x4000, 0x20000, 0x1000, 0x7E00}, {0, 0, 0x1000, 0} /* invalid: dropped */});
    EXPECT_EQ(f.manager->allocationAt(0x5000).FUnit, 0x1000u);
    EXPECT_EQ(f.manager->allocationAt(0x5000).FOrigin, 0x7E00u);
    EXPECT_EQ(f.manager->allocationAt(0x20000).FOrigin, 0u);
}

TEST(DefragManager, SignatureStartsAreTheGridPositionsHoldingIt)
{
    // The handler's signature search against the grid taken position by position: across
    // entry borders, overlapping entries (the first listed wins), a 512-byte grid inside the
    // default one, a signature across a segment border, unreadable bytes.
    struct Case
    {
        const char* name;
        std::vector<AllocationGeometry> geometry;
        std::pair<uint64_t, uint64_t> unreadable;
    };
    const Case cases[] = {
        {"default grid", {}, {0x8000, 0x9000}},
        {"grid below its origin", {{0x4000, 0x20000, 0x1000, 0x7E00}}, {}},
        {"small grid, overlapping entries",
         {{0x3100, 0x5000, 0x200, 0}, {0x4000, 0x9000, 0x2000, 0x600}, {0x11000, 0x11800, 0x800, 0x200}},
         {}},
        {"across segment borders", {{0, 0x20000, 0x1000, 0xFFFE}}, {}},
    };
    constexpr uint64_t end = 0x20000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.slots.FJpeg = [](TestHandler& h) {
            h.FSignature = "KXS";
            h.FSignatureOutcome = failed();
        };
        f.make(c.geometry);
        uint64_t next = end;
        while (!f.manager->isAllocationStart(next))
            ++next;
        for (uint64_t o = end; o-- > 0;) {
            if (f.manager->isAllocationStart(o))
                next = o;
            ASSERT_EQ(f.manager->nextAllocationStart(o), next) << o;
        }
        std::vector<uint64_t> expected;
        for (uint64_t o = 0; o < end; ++o) {
            if (!f.manager->isAllocationStart(o))
                continue;
            // On the grid and 256 bytes off it, which no grid here accepts.
            std::memcpy(f.view.FBytes.data() + o, "KXS", 3);
            std::memcpy(f.view.FBytes.data() + o + 0x100, "KXS", 3);
            if (o + 3 <= c.unreadable.first || o >= c.unreadable.second)
                expected.push_back(o);
        }
        f.view.failRange(c.unreadable.first, c.unreadable.second);
        f.manager->scanUntil(end);
        EXPECT_EQ(f.slots.jpeg->FCreated, expected);
    }
}

TEST(DefragManager, VerboseReachesHandlersAndLaterAnalyzers)
{
    Fixture f;
    f.slots.FJpeg = [](TestHandler& h) {
        h.FCandidates[0x1000] = failed();
        h.FCandidates[0x3000] = failed();
    };
    f.make();
    f.manager->scanUntil(0x2000);
    f.manager->setVerbose(true);
    EXPECT_TRUE(f.slots.jpeg->verbose());
    f.manager->scanUntil(0x4000);
    ASSERT_EQ(f.slots.jpeg->FAnalyzers.size(), 2u);
    EXPECT_FALSE(f.slots.jpeg->FAnalyzers[0]->verbose());
    EXPECT_TRUE(f.slots.jpeg->FAnalyzers[1]->verbose());
}

TEST(DefragContentAnalyzer, ViewFromTheCandidate)
{
    TestView view(std::vector<uint8_t>(0x3000, 1));
    TestAnalyzer whole(&view, 0, 1 << 30, kUnit, failed());
    EXPECT_EQ(whole.blockCount(), view.blockCount());
    EXPECT_EQ(whole.absolutePosition(5), 5u);
    TestAnalyzer last(&view, 0x3000 - 512, 1 << 30, kUnit, failed());
    EXPECT_EQ(last.blockCount(), 1u);
    EXPECT_EQ(last.absolutePosition(5), 0x3000u - 507);
    std::ostringstream out;
    Log::ObjectDescriber describer(out);
    Log::describeValue(last, describer);
    EXPECT_NE(out.str().find("Layout=[FileLayout: SourceBegin=Invalid SourceEnd=Invalid LogicalLength=0 Sections=[(list:0)]]"),
              std::string::npos)
        << out.str();

    TestHandler handler(nullptr);
    handler.setMaxSpan(5000);
    EXPECT_EQ(handler.maxSpan(), 4096u);
}

TEST(AllocationBlockSize, SetterTakesPowersOfTwoFrom512)
{
    EXPECT_EQ(ContentRecognition::allocationBlockSize(), 16384u);
    for (uint32_t ignored : {0u, 256u, 511u, 5000u})
        ContentRecognition::setAllocationBlockSize(ignored);
    EXPECT_EQ(ContentRecognition::allocationBlockSize(), 16384u);
    ContentRecognition::setAllocationBlockSize(512);
    EXPECT_EQ(ContentRecognition::allocationBlockSize(), 512u);
    ContentRecognition::setAllocationBlockSize(16384);
}

}  // namespace KxDefragManagerTest
