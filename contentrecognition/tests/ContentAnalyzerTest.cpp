// The analyzer's life cycle and its scan step, over the test content types of
// TestContentTypes.h, whose recognizer does what the candidate's bytes say.

#include "ContentAnalyzerImpl.h"
#include "ContentRecognition/ContentAnalyzer.h"
#include "ContentRecognition/ContentType.h"
#include "ContentRecognition/ContentTypeRegister.h"
#include "Log/GlobalDispatcher.h"
#include "Log/LogDispatcher.h"

#include "ScanFixture.h"
#include "TestContentTypes.h"
#include "TestView.h"

#include <gtest/gtest.h>

namespace
{

using namespace KxCarveTest;
using ContentRecognition::ContentAnalyzerImpl;
using ErrorCodes::EResult;


// One row of the argument check. The view is viewBytes long and the scan starts at block 0.
// endBlock and the sector offsets are passed on unchanged, and expected is the code that startScan
// must return.
struct StartCase
{
    const char* what;
    uint64_t viewBytes;
    uint64_t endBlock;
    uint32_t sectorBegin;
    uint32_t sectorEnd;
    EResult expected;
};

// Each row moves one argument to or just past its limit. An 8-block view accepts end block 8 and
// refuses 9. sectorEnd may equal the block size, but sectorBegin may not, even when both are
// equal. A view without blocks is refused although its end block of 0 is accepted on a longer
// view.
TEST(ContentAnalyzer, StartScanChecksItsArguments)
{
    const StartCase cases[] = {
        {"one probe per block", 8 * kBlock, 8, 0, 1, ErrorCodes::resOK},
        {"equal offsets", 8 * kBlock, 8, 3, 3, ErrorCodes::resOK},
        {"sector end at the block size", 8 * kBlock, 8, 0, kBlock, ErrorCodes::resOK},
        {"end block 0", 8 * kBlock, 0, 0, 1, ErrorCodes::resOK},
        {"sector begin at the block size", 8 * kBlock, 8, kBlock, kBlock,
         ErrorCodes::resInvalidParameter},
        {"sector begin above its end", 8 * kBlock, 8, 2, 1, ErrorCodes::resInvalidParameter},
        {"sector end past the block", 8 * kBlock, 8, 0, kBlock + 1,
         ErrorCodes::resInvalidParameter},
        {"end block past the view", 8 * kBlock, 9, 0, 1, ErrorCodes::resInvalidParameter},
        {"view without blocks", 0, 0, 0, 1, ErrorCodes::resInvalidParameter},
    };
    // Each row gets its own analyzer, so a scan started by one row cannot make the next one answer
    // resActive.
    for (const StartCase& c : cases) {
        ContentAnalyzerImpl analyzer(testRegister());
        TestView view(std::vector<uint8_t>(c.viewBytes, 0x2E));
        EXPECT_EQ(analyzer.startScan(&view, 0, c.endBlock, c.sectorBegin, c.sectorEnd), c.expected)
            << c.what;
        // A refused start leaves the analyzer idle.
        EXPECT_EQ(analyzer.stopScan(), c.expected == ErrorCodes::resOK ? ErrorCodes::resOK
                                                                        : ErrorCodes::resInactive)
            << c.what;
    }
    ContentAnalyzerImpl analyzer(testRegister());
    EXPECT_EQ(analyzer.startScan(nullptr, 0, 1, 0, 1), ErrorCodes::resInvalidParameter);
}

// One analyzer goes through its states in order: idle, scanning, finished, idle again, then a
// second scan. Each part relies on the state the previous part left behind, so the blocks cannot
// be reordered.
TEST(ContentAnalyzer, StatesAndTheirAnswers)
{
    ContentAnalyzerImpl analyzer(testRegister());
    // The 600-byte file in block 2 is there to be found and never taken, which gives the later
    // stopScan something to discard.
    TestView view(Image(16 * kBlock).sized(2 * kBlock, "SZ", 600).FBytes);

    // Idle.
    EXPECT_EQ(analyzer.totalSize(), 1u);
    EXPECT_EQ(analyzer.currentPosition(), 0u);
    // Idle is not the same as finished: a loop that waits for isFinished() without having started
    // a scan would never end, since each step only answers resInactive.
    EXPECT_FALSE(analyzer.isFinished());
    EXPECT_EQ(analyzer.scanNextBlock(), ErrorCodes::resInactive);
    EXPECT_EQ(analyzer.stopScan(), ErrorCodes::resInactive);

    // Scanning: options and a second start are refused and leave the scan untouched.
    ASSERT_EQ(analyzer.startScan(&view, 0, 16, 0, 1), ErrorCodes::resOK);
    // The refused start asks for 4 blocks. The total of 16 blocks checked below shows that the
    // range of the running scan was not replaced.
    EXPECT_EQ(analyzer.startScan(&view, 0, 4, 0, 1), ErrorCodes::resActive);
    EXPECT_EQ(analyzer.setOverlapping(false), ErrorCodes::resActive);
    EXPECT_EQ(analyzer.setDefragmentation(true), ErrorCodes::resActive);
    EXPECT_EQ(analyzer.totalSize(), 16u * kBlock);
    // One step advances the position by one block, so three steps end at 3 * kBlock.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(analyzer.scanNextBlock(), ErrorCodes::resOK);
    EXPECT_EQ(analyzer.currentPosition(), 3u * kBlock);

    // Finished: further steps do nothing; stopping discards files not taken.
    while (!analyzer.isFinished())
        ASSERT_EQ(analyzer.scanNextBlock(), ErrorCodes::resOK);
    // A step after the end answers resOK, not an error, and the position stays at 16 blocks.
    // Callers have to ask isFinished() to learn that the scan is over.
    EXPECT_EQ(analyzer.scanNextBlock(), ErrorCodes::resOK);
    EXPECT_EQ(analyzer.currentPosition(), 16u * kBlock);
    EXPECT_EQ(analyzer.stopScan(), ErrorCodes::resOK);
    ContentRecognition::FoundFile out;
    // The file from block 2 was found during the scan but is gone now: found files must be taken
    // before stopScan.
    EXPECT_FALSE(analyzer.takeFoundFile(out));
    // Stopping brings back the idle total of 1, so the size of the old range does not linger.
    EXPECT_EQ(analyzer.totalSize(), 1u);

    // End block 0: finished at once.
    ASSERT_EQ(analyzer.startScan(&view, 0, 0, 0, 1), ErrorCodes::resOK);
    EXPECT_TRUE(analyzer.isFinished());
    EXPECT_EQ(analyzer.scanNextBlock(), ErrorCodes::resOK);
    EXPECT_FALSE(analyzer.takeFoundFile(out));
    EXPECT_EQ(analyzer.stopScan(), ErrorCodes::resOK);
}

// A view error stops progress without ending the scan. The position stays on the failing block and
// isFinished() stays false, so a stepping loop must also check the result of scanNextBlock or it
// will spin.
TEST(ContentAnalyzer, AProbeErrorIsStickyAndKeepsEarlierFiles)
{
    ContentAnalyzerImpl analyzer(testRegister());
    TestView view(Image(16 * kBlock).sized(kBlock, "SZ", 100).FBytes);
    // Only the first byte of block 5 fails. With sector offsets 0 to 1 that is the one byte at
    // which this block is probed.
    view.failRange(5 * kBlock, 5 * kBlock + 1);
    ASSERT_EQ(analyzer.startScan(&view, 0, 16, 0, 1), ErrorCodes::resOK);
    // Five steps cover blocks 0 to 4, all readable; the sixth is the first to touch block 5.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(analyzer.scanNextBlock(), ErrorCodes::resOK);
    EXPECT_EQ(analyzer.scanNextBlock(), ErrorCodes::resDataViewError);
    EXPECT_EQ(analyzer.scanNextBlock(), ErrorCodes::resDataViewError);
    EXPECT_EQ(analyzer.currentPosition(), 5u * kBlock);
    EXPECT_FALSE(analyzer.isFinished());
    ContentRecognition::FoundFile out;
    // The file from block 1 can still be taken after the error, but this has to happen before
    // stopScan, which drops whatever is left.
    ASSERT_TRUE(analyzer.takeFoundFile(out));
    EXPECT_EQ(toFound(out), file("Sized", FileInf::ftBMP, kBlock, kBlock + 100));
    EXPECT_EQ(analyzer.stopScan(), ErrorCodes::resOK);
}

// A code returned by a recognizer becomes the result of the whole scan, unlike a rejected
// candidate, after which the scan goes on.
TEST(ContentAnalyzer, ARecognizerCodeEndsTheScan)
{
    ContentAnalyzerImpl analyzer(testRegister());
    Image image(8 * kBlock);
    // The byte after the command letter C is the code to return: \x07 here, hence the expected
    // result 7.
    image.put(2 * kBlock, "SZC\x07");
    TestView view(image.FBytes);
    EResult result;
    EXPECT_TRUE(scanAll(analyzer, view, &result).empty());
    EXPECT_EQ(result, static_cast<EResult>(7));
}

// The lookup by name is case-sensitive and gives null for an unknown or null name. rowCount is one
// past the last row, so contentTypeAt answers null for it too.
TEST(ContentAnalyzer, FindsTypesByName)
{
    ContentAnalyzerImpl analyzer(testRegister());
    ASSERT_EQ(analyzer.contentTypeCount(), uint32_t(rowCount));
    // Two rows are named "Junk": the name finds the first.
    EXPECT_EQ(analyzer.contentTypeByName("Junk"), analyzer.contentTypeAt(rowJunk));
    EXPECT_EQ(analyzer.contentTypeByName("junk"), nullptr);
    EXPECT_EQ(analyzer.contentTypeByName(nullptr), nullptr);
    EXPECT_EQ(analyzer.contentTypeAt(rowCount), nullptr);
}

// One image and the files a scan of it must give. build writes the candidates into a fresh image
// of the given bytes. expected is compared as a sequence, so the order of the files counts as well
// as their contents. Cases with files or runs around 1 MiB have to raise bytes above the default
// of 64 blocks.
struct ScanCase
{
    const char* what;
    std::function<void(Image&)> build;
    std::vector<Found> expected;
    uint64_t bytes = 64 * kBlock;
};

// Runs each case with its own analyzer, image and view, so that no pending file or inactive type
// carries over. A case passes only if the files match and the scan itself ends with resOK.
void runScanCases(const std::vector<ScanCase>& cases, bool overlapping = true)
{
    for (const ScanCase& c : cases) {
        ContentAnalyzerImpl analyzer(testRegister());
        // The option must be set before scanAll, since a running scan refuses it with resActive.
        ASSERT_EQ(analyzer.setOverlapping(overlapping), ErrorCodes::resOK);
        Image image(c.bytes);
        c.build(image);
        TestView view(image.FBytes);
        EResult result;
        EXPECT_EQ(scanAll(analyzer, view, &result), c.expected) << c.what;
        EXPECT_EQ(result, ErrorCodes::resOK) << c.what;
    }
}

// A candidate is two signature letters, a command letter where one is needed, and 32-bit sizes
// from byte 3 on. "SZT" with 100 at byte 3 and 300 at byte 7 thus gives two files from one start.
// A result that is too small still settles the candidate, while a recognizer without results lets
// the next one try.
TEST(ContentAnalyzer, AnalysedCandidates)
{
    const int32_t bmp = FileInf::ftBMP;
    // The size limits of Sized are 16 and 1 << 20: 15 bytes are dropped, 16 are kept, and a file
    // of exactly 1 MiB is kept, which is why that case needs a larger image. Running out of bytes
    // has two outcomes: results already added by an analysis stand (SZE), but a validation cut
    // short rejects the candidate (VAE).
    runScanCases({
        {"a sized file", [](Image& i) { i.sized(kBlock, "SZ", 700); },
         {file("Sized", bmp, kBlock, kBlock + 700)}},
        {"two results give two files",
         [](Image& i) { i.put(0, "SZT").putU32(3, 100).putU32(7, 300); },
         {file("Sized", bmp, 0, 100), file("Sized", bmp, 0, 300)}},
        {"a size below the minimum is dropped, and the equal-priority twin is not tried",
         [](Image& i) { i.sized(0, "SZ", 15); }, {}},
        {"the minimum and the maximum are inclusive",
         [](Image& i) { i.sized(0, "SZ", 16).sized(kBlock, "SZ", 1 << 20); },
         {file("Sized", bmp, 0, 16), file("Sized", bmp, kBlock, kBlock + (1 << 20))},
         4 << 20},
        {"a candidate without results passes to the next one",
         [](Image& i) { i.put(0, "VAN").sized(kBlock, "VA", 64); },
         {file("Validated", FileInf::ftPNG, kBlock, kBlock + 64)}},
        {"results after the bytes ran out stand",
         [](Image& i) { i.put(0, "SZE").putU32(3, 200); }, {file("Sized", bmp, 0, 200)}},
        {"a validation that runs out of bytes rejects", [](Image& i) { i.put(0, "VAE").putU32(3, 200); },
         {}},
        {"any other exception rejects the candidate; the scan goes on",
         [](Image& i) { i.put(0, "SZA").sized(kBlock, "SZ", 50); },
         {file("Sized", bmp, kBlock, kBlock + 50)}},
        {"the tape signature lies 257 bytes on",
         [](Image& i) { i.put(2 * kBlock, "..S").putU32(2 * kBlock + 3, 1024).put(2 * kBlock + 257, "ustar"); },
         {file("Tape", FileInf::ftTAR, 2 * kBlock, 2 * kBlock + 1024)}},
        {"a tape signature the view cannot supply matches nothing",
         [](Image& i) { i.put(63 * kBlock, "..S").putU32(63 * kBlock + 3, 100); }, {}},
        {"a size past the scanned range is clipped to it",
         [](Image& i) { i.sized(62 * kBlock, "SZ", 100000); },
         {file("Sized", bmp, 62 * kBlock, 64 * kBlock)}},
    });
}

TEST(ContentAnalyzer, NamesAndExtentsComeFromTheResult)
{
    ContentAnalyzerImpl analyzer(testRegister());
    Image image(32 * kBlock);
    // The four numbers are two pairs of begin and end: 0 to 100 and 4096 to 4196. They must come
    // out as two separate extents, not as one span from 0 to 4196.
    image.put(0, "NMX").putU32(3, 0).putU32(7, 100).putU32(11, 4096).putU32(15, 4196);
    TestView view(image.FBytes);
    const std::vector<Found> found = scanAll(analyzer, view);
    // The count is asserted, not just expected, because the checks below index found[0].
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].extents, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 100}, {4096, 4196}}));
    // Cut to 39 bytes.
    EXPECT_EQ(found[0].name, std::string("named by its recognizer, longer than thirty-nine bytes", 39));
}

