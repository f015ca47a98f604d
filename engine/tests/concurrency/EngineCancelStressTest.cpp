// Cancel, pause and resume from another thread while a file-system or content scan writes
// files: every accepted file ends exactly once, whatever the moment.

#include "../CardImages.h"
#include "../EngineTestContentTypes.h"
#include "../EngineTestSupport.h"
#include "QM/Quillmark.h"

#include <gtest/gtest.h>

#include <random>

namespace
{

using KxEngineTest::MemoryDeviceManager;
using KxEngineTest::MemoryDisk;
using KxEngineTest::RecordingHandler;

TEST(EngineCancelStress, EveryAcceptedFileEndsOnceWhateverTheMomentOfTheCancel)
{
    KX_REQUIRE_CARD_IMAGES();
    KxEngineTest::registerTestContentType();
    auto disk = MemoryDisk::fromFile(KxEngineTest::cardImages() / "card-fat16.img");
    // Files for the content scan too: blobs of the test type in the card's free space.
    for (uint64_t i = 0; i < 40; ++i) {
        const std::vector<uint8_t> blob = KxEngineTest::blob(20000, 0, uint8_t(i));
        std::copy(blob.begin(), blob.end(), disk->FBytes.end() - (i + 1) * 32768);
    }
    disk->FBadBlocks[disk->blockCount() / 2] = ErrorCodes::resIOError;  // defects on both threads too
    MemoryDeviceManager manager;
    manager.add("card.img", disk);
    QM::Quillmark engine(&manager);
    ASSERT_EQ(engine.rescanDevices(), ErrorCodes::resOK);
    QM::Device* device = engine.findVirtualDevice("card.img");

    std::mt19937 random(27);
    for (int round = 0; round < 12; ++round) {
        RecordingHandler handler;
        engine.setEventHandler(&handler);
        // File-system and content scans by turns.
        ASSERT_EQ(engine.setFileSystemScan(round % 2 == 0), ErrorCodes::resOK);
        ASSERT_EQ(engine.setScannerMode(1), ErrorCodes::resOK);
        const auto delay = std::chrono::microseconds(random() % 60000);
        const bool togglePause = round % 3 == 1;

        std::atomic<bool> done{false};
        ErrorCodes::EResult result = ErrorCodes::resInternalError;
        std::thread scanner([&] {
            result = engine.scan(device);
            done = true;
        });
        std::thread controller([&] {
            std::this_thread::sleep_for(delay);
            if (togglePause) {
                (void)engine.pause();
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                (void)engine.resume();
            }
            (void)engine.cancelScan();  // 22 when the scan has already ended
            (void)engine.isScanning();
        });
        controller.join();
        scanner.join();
        engine.setEventHandler(nullptr);

        EXPECT_TRUE(result == ErrorCodes::resOK || result == ErrorCodes::resCancelled) << result;
        EXPECT_FALSE(engine.isScanning());
        for (const KxEngineTest::RecordedFile& file : handler.FFiles) {
            EXPECT_EQ(file.FCompleted + file.FCanceled, 1) << "round " << round << " " << file.FName;
            // A queued file's writer ends once; one handed back before queuing is never ended.
            EXPECT_LE(file.FWriter->FFinishes + file.FWriter->FAborts, 1) << file.FName;
            EXPECT_EQ(file.FWriter->FFinishes, file.FCompleted) << file.FName;
        }
    }
}

}  // namespace
