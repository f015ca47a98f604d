// The content scan path with a content type of the tests' own: what reaches the handler, the
// options of each scan, bounded work in flight, pause, cancel and unreadable blocks.

#include "EngineTestContentTypes.h"
#include "EngineTestSupport.h"
#include "QM/Quillmark.h"
#include "QM/WriterThread.h"

#include <gtest/gtest.h>

namespace
{

using KxEngineTest::MemoryDeviceManager;
using KxEngineTest::MemoryDisk;
using KxEngineTest::RecordedFile;
using KxEngineTest::RecordingHandler;

struct PlacedBlob
{
    uint64_t FOffset;
    std::vector<uint8_t> FBytes;
    uint8_t FKind;
};

/// A memory device of filler bytes holding blobs, and an engine set up for a content scan of
/// the test type's file types only.
struct ContentScan
{
    explicit ContentScan(uint64_t bytes = 2 << 20)
        : FDisk(std::make_shared<MemoryDisk>(512, std::vector<uint8_t>(bytes, 0x2E))),
          FEngine((KxEngineTest::registerTestContentType(), &FManager))
    {
        FManager.add("raw.img", FDisk);
        EXPECT_EQ(FEngine.rescanDevices(), ErrorCodes::resOK);
        FDevice = FEngine.findVirtualDevice("raw.img");
        for (uint32_t i = 0; i < FEngine.getFileTypeCount(); ++i)
            FEngine.setFileTypeEnabled(FEngine.getFileType(i), false);
        FEngine.setFileTypeEnabled(FileInf::ftBMP, true);
        FEngine.setFileTypeEnabled(FileInf::ftPCX, true);
        EXPECT_EQ(FEngine.setFileSystemScan(false), ErrorCodes::resOK);
        EXPECT_EQ(FEngine.setOverlappingScan(true), ErrorCodes::resOK);
        FEngine.setEventHandler(&FHandler);
    }

    void put(uint64_t offset, uint32_t size, uint8_t kind = 0)
    {
        FBlobs.push_back({offset, KxEngineTest::blob(size, kind, uint8_t(FBlobs.size())), kind});
        std::copy(FBlobs.back().FBytes.begin(), FBlobs.back().FBytes.end(), FDisk->FBytes.begin() + offset);
    }

    ErrorCodes::EResult scan() { return FEngine.scan(FDevice); }

