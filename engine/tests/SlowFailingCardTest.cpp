// Scans of a camera card whose failed reads take 200 ms or 1 s each, as a dying card's do
// (fixtures/make-slow-card.sh: 1040 MiB FAT32, 16 KiB clusters, 68 photos and movies; the card
// and its faults in SlowCard.h). The failures' time runs on the memory disk's clock, which the
// block cache reads, so the cases do not wait for it. For every case and both delays: the scan
// ends normally, every file that touches no unreadable byte comes out byte-identical and
// complete, every file that does is marked incomplete, nothing found is dropped, each unreadable
// block is reported once, and the time the failures took stays where the damage is.

#include "KxTest/TestEnv.h"
#include "SlowCard.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <set>

namespace SlowFailingCardTest
{

using namespace KxEngineTest;
using std::chrono::milliseconds;

const KxTest::GeneratedFixture& cardFixture()
{
    return KxTest::generatedFixture({KxTest::sourceDir() / "engine/tests/fixtures/make-slow-card.sh",
                                     {},
                                     {"python3", "convert", "ffmpeg", "mkfs.fat", "mmd", "mcopy"}});
}

const SlowCard& card()
{
    static const SlowCard instance(cardFixture().FFolder);
    return instance;
}

/// The clean scans, once each.
const SlowScanOutcome& cleanScan(ESlowScan scan)
{
    static std::map<ESlowScan, SlowScanOutcome> scans;
    auto it = scans.find(scan);
    if (it == scans.end()) {
        SlowScanSettings settings;
        settings.FScan = scan;
        it = scans.emplace(scan, scanSlowCard(card(), settings)).first;
    }
    return it->second;
}

bool touches(const ByteRanges& bad, const SlowCard::Original& original)
{
    return touchesRanges(bad, original.FOffset, original.FOffset + original.FSize);
}

/// What every case holds, whatever its faults: compared with the clean scan of the same kind.
void checkFiles(const SlowFault& fault, const SlowScanOutcome& outcome)
{
    const SlowScanOutcome& clean = cleanScan(fault.FScan);
    std::set<const SlowCard::Original*> saved;
    for (const SlowScanFile& file : outcome.FFiles) {
        EXPECT_TRUE(file.FCompleted) << "not saved: " << file.FName;
        ASSERT_NE(file.FOriginal, nullptr) << "a file the card does not hold: " << file.FName;
        saved.insert(file.FOriginal);
        if (touches(fault.FBad, *file.FOriginal)) {
            EXPECT_TRUE(file.FPartial && file.FUnreadable) << "complete though unreadable: " << file.FOriginal->FName;
        } else {
            EXPECT_TRUE(file.FIdentical && !file.FPartial) << "damaged: " << file.FOriginal->FName;
        }
    }
    // Nothing the clean scan found is missing but a file found by its contents whose first
    // block is unreadable.
    for (const SlowScanFile& file : clean.FFiles) {
        if (!file.FOriginal || saved.count(file.FOriginal))
            continue;
        const bool startLost = fault.FScan != ssNormal && fault.FScan != ssExtended &&
                               touchesRanges(fault.FBad, file.FOriginal->FOffset, file.FOriginal->FOffset + 512);
        EXPECT_TRUE(startLost) << "lost: " << file.FOriginal->FName;
    }
}

uint64_t badBlocks(const ByteRanges& bad)
{
    uint64_t blocks = 0;
    for (auto [begin, end] : bad)
        blocks += (end + 511) / 512 - begin / 512;
    return blocks;
}

class SlowFailingCard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KX_REQUIRE_FIXTURE(cardFixture());
        ASSERT_TRUE(card().valid());
    }
};

