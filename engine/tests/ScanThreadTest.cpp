// The scan thread over a card image: events for every found file with work files that hold the
// file's bytes, pause and resume, cancel while paused, waiting for scratch space (before a work
// file exists, and when the file system fills up while writing), and tear-down.

#include "CardImages.h"
#include "EngineTestSupport.h"
#include "ScanJobSupport.h"

#include "FileInf/FileInformation.h"
#include "Files/File.h"
#include "QM/Quillmark.h"
#include "QMApp/ScanThread.h"
#include "QMApp/WorkDirectories.h"
#include "Threads/Lock.h"

#include <gtest/gtest.h>

#include <map>

namespace
{

using namespace KxScanJobTest;
using KxEngineTest::MemoryDeviceManager;
using KxEngineTest::MemoryDisk;
using QMApp::ScanThread;
using QMApp::ScanThreadEvent;

/// What the GUI thread learnt of one work file.
struct Seen
{
    std::string FName, FPath;
    bool FDeleted = false;
    int FCompleted = 0, FCanceled = 0;
    bool FPartial = false;
    std::string FBytes;
    FileInf::EFileType FType = FileInf::ftUnknown;
};

struct ScanRun
{
    explicit ScanRun(const std::string& label, const fs::path& scratchRoot = {},
                     const std::string& image = "card-fat32.img")
        : FDisk(MemoryDisk::fromFile(KxEngineTest::cardImages() / image)), FEngine(&FManager)
    {
        FManager.add(image, FDisk);
        EXPECT_EQ(FEngine.rescanDevices(), ErrorCodes::resOK);
        EXPECT_EQ(FEngine.setFileSystemScan(true), ErrorCodes::resOK);
        EXPECT_EQ(FEngine.setScannerMode(1), ErrorCodes::resOK);
        FFolder = scratchRoot.empty() ? KxTest::workDir() / ("scan-" + label) : scratchRoot;
        if (scratchRoot.empty()) {
            fs::remove_all(FFolder);
            fs::create_directories(FFolder);
        }
        useFolder(FScratch, FFolder);
        FScratch.prepareScan();
    }

    std::unique_ptr<ScanThread> start(const std::string& device = "card-fat32.img")
    {
        auto thread = std::make_unique<ScanThread>(&FEngine, device, FScratch);
        EXPECT_TRUE(thread->start());
        return thread;
    }

    /// Handles every event the thread has; the completed ones' files are read and then deleted
    /// with their events, as an item that is never saved would do.
    void take(ScanThread& thread)
    {
        while (ScanThreadEvent* raw = thread.takeEvent()) {
            std::unique_ptr<ScanThreadEvent> event(raw);
            switch (event->FKind) {
            case QMApp::steFileRecoverableFileSystem: {
                auto& found = static_cast<QMApp::ScanThreadEventFileRecoverableFileSystem&>(*event);
                EXPECT_FALSE(FSeen.count(found.FWorkFileName));
                Seen& seen = FSeen[found.FWorkFileName];
                seen.FName = found.FName;
                seen.FPath = found.FPath;
                seen.FDeleted = found.FDeleted;
                break;
            }
            case QMApp::steFileRecoveryCompleted: {
                auto& done = static_cast<QMApp::ScanThreadEventFileRecoveryCompleted&>(*event);
                Seen& seen = FSeen.at(done.FWorkFileName);
                ++seen.FCompleted;
                seen.FPartial = done.FPartial;
                seen.FBytes = readAll(done.FWorkFileName);
                seen.FType = done.FFileInformation->getFileType();
                EXPECT_TRUE(done.FWorkFile);
                break;
            }
            case QMApp::steFileRecoveryCanceled: {
                auto& canceled = static_cast<QMApp::ScanThreadEventFileRecoveryCanceled&>(*event);
                ++FSeen.at(canceled.FWorkFileName).FCanceled;
                EXPECT_FALSE(fs::exists(canceled.FWorkFileName));
                break;
            }
            default: ADD_FAILURE() << "unexpected event " << event->FKind;
            }
        }
    }

