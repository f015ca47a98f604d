#include "Utils/DeviceChangeWatcher.h"

#include "Log/Log.h"
#include "Platform/FileDescriptor.h"
#include "Platform/Pipe.h"
#include "Platform/Thread.h"

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace Utils
{
namespace
{

using Handlers = std::set<DeviceChangeWatcherEventHandler*>;

bool isLoopDisk(const Platform::UdevEvent& event)
{
    return event.FDevType == "disk" && event.FSysName.rfind("loop", 0) == 0;
}

void merge(std::optional<DeviceChangeEvent>& pending, const DeviceChangeEvent& event)
{
    if (!pending) {
        pending = event;
        return;
    }
    pending->FArrived = pending->FArrived || event.FArrived;
    pending->FVolume = pending->FVolume || event.FVolume;
    pending->FMedia = pending->FMedia || event.FMedia;
}

// Runs on the creator's thread: every handler registered now, unless an earlier one of the
// same notification removed it (or destroyed the watcher).
void notify(const std::weak_ptr<Handlers>& weakHandlers, const DeviceChangeEvent& event)
{
    const std::shared_ptr<Handlers> handlers = weakHandlers.lock();
    if (!handlers)
        return;
    const std::vector<DeviceChangeWatcherEventHandler*> copy(handlers->begin(), handlers->end());
    for (DeviceChangeWatcherEventHandler* handler : copy) {
        if (handlers->count(handler) != 0)
            handler->onDeviceChange(event);
    }
}

}  // namespace

std::optional<DeviceChangeEvent> classifyDeviceEvent(const Platform::UdevEvent& event, LoopDiskSizes& loopSizes)
{
    if (event.FSubsystem != "block")
        return std::nullopt;
    DeviceChangeEvent change;
    change.FVolume = event.FDevType == "partition" || !event.FFsType.empty();

    // A loop disk's size tells whether a backing file is attached; remember it so that a
    // "change" that keeps it (udev sends several) is not taken for an attachment again.
    std::optional<uint64_t> previousLoopSize;
    if (isLoopDisk(event)) {
        const auto known = loopSizes.find(event.FDevPath);
        if (known != loopSizes.end())
            previousLoopSize = known->second;
        if (event.FAction == "remove")
            loopSizes.erase(event.FDevPath);
        else if (event.FSizeSectors)
            loopSizes[event.FDevPath] = *event.FSizeSectors;
    }

    if (event.FAction == "add") {
        change.FArrived = true;
        return change;
    }
    if (event.FAction == "remove")
        return change;
    if (event.FAction != "change" || event.FDevType != "disk")
        return std::nullopt;

    const bool hasSize = event.FSizeSectors.has_value() && *event.FSizeSectors != 0;
    bool mediumChanged = event.FDiskMediaChange;
    if (!mediumChanged && isLoopDisk(event) && event.FSizeSectors) {
        // Unknown before: whatever the size is now, something was attached or detached.
        mediumChanged = !previousLoopSize || ((*previousLoopSize != 0) != hasSize);
    }
    if (!mediumChanged)
        return std::nullopt;
    change.FVolume = true;
    change.FMedia = true;
    change.FArrived = hasSize;
    return change;
}

class DeviceChangeWatcher::Impl
{
public:
    Impl(Dispatcher dispatcher, std::unique_ptr<Platform::DeviceEventSource> source)
        : FHandlers(std::make_shared<Handlers>()), FDispatcher(std::move(dispatcher)), FSource(std::move(source))
    {
        if (!FSource) {
            KX_LOG_GLOBAL(Log::llWarning) << "No device monitor: devices that come and go are not noticed";
            return;
        }
        if (Platform::createPipe(FWakeRead, FWakeWrite) != 0 || Platform::setNonBlocking(FWakeRead) != 0) {
            KX_LOG_GLOBAL(Log::llWarning) << "No wake-up pipe for the device monitor";
            FSource.reset();
            return;
        }
        FThread = std::thread([this] { run(); });
    }

    ~Impl()
    {
        if (FThread.joinable()) {
            FStop.store(true);
            const char byte = 1;
            size_t put = 0;
            (void)Platform::writeSome(FWakeWrite, &byte, 1, put);
            FThread.join();
        }
        FHandlers->clear();
    }

    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    [[nodiscard]] bool isListening() const { return FThread.joinable(); }

    std::shared_ptr<Handlers> FHandlers;

private:
    void run()
    {
        Platform::setThreadName(Platform::currentThreadId(), "DeviceWatcher");
        LoopDiskSizes loopSizes;
        std::optional<DeviceChangeEvent> pending;
        std::chrono::steady_clock::time_point deadline;
        while (!FStop.load()) {
            int timeout = -1;
            if (pending) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                timeout = static_cast<int>(std::max<int64_t>(0, left.count() + 1));
            }
            Platform::waitReadable({FSource->descriptor(), FWakeRead.get()}, timeout);
            if (FStop.load())
                break;
            Platform::UdevEvent event;
            while (FSource->receive(event)) {
                const std::optional<DeviceChangeEvent> change = classifyDeviceEvent(event, loopSizes);
                if (!change)
                    continue;
                if (!pending)
                    deadline = std::chrono::steady_clock::now() + kBurstWindow;
                merge(pending, *change);
            }
            if (pending && std::chrono::steady_clock::now() >= deadline) {
                const DeviceChangeEvent change = *pending;
                pending.reset();
                std::weak_ptr<Handlers> handlers = FHandlers;
                FDispatcher([handlers, change] { notify(handlers, change); });
            }
        }
    }

    Dispatcher FDispatcher;
    std::unique_ptr<Platform::DeviceEventSource> FSource;
    Platform::FileDescriptor FWakeRead;
    Platform::FileDescriptor FWakeWrite;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

DeviceChangeWatcher::DeviceChangeWatcher() = default;

DeviceChangeWatcher::~DeviceChangeWatcher() { destroy(); }

void DeviceChangeWatcher::create(Dispatcher dispatcher, std::unique_ptr<Platform::DeviceEventSource> source)
{
    destroy();
    FImpl = std::make_unique<Impl>(std::move(dispatcher), std::move(source));
}

void DeviceChangeWatcher::create(Dispatcher dispatcher) { create(std::move(dispatcher), Platform::openUdevMonitor()); }

void DeviceChangeWatcher::destroy() { FImpl.reset(); }

bool DeviceChangeWatcher::isListening() const { return FImpl && FImpl->isListening(); }

void DeviceChangeWatcher::addHandler(DeviceChangeWatcherEventHandler* handler)
{
    if (FImpl && handler)
        FImpl->FHandlers->insert(handler);
}

void DeviceChangeWatcher::removeHandler(DeviceChangeWatcherEventHandler* handler)
{
    if (FImpl)
        FImpl->FHandlers->erase(handler);
}

}  // namespace Utils