// The table of the failing-card cases, each at 200 ms and 1 s per failed read.
TEST_F(SlowFailingCard, EveryCaseSavesWhatCanBeReadAndSpendsItsTimeWhereTheDamageIs)
{
    ASSERT_EQ(cleanScan(ssNormal).FFiles.size(), 68u);
    ASSERT_EQ(cleanScan(ssNormal).count(&SlowScanFile::FIdentical), 68u);
    const std::vector<SlowFault> faults = slowFaults(card());
    for (const SlowFault& fault : faults) {
        if (fault.FCancelAfter)
            continue;  // its own test below
        for (const milliseconds delay : {milliseconds(200), milliseconds(1000)}) {
            SCOPED_TRACE(std::string(fault.FName) + ", " + std::to_string(delay.count()) + " ms");
            SlowScanSettings settings;
            settings.FScan = fault.FScan;
            settings.FBad = fault.FBad;
            settings.FFailureDelay = delay;
            const SlowScanOutcome outcome = scanSlowCard(card(), settings);
            std::cout << "[ slow     ] " << fault.FName << ", " << delay.count() << " ms: " << outcome.FFiles.size()
                      << " found, " << outcome.count(&SlowScanFile::FIdentical) << " identical, "
                      << outcome.FFailedReads << " failed reads, " << outcome.FUnreadableBlocks
                      << " unreadable blocks, " << outcome.FUnreadableFolderSectors << " folder sectors, "
                      << outcome.FCardSeconds << " s on the card's clock (" << outcome.FSeconds << " s)\n";
            EXPECT_EQ(outcome.FResult, ErrorCodes::resOK);
            checkFiles(fault, outcome);
            // The folders are all readable: nothing of them is reported lost.
            EXPECT_EQ(outcome.FUnreadableFolderSectors, 0u);
            // Each unreadable block counted once, and none that could be read.
            EXPECT_LE(outcome.FUnreadableBlocks, badBlocks(fault.FBad));
            if (badBlocks(fault.FBad) <= 2048 || fault.FScan == ssRebuild) {
                EXPECT_EQ(outcome.FUnreadableBlocks, badBlocks(fault.FBad)) << "each block counted once";
            }
            // The failures' time: about a second per bad chunk for the first pass, plus the
            // time the scan gives a bad area for reading it again, plus one failure under way.
            const double chunks = double(badBlocks(fault.FBad) + 2047) / 2048;
            const double limit = chunks * (1.0 + 2 * delay.count() / 1000.0) + 10.0 + delay.count() / 1000.0;
            EXPECT_LE(outcome.FFailedReads * delay.count() / 1000.0, limit);
        }
    }
}

// With rereads off, the blocks a first pass passed over are lost as soon as a reader needs
// them; with them on, an unreadable sector costs only itself (the scan finds every file).
TEST_F(SlowFailingCard, OneSlowSectorInTheFirstFatCostsOnlyItselfWhenRereadsAreOn)
{
    const SlowFault fault = slowFaults(card()).front();
    SlowScanSettings settings;
    settings.FBad = fault.FBad;
    settings.FFailureDelay = milliseconds(1000);
    settings.FRereadTimeMs = 0;
    const SlowScanOutcome off = scanSlowCard(card(), settings);
    EXPECT_LT(off.FFiles.size(), 68u);
    EXPECT_GT(off.FUnreadableFolderSectors, 0u);
    settings.FRereadTimeMs.reset();
    const SlowScanOutcome on = scanSlowCard(card(), settings);
    EXPECT_EQ(on.count(&SlowScanFile::FIdentical), 68u);
    EXPECT_EQ(on.FUnreadableBlocks, 1u);
}

// Cancelled while the scan reads a bad area again (failures of 30 ms of real time here, so
// that the cancel comes in the middle of it): the scan ends at once and every file it found is
// saved, the one over the bad area incomplete.
TEST_F(SlowFailingCard, CancelWhileABadAreaIsReadAgainKeepsEveryFileFound)
{
    const std::vector<SlowFault> faults = slowFaults(card());
    const SlowFault& fault = *std::find_if(faults.begin(), faults.end(), [](const SlowFault& f) { return bool(f.FCancelAfter); });
    SlowScanSettings settings;
    settings.FScan = fault.FScan;
    settings.FBad = fault.FBad;
    settings.FFailureDelay = milliseconds(30);
    settings.FSimulated = false;
    // In the middle of the area's reads (some 16 in all).
    settings.FCancelAfterFailedReads = 8;
    const SlowScanOutcome outcome = scanSlowCard(card(), settings);
    std::cout << "[ cancel   ] " << outcome.FFiles.size() << " found, " << outcome.count(&SlowScanFile::FCompleted)
              << " saved, " << outcome.count(&SlowScanFile::FIdentical) << " identical, " << outcome.FFailedReads
              << " failed reads, " << outcome.FSeconds << " s\n";
    EXPECT_EQ(outcome.FResult, ErrorCodes::resCancelled);
    ASSERT_FALSE(outcome.FFiles.empty());
    for (const SlowScanFile& file : outcome.FFiles) {
        EXPECT_TRUE(file.FCompleted) << "not saved: " << file.FName;
        if (file.FOriginal && !touches(fault.FBad, *file.FOriginal)) {
            EXPECT_TRUE(file.FIdentical && !file.FPartial) << file.FOriginal->FName;
        }
    }
    // Nothing of the bad area is read after the cancel but the read under way.
    EXPECT_LE(outcome.FFailedReads, 8u + 1u);
}

}  // namespace SlowFailingCardTest