    std::shared_ptr<MemoryDisk> FDisk;
    MemoryDeviceManager FManager;
    QM::Quillmark FEngine;
    QM::Device* FDevice = nullptr;
    RecordingHandler FHandler;
    std::vector<PlacedBlob> FBlobs;
};

TEST(ContentScan, WritesFilesOfEnabledTypesAndIgnoresTheOthers)
{
    ContentScan scan;
    scan.put(4096, 3000, 0);
    scan.put(65536, 70000, 1);  // a PCX file: its type stays enabled through BMP
    scan.put(200704, 300000, 0);
    scan.FEngine.setFileTypeEnabled(FileInf::ftPCX, false);

    KxEngineTest::LogCapture capture;
    ASSERT_EQ(scan.scan(), ErrorCodes::resOK);
    const auto& files = scan.FHandler.FFiles;
    ASSERT_EQ(files.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const PlacedBlob& blob = scan.FBlobs[i == 0 ? 0 : 2];
        EXPECT_EQ(files[i].FCompleted, 1);
        EXPECT_TRUE(files[i].FDeleted);
        EXPECT_FALSE(files[i].FPartial);
        EXPECT_TRUE(files[i].FPath.empty());
        EXPECT_EQ(files[i].FRecoverableSize, blob.FBytes.size());
        EXPECT_TRUE(files[i].FWriter->FBytes == blob.FBytes) << i;
    }
    EXPECT_EQ(capture.messages("QM::QuillmarkImpl::doContentScan", Log::llDebug),
              std::vector<std::string>{"Ignoring file of type PCX - not enabled"});

    // The last report is the end, sent at once although the scan took less than half a second.
    ASSERT_FALSE(scan.FHandler.FProgress.empty());
    EXPECT_EQ(scan.FHandler.FProgress.back().FCurrent, scan.FDisk->FBytes.size());
    EXPECT_EQ(scan.FHandler.FProgress.back().FEnd, scan.FDisk->FBytes.size());
}

TEST(ContentScan, OverlappingAndDefragmentationApplyToTheScanTheyPrecede)
{
    ContentScan scan;
    scan.put(8192, 100000);
    scan.put(8192 + 20480, 5000);  // inside the first
    ASSERT_EQ(scan.scan(), ErrorCodes::resOK);
    EXPECT_EQ(scan.FHandler.FFiles.size(), 2u);

    RecordingHandler second;
    scan.FEngine.setEventHandler(&second);
    ASSERT_EQ(scan.FEngine.setOverlappingScan(false), ErrorCodes::resOK);
    ASSERT_EQ(scan.scan(), ErrorCodes::resOK);
    ASSERT_EQ(second.FFiles.size(), 1u);
    EXPECT_EQ(second.FFiles[0].FSize, 100000u);

    // Reassembly on without any reassembly handler: the same files as without it.
    RecordingHandler third;
    scan.FEngine.setEventHandler(&third);
    ASSERT_EQ(scan.FEngine.setOverlappingScan(true), ErrorCodes::resOK);
    scan.FEngine.setDefragmentation(true);
    ASSERT_EQ(scan.scan(), ErrorCodes::resOK);
    ASSERT_EQ(third.FFiles.size(), 2u);
    EXPECT_TRUE(third.FFiles[1].FWriter->FBytes == scan.FBlobs[1].FBytes);
}

TEST(ContentScan, AtMostAHundredFilesAreInFlight)
{
    ContentScan scan;
    for (uint32_t i = 0; i < 150; ++i)
        scan.put(8192 + uint64_t(i) * 4096, 1000);
    KxEngineTest::MemoryWriter::Gate gate;
    scan.FHandler.FGate = &gate;  // the first write waits until the gate opens
    std::atomic<uint32_t> mostPending{0};
    scan.FHandler.FOnOffer = [&](const QM::RecoverableFile&) {
        const uint32_t pending = scan.FEngine.impl().FWriter->requestCount();
        mostPending = std::max(mostPending.load(), pending);
        return true;
    };
    ErrorCodes::EResult result = ErrorCodes::resInternalError;
    std::thread scanner([&] { result = scan.scan(); });
    gate.waitEntered();
    while (scan.FHandler.FOffered < 101)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(scan.FHandler.FOffered, 101);  // the 101st waits for room
    gate.open();
    scanner.join();
    EXPECT_EQ(result, ErrorCodes::resOK);
    EXPECT_EQ(scan.FHandler.FOffered, 150);
    EXPECT_LE(mostPending.load(), 100u);
    for (const RecordedFile& file : scan.FHandler.FFiles)
        EXPECT_EQ(file.FCompleted, 1);
}

TEST(ContentScan, ACancelWhilePausedEndsTheScanPromptly)
{
    ContentScan scan;
    scan.put(4096, 3000);
    scan.FHandler.FOnOffer = [&](const QM::RecoverableFile&) {
        EXPECT_EQ(scan.FEngine.pause(), ErrorCodes::resOK);
        return true;
    };
    std::atomic<bool> done{false};
    ErrorCodes::EResult result = ErrorCodes::resInternalError;
    std::thread scanner([&] {
        result = scan.scan();
        done = true;
    });
    while (scan.FHandler.FOffered == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(done);
    const auto cancelled = std::chrono::steady_clock::now();
    EXPECT_EQ(scan.FEngine.cancelScan(), ErrorCodes::resOK);
    scanner.join();
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(2));
    EXPECT_EQ(result, ErrorCodes::resCancelled);
    ASSERT_EQ(scan.FHandler.FFiles.size(), 1u);
    EXPECT_EQ(scan.FHandler.FFiles[0].FCompleted + scan.FHandler.FFiles[0].FCanceled, 1);
}

TEST(ContentScan, UnreadableBlocksMarkFilesPartialAndALostDeviceEndsTheScan)
{
    {
        ContentScan scan;
        scan.put(4096, 3000);
        scan.put(300 * 512, 3000);
        scan.FDisk->FBadBlocks[302] = ErrorCodes::resIOError;
        ASSERT_EQ(scan.scan(), ErrorCodes::resOK);
        ASSERT_EQ(scan.FHandler.FFiles.size(), 2u);
        EXPECT_FALSE(scan.FHandler.FFiles[0].FPartial);
        EXPECT_TRUE(scan.FHandler.FFiles[1].FPartial);
        EXPECT_EQ(scan.FHandler.FFiles[1].FCompleted, 1);
    }
    {
        ContentScan scan;
        scan.put(4096, 3000);
        scan.FDisk->FBadBlocks[3000] = ErrorCodes::resNotReady;
        EXPECT_EQ(scan.scan(), ErrorCodes::resNotReady);
        for (const RecordedFile& file : scan.FHandler.FFiles)
            EXPECT_EQ(file.FCompleted + file.FCanceled, 1);
    }
}

// A file whose end the carver finds in its data ends where unreadable blocks (zeros) begin: it
// is marked incomplete though none of its own blocks is unreadable. The same file on a good
// device comes out whole and complete.
TEST(ContentScan, AFileCarvedUpToUnreadableBlocksIsIncomplete)
{
    for (const bool fault : {false, true}) {
        SCOPED_TRACE(fault ? "unreadable block inside" : "no fault");
        ContentScan scan;
        scan.put(4096, 8192, 2);
        if (fault)
            scan.FDisk->FBadBlocks[4096 / 512 + 6] = ErrorCodes::resIOError;
        ASSERT_EQ(scan.scan(), ErrorCodes::resOK);
        ASSERT_EQ(scan.FHandler.FFiles.size(), 1u);
        const RecordedFile& file = scan.FHandler.FFiles[0];
        EXPECT_EQ(file.FCompleted, 1);
        EXPECT_EQ(file.FSize, fault ? 6 * 512u : 8192u);
        EXPECT_EQ(file.FPartial, fault);
    }
}

}  // namespace