// While the scan is inside a file of such a type, the same type is not a candidate. The block is
// per type, so others are still found there, and it lifts exactly at the file's end offset.
TEST(ContentAnalyzer, TypesNotFoundInsideTheirOwnFiles)
{
    const int32_t gif = FileInf::ftGIF;
    runScanCases({
        {"inside: not a candidate; at the end: again",
         [](Image& i) {
             // The second start, at two blocks, lies inside 0 to 4096 and gives nothing. The third
             // starts at 4096, the first byte after the file, and is found.
             i.sized(0, "WI", 4096).sized(2 * kBlock, "WI", 100).sized(4096, "WI", 100);
         },
         {file("Within", gif, 0, 4096), file("Within", gif, 4096, 4196)}},
        {"two overlapping files: active only after the later end",
         [](Image& i) {
             // One candidate gives two files, ending at 2048 and 4096. The type has to stay
             // inactive until the larger end, whichever result came last.
             i.put(0, "WIT").putU32(3, 2048).putU32(7, 4096);
             // The start at 2048 is at the end of the shorter file but still inside the longer
             // one, so only the one at 4096 is found.
             i.sized(2048, "WI", 100).sized(4096, "WI", 100);
         },
         {file("Within", gif, 0, 2048), file("Within", gif, 0, 4096),
          file("Within", gif, 4096, 4196)}},
        {"other types are found inside",
         [](Image& i) { i.sized(0, "WI", 4096).sized(kBlock, "SZ", 100); },
         {file("Within", gif, 0, 4096), file("Sized", FileInf::ftBMP, kBlock, kBlock + 100)}},
    });
}