    /// Takes events every 50 ms, as the controller's timer does, until the thread has ended.
    void runToEnd(ScanThread& thread)
    {
        while (thread.isRunning()) {
            take(thread);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        take(thread);
    }

    const Seen* find(const std::string& path, const std::string& name) const
    {
        for (const auto& [work, seen] : FSeen)
            if (seen.FPath == path && seen.FName == name)
                return &seen;
        return nullptr;
    }

    std::shared_ptr<MemoryDisk> FDisk;
    MemoryDeviceManager FManager;
    QM::Quillmark FEngine;
    fs::path FFolder;
    QMApp::WorkDirectories FScratch;
    std::map<std::string, Seen> FSeen;
};

std::string cardPayload(const std::string& name)
{
    return readAll(KxEngineTest::cardImages() / "payload" / name);
}

TEST(ScanThread, EveryFoundFileArrivesInItsWorkFileAndNoWorkFileIsLeft)
{
    KX_REQUIRE_CARD_IMAGES();
    ScanRun run("all");
    auto thread = run.start();
    run.runToEnd(*thread);
    EXPECT_EQ(thread->progress().FResult, ErrorCodes::resOK);
    // The figures kept for the results window: what was read, none of it unreadable.
    EXPECT_GT(thread->progress().FBlocksRead, 0u);
    EXPECT_EQ(thread->progress().FErrorBlocks, 0u);
    ASSERT_FALSE(run.FSeen.empty());
    for (const auto& [work, seen] : run.FSeen)
        EXPECT_EQ(seen.FCompleted + seen.FCanceled, 1) << seen.FPath << seen.FName;
    const Seen* photo = run.find("DCIM/100KXCAM/", "IMG_0001.JPG");
    ASSERT_NE(photo, nullptr);
    EXPECT_TRUE(photo->FBytes == cardPayload("IMG_0001.JPG"));
    EXPECT_EQ(photo->FType, FileInf::ftJFIFJPEG);
    EXPECT_FALSE(photo->FPartial);
    const Seen* fragmented = run.find("MISC/", "D.BIN");
    ASSERT_NE(fragmented, nullptr);
    EXPECT_TRUE(fragmented->FBytes == cardPayload("D.BIN"));
    // The completed events took their work files with them.
    EXPECT_TRUE(workFilesIn(run.FFolder / ".kx-scratch").empty());
}

TEST(ScanThread, AnUnknownDeviceEndsWithNotFoundAndNoEvents)
{
    KX_REQUIRE_CARD_IMAGES();
    ScanRun run("unknown");
    auto thread = run.start("no-such-device");
    thread->join();
    EXPECT_EQ(thread->progress().FResult, ErrorCodes::resNotFound);
    EXPECT_EQ(thread->takeEvent(), nullptr);
}

TEST(ScanThread, APausedScanHoldsItsCallbacksAndCancelEndsTheWaitWithinASecond)
{
    KX_REQUIRE_CARD_IMAGES();
    ScanRun run("pause");
    auto thread = run.start();
    thread->pause();
    // Nothing more is found while paused.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run.take(*thread);
    const size_t found = run.FSeen.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run.take(*thread);
    EXPECT_EQ(run.FSeen.size(), found);
    EXPECT_TRUE(thread->isRunning());

    const auto cancelled = std::chrono::steady_clock::now();
    thread->cancel();
    run.runToEnd(*thread);
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(1));
    EXPECT_EQ(thread->progress().FResult, ErrorCodes::resCancelled);
    for (const auto& [work, seen] : run.FSeen)
        EXPECT_EQ(seen.FCompleted + seen.FCanceled, 1) << seen.FName;
    EXPECT_TRUE(workFilesIn(run.FFolder / ".kx-scratch").empty());
}

TEST(ScanThread, ResumeLetsAPausedScanFinish)
{
    KX_REQUIRE_CARD_IMAGES();
    ScanRun run("resume");
    auto thread = run.start();
    thread->pause();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    thread->resume();
    run.runToEnd(*thread);
    EXPECT_EQ(thread->progress().FResult, ErrorCodes::resOK);
    EXPECT_NE(run.find("DCIM/100KXCAM/", "IMG_0002.JPG"), nullptr);
}

TEST(ScanThread, WithoutScratchSpaceTheFileWaitsUnannouncedUntilResumed)
{
    KX_REQUIRE_CARD_IMAGES();
    ScanRun run("no-space");
    run.FScratch.setMinimumFreeBytes(~uint64_t(0));
    auto thread = run.start();
    ASSERT_TRUE(eventually([&] { return thread->isSpaceSuspended(); }));
    EXPECT_FALSE(thread->isAccessSuspended());
    run.take(*thread);
    EXPECT_TRUE(run.FSeen.empty());
    // The user made room and answered Yes.
    {
        Threads::Lock lock(run.FScratch.lock());
        run.FScratch.setMinimumFreeBytes(0);
    }
    thread->resume();
    EXPECT_FALSE(thread->isSpaceSuspended());
    run.runToEnd(*thread);
    EXPECT_EQ(thread->progress().FResult, ErrorCodes::resOK);
    EXPECT_NE(run.find("DCIM/100KXCAM/", "IMG_0001.JPG"), nullptr);
}

TEST(ScanThread, AWorkFileThatCannotBeCreatedWaitsAsAccessDeniedAndNoRefusesTheScan)
{
    KX_REQUIRE_CARD_IMAGES();
    ScanRun run("no-access");
    run.FScratch.disableVolume(0);
    {
        // Every volume off answers 0: the scan waits for the user all the same.
        auto thread = run.start();
        ASSERT_TRUE(eventually([&] { return thread->isAccessSuspended(); }));
        thread->cancel();
        EXPECT_FALSE(thread->isAccessSuspended());
        run.runToEnd(*thread);
        EXPECT_EQ(thread->progress().FResult, ErrorCodes::resCancelled);
    }
    EXPECT_TRUE(run.FSeen.empty());
}

/// The scratch file system fills up while a file is written: the scan waits; Yes after making
/// room completes the file byte for byte, No cancels it.
class ScanThreadFullScratch : public ::testing::TestWithParam<bool>
{
};

TEST_P(ScanThreadFullScratch, WaitsForTheAnswer)
{
    KX_REQUIRE_CARD_IMAGES();
    const bool yes = GetParam();
    SmallFileSystem small(yes ? "scan-full-yes" : "scan-full-no", 4 << 20);
    KX_REQUIRE_SMALL_FS(small);
    ScanRun run(yes ? "full-yes" : "full-no", small.path());
    run.FScratch.setMemoryFileSystemsAllowed(true);
    // Work files reserve their space up front; a file system that fills up after the
    // reservation (another program writing) is what the writer then meets.
    const fs::path filler = small.path() / "filler";
    auto thread = run.start();
    // Hold the scan before any file is created, fill the disk, then let it go.
    thread->pause();
    small.fill(filler, 0);
    thread->resume();
    ASSERT_TRUE(eventually([&] { return thread->isSpaceSuspended(); }));
    if (yes) {
        fs::remove(filler);
        thread->resume();
    } else {
        thread->cancel();
    }
    run.runToEnd(*thread);
    for (const auto& [work, seen] : run.FSeen)
        EXPECT_EQ(seen.FCompleted + seen.FCanceled, 1) << seen.FName;
    if (yes) {
        EXPECT_EQ(thread->progress().FResult, ErrorCodes::resOK);
        const Seen* photo = run.find("DCIM/100KXCAM/", "IMG_0001.JPG");
        ASSERT_NE(photo, nullptr);
        EXPECT_EQ(photo->FCompleted, 1);
        EXPECT_TRUE(photo->FBytes == cardPayload("IMG_0001.JPG"));
    } else {
        EXPECT_EQ(thread->progress().FResult, ErrorCodes::resCancelled);
    }
    EXPECT_TRUE(workFilesIn(small.path() / ".kx-scratch").empty());
}

INSTANTIATE_TEST_SUITE_P(Answers, ScanThreadFullScratch, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? std::string("Yes") : std::string("No"); });

TEST(ScanThread, DeletingAThreadBlockedOnAFullRingEndsIt)
{
    KX_REQUIRE_CARD_IMAGES();
    ScanRun run("blocked", {}, "card-fat32-holes.img");
    auto thread = run.start("card-fat32-holes.img");
    // Nobody takes events: the ring fills (the card holds more than 32 events' worth) and the
    // scan stops inside a callback.
    ASSERT_TRUE(eventually([&] { return run.FEngine.isScanning(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(thread->isRunning());
    const auto begin = std::chrono::steady_clock::now();
    thread.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
    EXPECT_TRUE(workFilesIn(run.FFolder / ".kx-scratch").empty());
}

}  // namespace
