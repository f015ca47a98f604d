// The device-change watcher: what each announcement means, bursts folded into one
// notification on the creator's thread, handlers that go away meanwhile, and (as root) the
// real monitor hearing a loop device attached and detached.

#include "Utils/DeviceChangeWatcher.h"

#include "Platform/FileDescriptor.h"
#include "Platform/Pipe.h"

#include "KxTest/OtherBlockDevices.h"
#include "KxTest/TestEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

using namespace Utils;
using Platform::UdevEvent;
using namespace std::chrono_literals;

// Named, not anonymous: the test fixture below holds these and has external linkage.
namespace DeviceChangeWatcherTesting
{

UdevEvent blockEvent(const std::string& action, const std::string& devType, const std::string& name,
                     std::optional<uint64_t> size = std::nullopt)
{
    UdevEvent event;
    event.FAction = action;
    event.FSubsystem = "block";
    event.FDevType = devType;
    event.FSysName = name;
    event.FDevPath = "/devices/virtual/block/" + name;
    event.FSizeSectors = size;
    return event;
}

// Announcements a test hands in, waking the watcher's thread through a pipe as a socket would.
class FakeSource : public Platform::DeviceEventSource
{
public:
    struct Shared
    {
        std::mutex FLock;
        std::deque<UdevEvent> FEvents;
        Platform::FileDescriptor FRead, FWrite;
    };

    explicit FakeSource(std::shared_ptr<Shared> shared) : FShared(std::move(shared)) {}
    int descriptor() const override { return FShared->FRead.get(); }
    bool receive(UdevEvent& event) override
    {
        std::lock_guard<std::mutex> lock(FShared->FLock);
        char byte;
        size_t got = 0;
        (void)Platform::readSome(FShared->FRead, &byte, 1, got);
        if (FShared->FEvents.empty())
            return false;
        event = FShared->FEvents.front();
        FShared->FEvents.pop_front();
        return true;
    }

private:
    std::shared_ptr<Shared> FShared;
};

// The creator's thread: a queue of posted calls that the test runs when it likes.
class CallQueue
{
public:
    DeviceChangeWatcher::Dispatcher dispatcher()
    {
        return [this](std::function<void()> call) {
            std::lock_guard<std::mutex> lock(FLock);
            FCalls.push_back(std::move(call));
            FPosted.notify_all();
        };
    }
    /// Waits up to the time for at least count posted calls.
    bool waitFor(size_t count, std::chrono::milliseconds time)
    {
        std::unique_lock<std::mutex> lock(FLock);
        return FPosted.wait_for(lock, time, [&] { return FCalls.size() >= count; });
    }
    size_t runAll()
    {
        std::deque<std::function<void()>> calls;
        {
            std::lock_guard<std::mutex> lock(FLock);
            calls.swap(FCalls);
        }
        for (auto& call : calls)
            call();
        return calls.size();
    }

private:
    std::mutex FLock;
    std::condition_variable FPosted;
    std::deque<std::function<void()>> FCalls;
};

struct Recorder : DeviceChangeWatcherEventHandler
{
    std::vector<DeviceChangeEvent> FEvents;
    std::function<void()> FOnCall;
    void onDeviceChange(const DeviceChangeEvent& event) override
    {
        FEvents.push_back(event);
        if (FOnCall)
            FOnCall();
    }
};

}  // namespace DeviceChangeWatcherTesting

using namespace DeviceChangeWatcherTesting;

// A watcher over a fake source whose calls are queued for the test to run.
class WatcherRig : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FShared = std::make_shared<FakeSource::Shared>();
        ASSERT_EQ(Platform::createPipe(FShared->FRead, FShared->FWrite), 0);
        ASSERT_EQ(Platform::setNonBlocking(FShared->FRead), 0);
        FWatcher.create(FQueue.dispatcher(), std::make_unique<FakeSource>(FShared));
        ASSERT_TRUE(FWatcher.isListening());
    }

    void feed(std::initializer_list<UdevEvent> events)
    {
        std::lock_guard<std::mutex> lock(FShared->FLock);
        for (const UdevEvent& event : events) {
            FShared->FEvents.push_back(event);
            const char byte = 1;
            size_t put = 0;
            (void)Platform::writeSome(FShared->FWrite, &byte, 1, put);
        }
    }

    std::shared_ptr<FakeSource::Shared> FShared;
    CallQueue FQueue;
    DeviceChangeWatcher FWatcher;
};