// These files have no size of their own and stay pending until something ends them: the start of
// the next file, pending or analysed, their maximum, a long run of blank blocks, or the end of the
// scanned range. The earliest of these wins.
TEST(ContentAnalyzer, FilesSizedUntilTheNextFile)
{
    const int32_t zoo = FileInf::ftZOO;
    const int32_t wri = FileInf::ftWRI;
    // Being constexpr, the constant can be used in the lambdas below although they capture
    // nothing.
    constexpr uint64_t MiB = 1 << 20;
    // The blank run has to reach a full 1 MiB. Zeros from 4096 for 1 MiB end the file at 4096,
    // where the run begins, not where it was recognised as long enough. With one block less, the
    // zeros belong to the file, which then lasts until the next file at 4096 + MiB.
    runScanCases({
        {"ends where the next file starts, with the type's first id",
         [](Image& i) { i.put(0, "JU").sized(4 * kBlock, "SZ", 100); },
         {file("Junk", zoo, 0, 4 * kBlock), file("Sized", FileInf::ftBMP, 4 * kBlock, 4 * kBlock + 100)}},
        {"a later pending file ends the earlier one", [](Image& i) { i.put(0, "JV").put(3 * kBlock, "JU"); },
         {file("Junk", wri, 0, 3 * kBlock), file("Junk", zoo, 3 * kBlock, 3 * kBlock + 8000)}},
        {"never longer than its maximum (8000, between two probes)",
         [](Image& i) { i.put(kBlock, "JU"); }, {file("Junk", zoo, kBlock, kBlock + 8000)}},
        {"open at the scan's end: ends at the range's end", [](Image& i) { i.put(60 * kBlock, "JV"); },
         {file("Junk", wri, 60 * kBlock, 64 * kBlock)}},
        {"a maximum of 0 gives no file", [](Image& i) { i.put(0, "EM"); }, {}},
        {"not queued inside a file found by analysis",
         [](Image& i) { i.sized(0, "SZ", 4096).put(2 * kBlock, "JV").put(9 * kBlock, "JU"); },
         {file("Sized", FileInf::ftBMP, 0, 4096), file("Junk", zoo, 9 * kBlock, 9 * kBlock + 8000)}},
        {"ends where 1 MiB of zero blocks begins",
         [](Image& i) { i.put(0, "JV").fill(4096, MiB, 0x00).sized(4096 + MiB, "SZ", 100); },
         {file("Junk", wri, 0, 4096), file("Sized", FileInf::ftBMP, 4096 + MiB, 4096 + MiB + 100)},
         4 * MiB},
        {"and where 1 MiB of erased (FF) blocks begins, also at the scan's end",
         [](Image& i) { i.put(0, "JV").fill(8192, i.FBytes.size() - 8192, 0xFF); },
         {file("Junk", wri, 0, 8192)}, 4 * MiB},
        {"a shorter run of zeros stays in the file",
         [](Image& i) { i.put(0, "JV").fill(4096, MiB - kBlock, 0x00).sized(4096 + MiB, "SZ", 100); },
         {file("Junk", wri, 0, 4096 + MiB), file("Sized", FileInf::ftBMP, 4096 + MiB, 4096 + MiB + 100)},
         4 * MiB},
        {"a run must be blocks wholly 00 or FF",
         [](Image& i) {
             i.put(0, "JV").fill(4096, MiB, 0x00);
             // One foreign byte in every 64th block keeps each blank run far below 1 MiB. It sits
             // 300 bytes into its block, so a check of only the start of the block would miss it
             // and wrongly end the file at 4096.
             for (uint64_t at = 4096 + 300; at < 4096 + MiB; at += 64 * kBlock)
                 i.put(at, "x");
         },
         {file("Junk", wri, 0, 2 * MiB)}, 2 * MiB},
    });
}

