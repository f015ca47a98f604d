#pragma once
// Tells interested objects on the GUI thread that a device or a medium arrived or went away.
// A thread of the watcher's own listens to the system's block-device announcements
// (Platform::DeviceEventSource, a udev monitor), turns each into an arrival or a removal, and
// folds a burst of them (one stick gives several: the disk, its partitions, a media change)
// arriving within kBurstWindow into one notification. That notification is handed to the
// dispatcher its creator passes, which must run it on the creator's thread (the GUI's posts
// it with wxTheApp->CallAfter, a test's queues it); there every registered handler is called.
//
// Creation, destruction, adding and removing handlers and every handler call happen on the
// creator's thread. The watcher never polls: its thread sleeps until an announcement or the
// stop request arrives, so destruction returns at once. A notification still queued in the
// dispatcher when the watcher is destroyed calls nobody.

#include "Platform/UdevMonitor.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace Utils
{

struct DeviceChangeEvent
{
    bool FArrived = false;  ///< an arrival (true) or a completed removal (false)
    bool FVolume = false;   ///< about a volume: a partition or a disk holding a file system
    bool FMedia = false;    ///< a medium in a drive changed, not the drive itself
};

class DeviceChangeWatcherEventHandler
{
public:
    virtual ~DeviceChangeWatcherEventHandler() = default;
    virtual void onDeviceChange(const DeviceChangeEvent& event) = 0;
};

/// The sizes of loop disks seen so far, which decide whether a "change" attached or detached
/// a backing file.
using LoopDiskSizes = std::map<std::string, uint64_t>;

/// What one announcement means, or nothing when it concerns no arrival or removal: add
/// arrives, remove leaves; a disk "change" with DISK_MEDIA_CHANGE=1, or a loop disk whose size
/// turned to or from 0, is a medium (arrived when the size is now non-zero); other actions and
/// other subsystems give nothing.
[[nodiscard]] std::optional<DeviceChangeEvent> classifyDeviceEvent(const Platform::UdevEvent& event,
                                                                   LoopDiskSizes& loopSizes);

class DeviceChangeWatcher
{
public:
    /// Runs the given function on the creator's thread, later.
    using Dispatcher = std::function<void(std::function<void()>)>;
    static constexpr std::chrono::milliseconds kBurstWindow{250};

    DeviceChangeWatcher();
    ~DeviceChangeWatcher();
    DeviceChangeWatcher(const DeviceChangeWatcher&) = delete;
    DeviceChangeWatcher& operator=(const DeviceChangeWatcher&) = delete;

    /// Starts listening to the source (the system's udev monitor by default). Without a source
    /// (no netlink socket) the watcher simply never calls its handlers.
    void create(Dispatcher dispatcher, std::unique_ptr<Platform::DeviceEventSource> source);
    void create(Dispatcher dispatcher);
    /// Stops the thread and forgets every handler; returns within a few milliseconds.
    void destroy();
    [[nodiscard]] bool isListening() const;

    /// A handler is registered at most once; one added during a notification hears the next.
    void addHandler(DeviceChangeWatcherEventHandler* handler);
    /// One removed during a notification is not called for it any more; an unknown one is
    /// ignored.
    void removeHandler(DeviceChangeWatcherEventHandler* handler);

private:
    class Impl;
    std::unique_ptr<Impl> FImpl;
};

}  // namespace Utils