TEST(DeviceChangeClassification, EachAnnouncementGivesItsEventOrNone)
{
    struct Case
    {
        const char* FWhat;
        UdevEvent FEvent;
        std::optional<uint64_t> FPreviousLoopSize;  // known size of the loop disk before
        bool FCalls;
        bool FArrived, FVolume, FMedia;
    };
    UdevEvent fsDisk = blockEvent("add", "disk", "sdb", 1000);
    fsDisk.FFsType = "vfat";
    UdevEvent otherSubsystem = blockEvent("add", "disk", "sdb");
    otherSubsystem.FSubsystem = "usb";
    UdevEvent mediaIn = blockEvent("change", "disk", "sdc", 2048);
    mediaIn.FDiskMediaChange = true;
    UdevEvent mediaOut = blockEvent("change", "disk", "sdc", 0);
    mediaOut.FDiskMediaChange = true;
    const Case cases[] = {
        {"disk added", blockEvent("add", "disk", "sdb", 1000), {}, true, true, false, false},
        {"partition added", blockEvent("add", "partition", "sdb1", 900), {}, true, true, true, false},
        {"disk with a file system added", fsDisk, {}, true, true, true, false},
        {"partition removed", blockEvent("remove", "partition", "sdb1"), {}, true, false, true, false},
        {"disk removed", blockEvent("remove", "disk", "sdb"), {}, true, false, false, false},
        {"card inserted", mediaIn, {}, true, true, true, true},
        {"card taken out", mediaOut, {}, true, false, true, true},
        {"plain disk change", blockEvent("change", "disk", "sdc", 2048), {}, false, false, false, false},
        {"loop attached", blockEvent("change", "disk", "loop3", 4096), 0, true, true, true, true},
        {"loop detached", blockEvent("change", "disk", "loop3", 0), 4096, true, false, true, true},
        {"loop resized", blockEvent("change", "disk", "loop3", 8192), 4096, false, false, false, false},
        {"loop still empty", blockEvent("change", "disk", "loop3", 0), 0, false, false, false, false},
        {"loop first seen attached", blockEvent("change", "disk", "loop3", 4096), {}, true, true, true, true},
        {"partition change", blockEvent("change", "partition", "sdb1", 900), {}, false, false, false, false},
        {"bind", blockEvent("bind", "disk", "sdb", 1000), {}, false, false, false, false},
        {"move", blockEvent("move", "partition", "sdb1", 900), {}, false, false, false, false},
        {"not a block device", otherSubsystem, {}, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        LoopDiskSizes sizes;
        if (c.FPreviousLoopSize)
            sizes[c.FEvent.FDevPath] = *c.FPreviousLoopSize;
        const std::optional<DeviceChangeEvent> change = classifyDeviceEvent(c.FEvent, sizes);
        ASSERT_EQ(change.has_value(), c.FCalls);
        if (!change)
            continue;
        EXPECT_EQ(change->FArrived, c.FArrived);
        EXPECT_EQ(change->FVolume, c.FVolume);
        EXPECT_EQ(change->FMedia, c.FMedia);
    }
}

TEST(DeviceChangeClassification, RepeatedLoopChangesCountOnceAndARemovedLoopIsForgotten)
{
    LoopDiskSizes sizes;
    EXPECT_TRUE(classifyDeviceEvent(blockEvent("add", "disk", "loop5", 0), sizes));
    EXPECT_TRUE(classifyDeviceEvent(blockEvent("change", "disk", "loop5", 64), sizes));
    EXPECT_FALSE(classifyDeviceEvent(blockEvent("change", "disk", "loop5", 64), sizes));
    EXPECT_TRUE(classifyDeviceEvent(blockEvent("change", "disk", "loop5", 0), sizes));
    EXPECT_FALSE(classifyDeviceEvent(blockEvent("change", "disk", "loop5", 0), sizes));
    EXPECT_TRUE(classifyDeviceEvent(blockEvent("remove", "disk", "loop5"), sizes));
    EXPECT_TRUE(sizes.empty());
}

TEST_F(WatcherRig, ABurstBecomesOneNotificationOnTheCreatorsThread)
{
    Recorder recorder;
    FWatcher.addHandler(&recorder);
    FWatcher.addHandler(&recorder);  // once only
    UdevEvent media = blockEvent("change", "disk", "sdd", 100);
    media.FDiskMediaChange = true;
    // What one stick gives: the disk, its partitions, a bind and a media change.
    feed({blockEvent("add", "disk", "sdd", 100), blockEvent("bind", "disk", "sdd", 100),
          blockEvent("add", "partition", "sdd1", 90), blockEvent("add", "partition", "sdd2", 9), media});
    ASSERT_TRUE(FQueue.waitFor(1, 3s));
    // Nothing of the burst is left for a second notification.
    EXPECT_FALSE(FQueue.waitFor(2, 2 * DeviceChangeWatcher::kBurstWindow));
    EXPECT_TRUE(recorder.FEvents.empty()) << "called before the creator's thread ran the call";
    EXPECT_EQ(FQueue.runAll(), 1u);
    ASSERT_EQ(recorder.FEvents.size(), 1u);
    EXPECT_TRUE(recorder.FEvents[0].FArrived);
    EXPECT_TRUE(recorder.FEvents[0].FVolume);
    EXPECT_TRUE(recorder.FEvents[0].FMedia);

    // Announcements that mean nothing give no notification at all.
    feed({blockEvent("bind", "disk", "sdd", 100), blockEvent("change", "partition", "sdd1", 90)});
    EXPECT_FALSE(FQueue.waitFor(1, 2 * DeviceChangeWatcher::kBurstWindow));

    // A later burst is a notification of its own.
    feed({blockEvent("remove", "partition", "sdd1"), blockEvent("remove", "disk", "sdd")});
    ASSERT_TRUE(FQueue.waitFor(1, 3s));
    FQueue.runAll();
    ASSERT_EQ(recorder.FEvents.size(), 2u);
    EXPECT_FALSE(recorder.FEvents[1].FArrived);
}

TEST_F(WatcherRig, HandlersRemovedMeanwhileAreNotCalled)
{
    Recorder first, second, third;
    // Whichever runs first removes the other two; exactly one is called.
    auto removeOthers = [&](Recorder* self) {
        for (Recorder* other : {&first, &second, &third})
            if (other != self)
                FWatcher.removeHandler(other);
    };
    first.FOnCall = [&] { removeOthers(&first); };
    second.FOnCall = [&] { removeOthers(&second); };
    third.FOnCall = [&] { removeOthers(&third); };
    FWatcher.addHandler(&first);
    FWatcher.addHandler(&second);
    FWatcher.addHandler(&third);
    FWatcher.removeHandler(nullptr);  // unknown: ignored
    feed({blockEvent("add", "disk", "sde", 10)});
    ASSERT_TRUE(FQueue.waitFor(1, 3s));
    FQueue.runAll();
    EXPECT_EQ(first.FEvents.size() + second.FEvents.size() + third.FEvents.size(), 1u);
}

TEST_F(WatcherRig, ANotificationQueuedWhenTheWatcherIsDestroyedCallsNobody)
{
    Recorder recorder;
    FWatcher.addHandler(&recorder);
    feed({blockEvent("add", "disk", "sdf", 10)});
    ASSERT_TRUE(FQueue.waitFor(1, 3s));
    const auto start = std::chrono::steady_clock::now();
    FWatcher.destroy();
    // The thread sleeps in its wait, never in a poll loop: the stop request ends it at once
    // (the bound is loose for a loaded machine).
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_FALSE(FWatcher.isListening());
    FQueue.runAll();
    EXPECT_TRUE(recorder.FEvents.empty());
}

TEST(DeviceChangeWatcher, WithoutASourceItListensToNothing)
{
    CallQueue queue;
    DeviceChangeWatcher watcher;
    watcher.create(queue.dispatcher(), nullptr);
    EXPECT_FALSE(watcher.isListening());
    Recorder recorder;
    watcher.addHandler(&recorder);
    watcher.removeHandler(&recorder);
}

TEST(DeviceChangeWatcher, TheSystemMonitorHearsALoopDeviceAttachedAndDetached)
{
    if (!KxTest::loopDevicesAvailable())
        GTEST_SKIP() << "loop devices need root";
    CallQueue queue;
    DeviceChangeWatcher watcher;
    watcher.create(queue.dispatcher());
    if (!watcher.isListening())
        GTEST_SKIP() << "no netlink socket for device announcements here";
    Recorder recorder;
    watcher.addHandler(&recorder);

    const std::filesystem::path image = KxTest::workDir() / "watcher.img";
    { std::ofstream(image, std::ios::binary | std::ios::trunc).put('\0'); }
    std::filesystem::resize_file(image, 1 << 20);
    // Other tests may attach and detach loop devices meanwhile, so the last event need not be
    // ours: wait for an event of the kind expected among those heard from now on. A burst that
    // also holds another device's arrival is an arrival: while other devices change, any
    // notification will do.
    KxTest::OtherBlockDevices others;
    const auto hears = [&](bool arrived) {
        const size_t from = recorder.FEvents.size();
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < until) {
            queue.waitFor(1, 100ms);
            queue.runAll();
            for (size_t i = from; i < recorder.FEvents.size(); ++i)
                if (recorder.FEvents[i].FArrived == arrived || others.changed())
                    return true;
        }
        return false;
    };
    std::optional<KxTest::LoopDevice> loop(std::in_place, image);
    ASSERT_TRUE(loop->valid());
    others.setOwn(std::filesystem::path(loop->device()).filename().string());
    EXPECT_TRUE(hears(true)) << "no notification for attaching " << loop->device();
    others.settle();
    const std::string name = std::filesystem::path(loop->device()).filename().string();
    loop.reset();
    // Another test may attach the freed device at once: its size, read when the event is
    // handled, is then that of the new backing file, and the watcher sees no change at all.
    const bool heard = hears(false);
    EXPECT_TRUE(heard || std::filesystem::exists("/sys/block/" + name + "/loop/backing_file"))
        << "no notification for detaching";
}