TEST(ContentAnalyzer, FilesSizedUntilTheNextFileBetweenProbes)
{
    // Probing every fourth byte of a block: the pending file's maximum end lies between
    // probes, and it still ends exactly there.
    ContentAnalyzerImpl analyzer(testRegister());
    Image image(64 * kBlock);
    // With 512-byte blocks the file starts at 520 and its maximum of 8000 ends it at 8520. That is
    // byte 328 of block 16, beyond the probed offsets 0 to 200, so no probe ever lands on the end.
    image.put(kBlock + 8, "JU");
    TestView view(image.FBytes);
    EResult result;
    const std::vector<Found> found = scanAll(analyzer, view, &result, 0, 200);
    EXPECT_EQ(result, ErrorCodes::resOK);
    EXPECT_EQ(found, (std::vector<Found>{file("Junk", FileInf::ftZOO, kBlock + 8, kBlock + 8 + 8000)}));
}

TEST(ContentAnalyzer, WithoutOverlappingNothingStartsInsideAFile)
{
    // In the first case the start at two blocks is skipped for lying inside the file. The one at
    // 4096 is outside it, but its size of 10 is below the minimum of 16, so one file remains.
    runScanCases(
        {
            {"no candidate inside a found file",
             [](Image& i) { i.sized(0, "SZ", 4096).sized(2 * kBlock, "SZ", 100).sized(4096, "SZ", 10); },
             {file("Sized", FileInf::ftBMP, 0, 4096)}},
            {"a pending file still ends by its maximum inside a found file",
             [](Image& i) { i.put(0, "JU").sized(15 * kBlock, "SZ", 8 * kBlock); },
             {file("Junk", FileInf::ftZOO, 0, 15 * kBlock),
              file("Sized", FileInf::ftBMP, 15 * kBlock, 23 * kBlock)}},
        },
        false);
}

