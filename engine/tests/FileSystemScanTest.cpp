// The file-system scan path over the card images held in memory: what is reported and written,
// deleted-only scans, unreadable blocks, a device that goes away, cancel and pause.

#include "CardImages.h"
#include "EngineTestSupport.h"
#include "QM/Quillmark.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{

using KxEngineTest::MemoryDeviceManager;
using KxEngineTest::MemoryDisk;
using KxEngineTest::RecordedFile;
using KxEngineTest::RecordingHandler;

// Reads the source file that was put on the cards, for comparison with what a scan wrote; a file
// that cannot be opened gives an empty vector.
std::vector<uint8_t> payload(const std::string& name)
{
    std::ifstream in(KxEngineTest::cardImages() / "payload" / name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/// An engine over one card image held in memory, set up for a "FileSystemNormal" scan.
struct CardScan
{
    // The disk has to be added before rescanDevices, and the rescan has to come before the lookup
    // of the device by its image name. The checks are EXPECT because gtest's ASSERT macros return
    // from the function, which a constructor does not allow.
    explicit CardScan(const std::string& image)
        : FDisk(MemoryDisk::fromFile(KxEngineTest::cardImages() / image)), FEngine(&FManager)
    {
        FManager.add(image, FDisk);
        EXPECT_EQ(FEngine.rescanDevices(), ErrorCodes::resOK);
        FDevice = FEngine.findVirtualDevice(image.c_str());
        // These four settings are the baseline for the tests, which change single ones between
        // construction and scan().
        EXPECT_EQ(FEngine.setFileSystemScan(true), ErrorCodes::resOK);
        EXPECT_EQ(FEngine.setDeletedOnly(false), ErrorCodes::resOK);
        EXPECT_EQ(FEngine.setAnalysisDepth(1), ErrorCodes::resOK);
        EXPECT_EQ(FEngine.setScannerMode(1), ErrorCodes::resOK);
        FEngine.setEventHandler(&FHandler);
    }
    // Blocks until the scan has ended, so the handler's records can be checked right after it; a
    // test that must act during the scan does so from a handler callback or runs this on a second
    // thread.
    ErrorCodes::EResult scan() { return FEngine.scan(FDevice); }

    /// Marks the block that holds the first bytes of a payload file unreadable.
    void breakBlockOf(const std::string& name, ErrorCodes::EResult result)
    {
        std::vector<uint8_t> head = payload(name);
        head.resize(512);
        int64_t offset = FDisk->findBlockWith(head);
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_GE(offset, 0) << name;
        // FBadBlocks is keyed by 512-byte block number: a file found at offset 20480 starts in
        // block 40, so block 41 fails with the given result. The first block stays readable.
        FDisk->FBadBlocks[uint64_t(offset) / 512 + 1] = result;  // the file's second block
    }

    std::shared_ptr<MemoryDisk> FDisk;
    // Declared before FEngine, which keeps a pointer to it: members are built in this order and
    // destroyed in reverse, so the manager outlives the engine.
    MemoryDeviceManager FManager;
    QM::Quillmark FEngine;
    QM::Device* FDevice = nullptr;
    RecordingHandler FHandler;
};

/// Every accepted file ended exactly once.
void expectEachFileEndedOnce(const RecordingHandler& handler)
{
    // The sum catches both mistakes: 0 means a file was left open, 2 means it was ended twice, for
    // example completed and then canceled as well.
    for (const RecordedFile& file : handler.FFiles)
        EXPECT_EQ(file.FCompleted + file.FCanceled, 1) << file.FPath << file.FName;
}

class CardImageScan : public ::testing::TestWithParam<const char*>
{
};

TEST_P(CardImageScan, WritesPresentAndUnharmedDeletedFilesByteIdentical)
{
    KX_REQUIRE_CARD_IMAGES();
    CardScan scan(GetParam());
    ASSERT_EQ(scan.scan(), ErrorCodes::resOK);
    const RecordingHandler& handler = scan.FHandler;
    expectEachFileEndedOnce(handler);

    // The reported name and the payload's name are kept apart because long names on the card
    // differ from the names of the source files.
    struct Expected
    {
        const char* FPath;
        const char* FName;
        const char* FPayload;
        bool FDeleted;
    };
    const Expected expected[] = {
        {"DCIM/100KXCAM/", "IMG_0001.JPG", "IMG_0001.JPG", false},
        {"DCIM/100KXCAM/", "IMG_0002.JPG", "IMG_0002.JPG", false},
        {"DCIM/100KXCAM/", "Holiday picture number one.jpg", "long-photo.jpg", false},
        {"Long folder name/", "A rather long file name 1.txt", "NOTE.TXT", false},
        {"MISC/", "A.BIN", "A.BIN", false},
        {"MISC/", "C.BIN", "C.BIN", false},
        {"MISC/", "D.BIN", "D.BIN", false},  // fragmented around C
        {"DCIM/100KXCAM/", "Deleted photo with a long name.jpg", "deleted-long.jpg", true},
    };
    for (const Expected& e : expected) {
        const RecordedFile* file = handler.find(e.FPath, e.FName);
        // An ASSERT, since the checks below dereference the pointer.
        ASSERT_NE(file, nullptr) << e.FPath << e.FName;
        EXPECT_EQ(file->FCompleted, 1) << e.FName;
        EXPECT_EQ(file->FDeleted, e.FDeleted) << e.FName;
        EXPECT_FALSE(file->FPartial) << e.FName;
        std::vector<uint8_t> original = payload(e.FPayload);
        // The size must be the exact length of the file, not one rounded up to whole clusters.
        EXPECT_EQ(file->FRecoverableSize, original.size()) << e.FName;
        EXPECT_TRUE(file->FWriter->FBytes == original) << e.FName;
        EXPECT_EQ(file->FWriter->FFinishes, 1) << e.FName;
    }
    // The deleted short-named photo keeps its bytes too, under the name of its deleted entry.
    bool deletedPhoto = false;
    // Deleting a FAT entry overwrites the first byte of its short name, so only the rest can be
    // matched: find() must return 1, which allows one unknown character before "MG_0003.JPG". The
    // deleted photo in the table above has a long name, which is stored in entries of its own and
    // survives whole.
    for (const RecordedFile& file : handler.FFiles)
        if (file.FDeleted && file.FPath == "DCIM/100KXCAM/" && file.FName.find("MG_0003.JPG") == 1)
            deletedPhoto = file.FWriter->FBytes == payload("IMG_0003.JPG");
    EXPECT_TRUE(deletedPhoto);

    // Progress on the fixed scale, never backwards (a scan this short may not report at all:
    // reports are at least half a second apart).
    for (size_t i = 0; i < handler.FProgress.size(); ++i) {
        EXPECT_EQ(handler.FProgress[i].FEnd, 300000u);
        if (i > 0) {
            EXPECT_GE(handler.FProgress[i].FCurrent, handler.FProgress[i - 1].FCurrent);
        }
    }
}

// The same expectations run on all three FAT widths, so a difference in how one of them is read
// shows as a failure of that card alone.
INSTANTIATE_TEST_SUITE_P(Cards, CardImageScan, ::testing::Values("card-fat12.img", "card-fat16.img", "card-fat32.img"));

TEST(FileSystemScan, DeletedOnlyReportsDeletedFilesFromPresentFoldersToo)
{
    KX_REQUIRE_CARD_IMAGES();
    CardScan scan("card-fat16.img");
    ASSERT_EQ(scan.FEngine.setDeletedOnly(true), ErrorCodes::resOK);
    ASSERT_EQ(scan.scan(), ErrorCodes::resOK);
    // Without this the loop below would pass on a scan that reported nothing.
    ASSERT_FALSE(scan.FHandler.FFiles.empty());
    for (const RecordedFile& file : scan.FHandler.FFiles)
        EXPECT_TRUE(file.FDeleted) << file.FPath << file.FName;
    // This folder is itself not deleted, as it also holds photos that are still present; it must
    // be searched although none of those may be reported.
    EXPECT_NE(scan.FHandler.find("DCIM/100KXCAM/", "Deleted photo with a long name.jpg"), nullptr);
}

TEST(FileSystemScan, UnreadableBlocksMarkOnlyTheFilesThatTouchThem)
{
    KX_REQUIRE_CARD_IMAGES();
    CardScan scan("card-fat16.img");
    // An I/O error costs only the block it hits and the scan still returns resOK, unlike
    // resNotReady on the same block, which ends the scan.
    scan.breakBlockOf("IMG_0002.JPG", ErrorCodes::resIOError);
    ASSERT_EQ(scan.scan(), ErrorCodes::resOK);
    expectEachFileEndedOnce(scan.FHandler);
    ASSERT_EQ(scan.FHandler.FDefects.size(), 1u);
    EXPECT_EQ(scan.FHandler.FDefects[0].second, 1u);

    const RecordedFile* broken = scan.FHandler.find("DCIM/100KXCAM/", "IMG_0002.JPG");
    ASSERT_NE(broken, nullptr);
    // A file with an unreadable block is still completed, not canceled; FPartial alone tells it
    // from an intact one.
    EXPECT_EQ(broken->FCompleted, 1);
    EXPECT_TRUE(broken->FPartial);
    // The unreadable block reads as zeros; nothing is padded or dropped.
    std::vector<uint8_t> expected = payload("IMG_0002.JPG");
    // Bytes 512 to 1023 are the second block, the one breakBlockOf made unreadable. Comparing the
    // whole vector also proves that the length and the bytes after the gap are unchanged.
    std::fill(expected.begin() + 512, expected.begin() + 1024, 0);
    EXPECT_TRUE(broken->FWriter->FBytes == expected);

    // The broken file is told apart by its address, so a second entry with the same name would
    // still be checked.
    for (const RecordedFile& file : scan.FHandler.FFiles)
        if (&file != broken) {
            EXPECT_FALSE(file.FPartial) << file.FPath << file.FName;
        }
}

TEST(FileSystemScan, ADeviceThatGoesAwayEndsTheScanWithNotReady)
{
    KX_REQUIRE_CARD_IMAGES();
    CardScan scan("card-fat16.img");
    scan.breakBlockOf("IMG_0002.JPG", ErrorCodes::resNotReady);
    // The same block as in the I/O error test, but this result is passed on to the caller of
    // scan(). Files accepted before it must still be ended.
    EXPECT_EQ(scan.scan(), ErrorCodes::resNotReady);
    EXPECT_FALSE(scan.FEngine.isScanning());
    expectEachFileEndedOnce(scan.FHandler);
}

TEST(FileSystemScan, CancelFromTheHandlerEndsEveryAcceptedFileOnce)
{
    KX_REQUIRE_CARD_IMAGES();
    CardScan scan("card-fat32.img");
    // Runs inside scan(), so cancelScan() has to return without waiting for the scan to end.
    // FOffered already includes the file being offered.
    scan.FHandler.FOnOffer = [&](const QM::RecoverableFile&) {
        if (scan.FHandler.FOffered == 4) {
            EXPECT_EQ(scan.FEngine.cancelScan(), ErrorCodes::resOK);
        }
        // Accepting the file keeps this apart from a refusal, which would cancel the scan by
        // itself.
        return true;
    };
    // Has to exist before the scan starts, or the message checked at the end would be missed.
    KxEngineTest::LogCapture capture;
    EXPECT_EQ(scan.scan(), ErrorCodes::resCancelled);
    EXPECT_EQ(scan.FHandler.FOffered, 4);
    EXPECT_EQ(scan.FHandler.FFiles.size(), 4u);
    expectEachFileEndedOnce(scan.FHandler);
    // The fourth was accepted after the cancel: handed back as canceled, never queued.
    EXPECT_EQ(scan.FHandler.FFiles[3].FCanceled, 1);
    EXPECT_TRUE(scan.FHandler.FFiles[3].FWriter->FWrites.empty());
    EXPECT_FALSE(capture.messages("QM::QuillmarkImpl::cancelScan", Log::llDebug).empty());
}

TEST(FileSystemScan, RefusedAndWriterlessFiles)
{
    KX_REQUIRE_CARD_IMAGES();
    {
        // Accepted without a writer: dropped, the scan goes on.
        CardScan scan("card-fat12.img");
        scan.FHandler.FWithoutWriter = true;
        EXPECT_EQ(scan.scan(), ErrorCodes::resOK);
        // More than five offers show that the scan went on after the first file without a writer;
        // such files are not recorded in FFiles.
        EXPECT_GT(scan.FHandler.FOffered, 5);
        EXPECT_TRUE(scan.FHandler.FFiles.empty());
    }
    {
        // Refused: the scan is cancelled.
        CardScan scan("card-fat12.img");
        scan.FHandler.FOnOffer = [](const QM::RecoverableFile&) { return false; };
        EXPECT_EQ(scan.scan(), ErrorCodes::resCancelled);
        EXPECT_EQ(scan.FHandler.FOffered, 1);
    }
}

TEST(FileSystemScan, DepthAndScannerModeOutsideTheirRangeFailTheScan)
{
    KX_REQUIRE_CARD_IMAGES();
    CardScan scan("card-fat12.img");
    // The setter takes the value and returns resOK; the range is checked only when scan() starts.
    ASSERT_EQ(scan.FEngine.setAnalysisDepth(3), ErrorCodes::resOK);
    EXPECT_EQ(scan.scan(), ErrorCodes::resInvalidConfiguration);
    // The depth is put back first, so that the second failure can come only from the scanner mode.
    ASSERT_EQ(scan.FEngine.setAnalysisDepth(1), ErrorCodes::resOK);
    ASSERT_EQ(scan.FEngine.setScannerMode(5), ErrorCodes::resOK);
    EXPECT_EQ(scan.scan(), ErrorCodes::resInvalidConfiguration);
    EXPECT_TRUE(scan.FHandler.FFiles.empty());
}

TEST(FileSystemScan, APauseStopsDeviceReadsUntilResumed)
{
    KX_REQUIRE_CARD_IMAGES();
    CardScan scan("card-fat32.img");
    // Pause at the first file, as the program's scan thread would from the GUI; its read
    // reports then wait while paused, which holds the writer thread too.
    scan.FHandler.FOnOffer = [&](const QM::RecoverableFile&) {
        if (scan.FHandler.FOffered == 1) {
            EXPECT_EQ(scan.FEngine.pause(), ErrorCodes::resOK);
            // Pausing is not counted: a second pause is refused, and the single resume below is
            // enough to go on.
            EXPECT_EQ(scan.FEngine.pause(), ErrorCodes::resInvalidParameter);
            scan.FHandler.FHoldReads = true;
        }
        return true;
    };
    // Atomic because the scanner thread sets it while this thread polls it. The plain result needs
    // no such care, as it is read only after join().
    std::atomic<bool> done{false};
    ErrorCodes::EResult result = ErrorCodes::resInternalError;
    std::thread scanner([&] {
        result = scan.scan();
        done = true;
    });
    // Testing done as well keeps this from looping forever when the scan ends without offering a
    // file.
    while (scan.FHandler.FOffered == 0 && !done)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // read-ahead settles
    const uint64_t reads = scan.FDisk->FReads;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // The count was taken after reads already under way had time to finish, so any increase during
    // the 400 ms would be a read made while paused. Until join() the checks are EXPECT: an ASSERT
    // would return with the thread still joinable, and its destructor would end the program.
    EXPECT_EQ(scan.FDisk->FReads, reads);
    EXPECT_FALSE(done);
    EXPECT_EQ(scan.FHandler.FOffered, 1);

    scan.FHandler.FHoldReads = false;
    EXPECT_EQ(scan.FEngine.resume(), ErrorCodes::resOK);
    EXPECT_EQ(scan.FEngine.resume(), ErrorCodes::resInvalidParameter);
    // Joining makes the thread's write to result visible here and guarantees that the handler gets
    // no more calls from scan().
    scanner.join();
    EXPECT_EQ(result, ErrorCodes::resOK);
    EXPECT_GT(scan.FHandler.FOffered, 10);
    expectEachFileEndedOnce(scan.FHandler);
    // The pause made the scan long enough to report progress, in phase 3 at least.
    ASSERT_FALSE(scan.FHandler.FProgress.empty());
    // 200000 of 300000 is where phase 3 begins, so the last report must come from that phase.
    EXPECT_GE(scan.FHandler.FProgress.back().FCurrent, 200000u);
    EXPECT_EQ(scan.FHandler.FProgress.back().FEnd, 300000u);
}

TEST(FileSystemScan, CountsTheFileSystemsOfADevice)
{
    KX_REQUIRE_CARD_IMAGES();
    CardScan scan("card-fat12.img");
    // Starting at 9 shows that both counts are really written; with 0 the check of the second one
    // would prove nothing.
    uint32_t confident = 9, other = 9;
    EXPECT_EQ(scan.FEngine.countFileSystems("card-fat12.img", &confident, &other), ErrorCodes::resOK);
    EXPECT_EQ(confident, 1u);
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(scan.FEngine.countFileSystems("none.img", &confident, &other), ErrorCodes::resNotFound);
    EXPECT_EQ(scan.FEngine.countFileSystems("card-fat12.img", nullptr, &other), ErrorCodes::resInvalidParameter);
    EXPECT_TRUE(scan.FHandler.FProgress.empty());  // a count is no scan
}

}  // namespace
