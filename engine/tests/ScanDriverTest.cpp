// The scan driver: settings checked against the device, what every scan leaves behind, and
// the progress throttle.

#include "EngineTestSupport.h"
#include "QM/Quillmark.h"
#include "QM/QuillmarkImpl.h"
#include "Utils/Time.h"

#include <gtest/gtest.h>

namespace
{

using KxEngineTest::MemoryDevice;
using KxEngineTest::MemoryDeviceManager;
using KxEngineTest::MemoryDisk;
using KxEngineTest::RecordingHandler;

// One row of settings for fixScanParameters() and what it must make of them: either the end block
// it settles on or the exact reason it logs for refusing.
struct WindowCase
{
    const char* FLabel;
    // In bytes. With 0 the window is not worked out at all, and the end block stays 0.
    uint32_t FVirtualBlockSize;
    // In native blocks. An end of 0 asks for the last whole virtual block: 4096 bytes are 8 native
    // blocks, so from 8 there are 1992 / 8 = 249 of them and the end is 2000. From 1995 only 5
    // blocks remain, so the end equals the begin and the window is refused.
    uint64_t FBegin, FEnd;
    // In bytes within a block, the end being exclusive. The limit is the virtual block size when
    // one is set, which is why 4096 passes there while 513 fails on plain 512-byte blocks.
    uint32_t FSectorBegin, FSectorEnd;
    bool FAccepted;
    uint64_t FFixedEnd;         ///< the end block after the check (when accepted)
    // Compared as a whole string, including the backslash before the bracket in the range message.
    // It is null for accepted rows and must not be read for them.
    const char* FLogMessage;    ///< the debug line of a refusal
};

// A device of 512-byte blocks, 2000 of them.
const WindowCase kWindowCases[] = {
    {"whole device", 0, 0, 0, 0, 0, true, 0, nullptr},
    {"sector offsets 0 and 0 mean end 1", 0, 0, 0, 0, 0, true, 0, nullptr},
    {"equal sector offsets", 0, 0, 0, 3, 3, false, 0, "Sector begin offset 3 >= Sector end offset 3"},
    {"sector end past the block", 0, 0, 0, 0, 513, false, 0, "Sector end offset 513 larger than block size 512"},
    {"sector end within a virtual block", 4096, 0, 0, 0, 4096, true, 2000, nullptr},
    {"virtual block size not a multiple", 1000, 0, 0, 0, 1, false, 0,
     "Virtual block size 1000 not a multiple of native block size 512"},
    {"begin outside the device", 512, 2000, 2001, 0, 1, false, 0, "Native begin block 2000 outside valid range \\[0, 2000>"},
    {"window of whole virtual blocks, counted in bytes", 4096, 8, 16, 0, 1, true, 16, nullptr},
    {"window not whole virtual blocks", 4096, 8, 12, 0, 1, false, 0,
     "Native block count 4 not a multiple of virtual block size 4096"},
    {"end past the device", 512, 8, 2001, 0, 1, false, 0, "Native end block 2001 larger than block count 2000"},
    {"derived end: whole virtual blocks from the begin", 4096, 8, 0, 0, 1, true, 8 + 249 * 8, nullptr},
    {"derived end: the whole device", 4096, 0, 0, 0, 1, true, 2000, nullptr},
    {"derived end: less than one virtual block left", 4096, 1995, 0, 0, 1, false, 0,
     "Native begin block 1995 not less than Native end block 1995"},
};

class FixScanParameters : public ::testing::TestWithParam<WindowCase>
{
};

TEST_P(FixScanParameters, ChecksTheWindowAgainstTheDevice)
{
    const WindowCase& c = GetParam();
    auto disk = std::make_shared<MemoryDisk>(512, std::vector<uint8_t>(2000 * 512));
    MemoryDevice device("disk.img", disk);
    // No device manager is needed, because the handle below is built directly around the device.
    QM::QuillmarkImpl engine(nullptr);
    QM::Device handle(&engine, &device);
    // The fields are written directly, so each combination reaches the check exactly as the table
    // gives it.
    engine.FVirtualBlockSize = c.FVirtualBlockSize;
    engine.FNativeBeginBlock = c.FBegin;
    engine.FNativeEndBlock = c.FEnd;
    engine.FSectorBeginOffset = c.FSectorBegin;
    engine.FSectorEndOffset = c.FSectorEnd;

    // Has to exist before the call, or the refusal line would be missed.
    KxEngineTest::LogCapture capture;
    EXPECT_EQ(engine.fixScanParameters(handle), c.FAccepted) << c.FLabel;
    const auto lines = capture.messages("QM::QuillmarkImpl::fixScanParameters", Log::llDebug);
    if (c.FAccepted) {
        EXPECT_EQ(engine.FNativeEndBlock, c.FFixedEnd) << c.FLabel;
        // Holds even for rows that give 0 and 0, where the check raises the end to 1.
        EXPECT_GE(engine.FSectorEndOffset, 1u) << c.FLabel;
    } else {
        // An assertion rather than an expectation, since the next line reads the first element.
        ASSERT_EQ(lines.size(), 1u) << c.FLabel;
        EXPECT_EQ(lines[0], c.FLogMessage) << c.FLabel;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FixScanParameters, ::testing::ValuesIn(kWindowCases));

TEST(ScanDriver, RefusesDevicesItCannotScanAndStaysIdle)
{
    MemoryDeviceManager manager;
    MemoryDevice& device = manager.add("card.img", std::make_shared<MemoryDisk>(512, std::vector<uint8_t>(65536)));
    QM::Quillmark engine(&manager);
    ASSERT_EQ(engine.rescanDevices(), ErrorCodes::resOK);
    QM::Device* handle = engine.findVirtualDevice("card.img");
    ASSERT_NE(handle, nullptr);

    // The manager returned a reference to the device it holds, so changes made here are seen by
    // the next scan through the same handle.
    device.FReady = false;
    EXPECT_EQ(engine.scan(handle), ErrorCodes::resNotReady);
    // A refused scan must not leave the engine marked as busy.
    EXPECT_FALSE(engine.isScanning());

    device.FReady = true;
    // The device is ready again, so the scan gets as far as opening a reader, and the reader's own
    // error must come back unchanged.
    device.FReaderResult = ErrorCodes::resAccessDenied;
    EXPECT_EQ(engine.scan(handle), ErrorCodes::resAccessDenied);
    EXPECT_FALSE(engine.isScanning());

    // A handle with no device behind it gets the same answer as a device that is not ready.
    QM::Device none(&engine.impl(), static_cast<Devices::VirtualDevice*>(nullptr));
    EXPECT_EQ(engine.scan(&none), ErrorCodes::resNotReady);
}

TEST(ScanDriver, ADeviceWithoutBlocksIsRefusedAlikeByEveryScanMode)
{
    MemoryDeviceManager manager;
    manager.add("empty.img", std::make_shared<MemoryDisk>(512, std::vector<uint8_t>()));
    QM::Quillmark engine(&manager);
    ASSERT_EQ(engine.rescanDevices(), ErrorCodes::resOK);
    QM::Device* handle = engine.findVirtualDevice("empty.img");
    ASSERT_NE(handle, nullptr);
    // Two scan kinds and three depths give six combinations, each of which must refuse the empty
    // device with the same result.
    for (bool fileSystem : {true, false}) {
        for (int depth : {0, 1, 2}) {
            ASSERT_EQ(engine.setFileSystemScan(fileSystem), ErrorCodes::resOK);
            ASSERT_EQ(engine.setAnalysisDepth(depth), ErrorCodes::resOK);
            EXPECT_EQ(engine.scan(handle), ErrorCodes::resInvalidParameter) << fileSystem << " " << depth;
            EXPECT_FALSE(engine.isScanning());
        }
    }
}

TEST(ScanDriver, EveryScanClearsTheWindowAndSectorSettings)
{
    MemoryDeviceManager manager;
    manager.add("card.img", std::make_shared<MemoryDisk>(512, std::vector<uint8_t>(65536)));
    QM::Quillmark engine(&manager);
    ASSERT_EQ(engine.rescanDevices(), ErrorCodes::resOK);
    QM::Device* handle = engine.findVirtualDevice("card.img");
    ASSERT_EQ(engine.setFileSystemScan(true), ErrorCodes::resOK);

    // A window that does not fit fails the scan, and is gone afterwards.
    ASSERT_EQ(engine.setScanRange(512, 200, 400), ErrorCodes::resOK);
    // A valid sector range by itself. It is set so that its clearing can be seen, although the
    // scan fails because of the window: 65536 bytes are 128 blocks, and the window begins at 200.
    ASSERT_EQ(engine.setSectorRange(3, 7), ErrorCodes::resOK);
    EXPECT_EQ(engine.scan(handle), ErrorCodes::resInvalidConfiguration);
    // A reference to the live engine state, so the check after the second scan reads fresh values
    // through it.
    const QM::QuillmarkImpl& impl = engine.impl();
    EXPECT_EQ(impl.FVirtualBlockSize, 0u);
    EXPECT_EQ(impl.FNativeBeginBlock, 0u);
    EXPECT_EQ(impl.FNativeEndBlock, 0u);
    EXPECT_EQ(impl.FSectorBeginOffset, 0u);
    EXPECT_EQ(impl.FSectorEndOffset, 0u);

    // A blank device: no file system, nothing reported, result 0; the window is gone again.
    RecordingHandler handler;
    engine.setEventHandler(&handler);
    // Fits this time: an end of 0 is derived from the device, giving 16 virtual blocks of 4096
    // bytes.
    ASSERT_EQ(engine.setScanRange(4096, 0, 0), ErrorCodes::resOK);
    EXPECT_EQ(engine.scan(handle), ErrorCodes::resOK);
    EXPECT_EQ(handler.FOffered, 0);
    EXPECT_EQ(impl.FVirtualBlockSize, 0u);
    EXPECT_FALSE(engine.isScanning());
}

TEST(ScanDriver, ProgressReportsAreThrottledUnlessForced)
{
    QM::QuillmarkImpl engine(nullptr);
    RecordingHandler handler;
    engine.setEventHandler(&handler);
    // Each step reads the clock anew: a loaded machine may pause between the steps.
    const auto now = [] { return Utils::Time::now().unixTimeUS(); };

    engine.FScanStartTime = now();
    engine.FLastProgressTime = now();  // just reported: not yet
    engine.setProgress(5, 10);
    EXPECT_TRUE(handler.FProgress.empty());

    // A last report at time 0 lies so far back that the throttle cannot hold the next one.
    engine.FLastProgressTime = 0;  // forced
    // One hour ahead in microseconds. The times are unsigned, so a plain subtraction would wrap to
    // a huge duration instead of going negative.
    engine.FScanStartTime = now() + 3600000000ull;  // a clock that went back
    engine.FBytesRead = 4096;
    engine.FBytesReadSinceProgress = 4096;
    engine.setProgress(6, 10);
    ASSERT_EQ(handler.FProgress.size(), 1u);
    EXPECT_EQ(handler.FProgress[0].FCurrent, 6u);
    EXPECT_EQ(handler.FProgress[0].FEnd, 10u);
    // A start ahead of the clock: no division, an average of 0.
    EXPECT_EQ(handler.FProgress[0].FAverage, 0u);

    // The forced report must have stored its own time, otherwise this call would report again.
    engine.notifyProgress();  // just reported
    EXPECT_EQ(handler.FProgress.size(), 1u);

    // One reading serves both times below, so the two intervals stay exactly one second apart.
    const uint64_t later = now();
    engine.FScanStartTime = later - 2000000;  // 2 s ago
    engine.FLastProgressTime = later - 1000000;
    engine.FBytesRead = 8000000;
    engine.FBytesReadSinceProgress = 3000000;
    engine.notifyProgress();
    ASSERT_EQ(handler.FProgress.size(), 2u);
    // 8000000 bytes over 2 s give the average, and 3000000 bytes over the 1 s since the last
    // report give the rate. The margin of a tenth covers the time that passes before the engine
    // reads the clock.
    EXPECT_NEAR(double(handler.FProgress[1].FAverage), 4000000.0, 400000.0);
    EXPECT_NEAR(double(handler.FProgress[1].FRate), 3000000.0, 300000.0);
}

TEST(ScanDriver, DescribesItselfWithTheLimitsAndProgress)
{
    QM::QuillmarkImpl engine(nullptr);
    engine.FCurrentProgress = 3;
    engine.FCurrentProgressEnd = 9;
    std::ostringstream out;
    {
        // The inner block ends the describer's life before the text is read.
        Log::ObjectDescriber describer(out);
        Log::describeObject(engine, describer);
    }
    // The memory limit is 1 GiB and is not set in this test, so a changed default shows up here.
    // Only this run of fields is matched, and others may stand around it.
    EXPECT_NE(out.str().find("CacheMemoryLimit=1073741824 IOLimit=0 CurrentProgress=3 CurrentProgressEnd=9"),
              std::string::npos)
        << out.str();
}

}  // namespace