// Unlike the scan options, a type can be switched on and off while the scan runs. The change
// applies to the blocks not yet scanned; files already found stay.
TEST(ContentAnalyzer, EnablingAndDisablingTypesDuringAScan)
{
    ContentAnalyzerImpl analyzer(testRegister());
    Image image(16 * kBlock);
    image.sized(2 * kBlock, "SZ", 40).sized(6 * kBlock, "SZ", 40).sized(10 * kBlock, "SZ", 40);
    TestView view(image.FBytes);
    ASSERT_EQ(analyzer.startScan(&view, 0, 16, 0, 1), ErrorCodes::resOK);
    // Steps until the given block is the next one to scan. The assertion inside the loop also ends
    // it on an error, when the position would no longer move.
    auto stepTo = [&](uint64_t block) {
        while (analyzer.currentPosition() < block * kBlock)
            ASSERT_EQ(analyzer.scanNextBlock(), ErrorCodes::resOK);
    };
    std::vector<Found> found;
    auto take = [&] {
        ContentRecognition::FoundFile f;
        while (analyzer.takeFoundFile(f))
            found.push_back(toFound(f));
    };
    stepTo(4);
    // Sized off: its twin (same signature) takes the candidate at block 6.
    analyzer.contentTypeAt(rowSized)->setEnabled(false);
    EXPECT_FALSE(analyzer.isTypeActive(rowSized));
    stepTo(8);
    // Blocks 6 and 7 are done by now, so Sized is back in time for the candidate at block 10 and
    // wins over its twin again.
    analyzer.contentTypeAt(rowSized)->setEnabled(true);
    stepTo(16);
    // All files are taken in one go at the end, in the order they were found, and before stopScan
    // would discard them.
    take();
    EXPECT_EQ(found, (std::vector<Found>{file("Sized", FileInf::ftBMP, 2 * kBlock, 2 * kBlock + 40),
                                         file("Twin", FileInf::ftTIFF, 6 * kBlock, 6 * kBlock + 40),
                                         file("Sized", FileInf::ftBMP, 10 * kBlock, 10 * kBlock + 40)}));
    EXPECT_EQ(analyzer.stopScan(), ErrorCodes::resOK);
}

