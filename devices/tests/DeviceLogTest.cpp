// What a rescan tells the log: unreadable devices with their reason, an empty card reader
// without a word, the device map.

#include "linux/DeviceManagerImpl.h"
#include "FixtureDevicePaths.h"

#include "DeviceTrees.h"

#include "Devices/PhysicalDevice.h"
#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"
#include "Log/LogDispatcher.h"
#include "Log/LoggableCopy.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

using namespace Devices;

namespace
{

// Log sink that stores a copy of each dispatched line, because a line is passed by reference and
// need not outlive the call. ScopedCapture installs it, and the tests read its lines after the
// rescan has returned.
class CaptureSink : public Log::LogDispatcher
{
public:
    void dispatch(const Log::Loggable& line) override
    {
        // The lock only orders concurrent dispatches. FLines itself is read without it, so read
        // the lines once the logging is over.
        std::lock_guard lock(FMutex);
        FLines.push_back(Log::makeLoggableCopy(line));
    }
    void flush() override {}

    std::vector<std::unique_ptr<Log::LoggableCopy>> FLines;

private:
    std::mutex FMutex;
};

// Routes the global log into a CaptureSink for as long as the object lives. The previous
// dispatcher is fetched in the initializer list, before the constructor body replaces it, and the
// destructor puts it back even when an ASSERT leaves the test early.
class ScopedCapture
{
public:
    ScopedCapture() : FSink(std::make_shared<CaptureSink>()), FPrevious(Log::globalDispatcher())
    {
        Log::setGlobalDispatcher(FSink);
    }
    ~ScopedCapture() { Log::setGlobalDispatcher(FPrevious); }

    const std::vector<std::unique_ptr<Log::LoggableCopy>>& lines() const { return FSink->FLines; }

private:
    std::shared_ptr<CaptureSink> FSink;
    std::shared_ptr<Log::LogDispatcher> FPrevious;
};

using namespace FixtureDevicePaths;

}  // namespace

TEST(DeviceLog, UnreadableDevicesAreLoggedAndAnEmptyReaderIsQuiet)
{
    KX_REQUIRE_DEVICE_TREES();
    // Declared before the manager and so destroyed after it: what the manager logs from
    // construction to destruction lands in the capture.
    ScopedCapture capture;
    Linux::DeviceManagerImpl manager(DeviceTrees::roots("machine"));
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);

    const std::string sdaNode = (DeviceTrees::folder() / "machine/dev/sda").string();
    bool sdaReason = false;
    std::vector<std::string> mapLines;
    for (const auto& line : capture.lines()) {
        const std::string context = line->context();
        const std::string message = line->message();
        if (line->level() >= Log::llWarning) {
            // The card reader without a card is a state, not a fault.
            EXPECT_EQ(context.find(kSdb), std::string::npos) << message;
            // The message must match in full, with the node's path in the fixture tree and errno
            // 2, while the context need only contain the disk's identifier.
            if (message == "open " + sdaNode + ": No such file or directory (2)" &&
                context.find("Identifier=PD:" + kSda) != std::string::npos)
                sdaReason = true;
        }
        // The pattern fits the BEGIN and the END markers but not the entries between them, so the
        // comparison below checks the number and order of the markers only.
        if (line->level() == Log::llDebug && message.find("DEVICE MAP==") != std::string::npos)
            mapLines.push_back(message);
    }
    EXPECT_TRUE(sdaReason) << "no warning with the reason sda cannot be opened";
    EXPECT_EQ(mapLines, (std::vector<std::string>{"==BEGIN PHYSICAL DEVICE MAP==",
                                                  "==END PHYSICAL DEVICE MAP==",
                                                  "==BEGIN LOGICAL DEVICE MAP==",
                                                  "==END LOGICAL DEVICE MAP=="}));
    // Listed anyway, marked unreadable.
    const PhysicalDevice* sda = manager.findPhysicalDevice(("PD:" + kSda).c_str());
    ASSERT_NE(sda, nullptr);
    EXPECT_FALSE(sda->hasReadAccess());
    EXPECT_TRUE(sda->isReady());
}

TEST(DeviceLog, EmptyMachineLogsOnlyTheMapMarkers)
{
    KX_REQUIRE_DEVICE_TREES();
    ScopedCapture capture;
    Linux::DeviceManagerImpl manager(DeviceTrees::roots("empty"));
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
    std::vector<std::string> messages;
    for (const auto& line : capture.lines())
        messages.push_back(line->message());
    // Nothing is filtered by level here, so one extra line of any kind fails the test.
    EXPECT_EQ(messages, (std::vector<std::string>{"==BEGIN PHYSICAL DEVICE MAP==",
                                                  "==END PHYSICAL DEVICE MAP==",
                                                  "==BEGIN LOGICAL DEVICE MAP==",
                                                  "==END LOGICAL DEVICE MAP=="}));
}
