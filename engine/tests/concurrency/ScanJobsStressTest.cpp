// The scan and save threads with the GUI thread's calls arriving at any moment: pause, resume
// and cancel while events are taken, pairs queued from another thread while the save thread
// pauses itself. Built and run under ThreadSanitizer with the concurrency label.

#include "CardImages.h"
#include "EngineTestSupport.h"
#include "ScanJobSupport.h"

#include "QMApp/SaveThread.h"
#include "QMApp/ScanThread.h"

#include <gtest/gtest.h>

#include <random>

namespace
{

using namespace KxScanJobTest;

TEST(ScanJobsStress, PauseResumeAndCancelWhileEventsAreTaken)
{
    KX_REQUIRE_CARD_IMAGES();
    // Round 0 only pauses and resumes; round 1 also cancels.
    for (int round = 0; round < 2; ++round) {
        auto disk = KxEngineTest::MemoryDisk::fromFile(KxEngineTest::cardImages() / "card-fat32.img");
        KxEngineTest::MemoryDeviceManager manager;
        manager.add("card", disk);
        QM::Quillmark engine(&manager);
        ASSERT_EQ(engine.rescanDevices(), ErrorCodes::resOK);
        ASSERT_EQ(engine.setFileSystemScan(true), ErrorCodes::resOK);
        const fs::path folder = KxTest::workDir() / ("stress-scan-" + std::to_string(round));
        fs::remove_all(folder);
        fs::create_directories(folder);
        QMApp::WorkDirectories scratch;
        useFolder(scratch, folder);
        QMApp::ScanThread thread(&engine, "card", scratch);
        ASSERT_TRUE(thread.start());
        // A fixed seed repeats the sequence of calls, though not their timing against the scan
        // thread.
        std::mt19937 random(round);
        // Counts the ends of each work file. emplace adds a 0 for an announced file but leaves an
        // existing count alone, so the tally does not depend on which event is taken first.
        std::map<std::string, int> ends;
        int step = 0;
        while (thread.isRunning()) {
            switch (random() % 4) {
            case 0: thread.pause(); break;
            case 1: thread.resume(); break;
            default: break;
            }
            // The && skips the increment in round 0, so only round 1 counts passes, and it cancels
            // once, on the twentieth.
            if (round % 2 == 1 && ++step == 20)
                thread.cancel();
            (void)thread.progress();
            // takeEvent gives null when nothing is waiting. The event belongs to the caller, who
            // deletes it after the last use of its name.
            while (QMApp::ScanThreadEvent* event = thread.takeEvent()) {
                if (event->FKind == QMApp::steFileRecoveryCompleted)
                    ++ends[static_cast<QMApp::ScanThreadEventFileRecoveryCompleted*>(event)->FWorkFileName];
                else if (event->FKind == QMApp::steFileRecoveryCanceled)
                    ++ends[static_cast<QMApp::ScanThreadEventFileRecoveryCanceled*>(event)->FWorkFileName];
                else
                    ends.emplace(static_cast<QMApp::ScanThreadEventFileRecoverable*>(event)->FWorkFileName, 0);
                delete event;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 20));
            if (step > 200)
                thread.resume();
        }
        // The thread can post events after the last take above and before isRunning turns false;
        // without this second pass their files would seem never to have ended.
        while (QMApp::ScanThreadEvent* event = thread.takeEvent()) {
            // Relies on the order of the kinds: both ends must have values from
            // steFileRecoveryCanceled up, and the announcement a lower one, or the cast below is
            // to the wrong type.
            if (event->FKind >= QMApp::steFileRecoveryCanceled) {
                const std::string& name = event->FKind == QMApp::steFileRecoveryCompleted
                                              ? static_cast<QMApp::ScanThreadEventFileRecoveryCompleted*>(event)->FWorkFileName
                                              : static_cast<QMApp::ScanThreadEventFileRecoveryCanceled*>(event)->FWorkFileName;
                ++ends[name];
            } else {
                ends.emplace(static_cast<QMApp::ScanThreadEventFileRecoverable*>(event)->FWorkFileName, 0);
            }
            delete event;
        }
        // A 0 is a file announced but never ended, a 2 one that ended twice. The rule holds for
        // the cancelled round as well.
        for (const auto& [name, count] : ends)
            EXPECT_EQ(count, 1) << name;
        // Looked at while the thread object still exists, so its destructor cannot be what emptied
        // the folder.
        EXPECT_TRUE(workFilesIn(folder / ".kx-scratch").empty());
    }
}

TEST(ScanJobsStress, SavePairsQueuedFromAnotherThreadWhileTheThreadPauses)
{
    const fs::path folder = KxTest::workDir() / "stress-save";
    fs::remove_all(folder);
    fs::create_directories(folder / "out");
    QMApp::SaveThread thread;
    thread.setPretendErrors(true);
    ASSERT_TRUE(thread.start());
    constexpr int Pairs = 200;
    std::thread producer([&] {
        for (int i = 0; i < Pairs; ++i) {
            // Each source is written before its pair is queued, so the save thread cannot find it
            // missing, and no two pairs share a target.
            const fs::path source = folder / ("QM" + std::to_string(i));
            writeAll(source, "x");
            thread.queueSave(source.string(), (folder / "out" / std::to_string(i)).string());
        }
    });
    int ends = 0;
    // Turns a lost pair or a pause that is not lifted into a failed count instead of an endless
    // loop.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ends < Pairs && std::chrono::steady_clock::now() < limit) {
        while (QMApp::SaveThreadEvent* event = thread.takeEvent()) {
            if (event->FKind == QMApp::steFileSaveCompleted)
                ++ends;
            else if (event->FKind == QMApp::steFileSaveFailed) {
                const auto result = static_cast<QMApp::SaveThreadEventFileSaveFailed*>(event)->FResult;
                // These two results are not an end: the same pair is queued again, from this
                // thread while the producer may be queuing too, and then the pause is lifted. The
                // pair is counted when its later event arrives.
                if (result == ErrorCodes::resOutOfSpace || result == ErrorCodes::resAccessDenied) {
                    thread.queueSave(event->FSource, event->FTarget);
                    thread.clearPaused();
                } else {
                    ++ends;
                }
            }
            delete event;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Needed even when the time limit has passed: the producer uses the locals by reference, and
    // destroying a joinable std::thread ends the program.
    producer.join();
    EXPECT_EQ(ends, Pairs);
}

}  // namespace