TEST(ContentAnalyzer, EqualSectorOffsetsProbeNothingButFinishTheScan)
{
    ContentAnalyzerImpl analyzer(testRegister());
    TestView view(Image(8 * kBlock).sized(0, "SZ", 40).FBytes);
    EResult result;
    // The file at offset 0 would be found by a probe there. With begin and end both 5 no offset is
    // probed, yet the scan still runs to its end with resOK.
    EXPECT_TRUE(scanAll(analyzer, view, &result, 5, 5).empty());
    EXPECT_EQ(result, ErrorCodes::resOK);
}

// Lazy validation tries a validated candidate only when the loop reaches it; the files found
// must equal those of validating every candidate first, as the recognition step once did.
TEST(ContentAnalyzer, LazyValidationFindsWhatEagerValidationFinds)
{
    const std::string signatures[] = {"SZ", "VA", "WI", "JU", "JV", "NM", "DF", "EM"};
    // The letter C is left out on purpose of the checks below: it would turn a random byte into a
    // result code and end the scan, while both passes must finish with resOK.
    const std::string commands[] = {"S", "T", "E", "A", "N", "X"};
    // The fixed seed makes repeated runs of the same build produce the same images, so a failing
    // round can be reproduced.
    std::mt19937 random(19);
    for (int round = 0; round < 40; ++round) {
        Image image(128 * kBlock);
        for (uint64_t block = 0; block < 128; ++block) {
            if (random() % 3 != 0)
                continue;
            // Roughly half of the candidates sit at the start of a block, the rest up to 63 bytes
            // in. Both lie within the probed offsets 0 to 64.
            const uint64_t at = block * kBlock + (random() % 2 ? 0 : random() % 64);
            image.put(at, signatures[random() % std::size(signatures)] +
                              commands[random() % std::size(commands)]);
            // Four random numbers below 8 blocks fill bytes 3 to 18, where the commands look for
            // sizes or extents. Files therefore often overlap, and some sizes fall below a
            // minimum.
            for (int k = 0; k < 4; ++k)
                image.putU32(at + 3 + 4 * k, random() % (8 * kBlock));
            if (random() % 8 == 0)
                image.put(at + 257, "ustar");
        }
        std::vector<Found> lazy, eager;
        int lazyAnalyses = 0;
        // The lazy pass has to run first, because the eager pass compares its own count with
        // lazyAnalyses.
        for (bool eagerMode : {false, true}) {
            ContentAnalyzerImpl analyzer(testRegister());
            analyzer.setEagerValidation(eagerMode);
            TestView view(image.FBytes);
            // The counter is static and shared by all recognizers, so it is reset before each pass
            // to count that pass alone.
            CommandRecognizer::FAnalyses = 0;
            EResult result;
            (eagerMode ? eager : lazy) = scanAll(analyzer, view, &result, 0, 64);
            EXPECT_EQ(result, ErrorCodes::resOK);
            if (!eagerMode)
                lazyAnalyses = CommandRecognizer::FAnalyses;
            else
                EXPECT_LE(lazyAnalyses, CommandRecognizer::FAnalyses);
        }
        ASSERT_EQ(lazy, eager) << "round " << round;
    }
}

}  // namespace
