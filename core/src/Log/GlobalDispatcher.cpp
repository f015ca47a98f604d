#include "Log/GlobalDispatcher.h"

#include "Log/LogDispatcherDebugString.h"

#include <mutex>

namespace Log
{

constinit std::atomic<int32_t> globalThreshold{0};

namespace
{

// The sink slot. A mutex held only to copy or swap the pointer: a line being dispatched
// holds its own reference, so replacing the sink never frees one that is still in use.
struct DispatcherSlot
{
    std::mutex FMutex;
    std::shared_ptr<LogDispatcher> FSink = std::make_shared<LogDispatcherDebugString>();
};

DispatcherSlot& dispatcherSlot()
{
    // Never destroyed: static destructors of other objects may still log at exit.
    static auto* slot = new DispatcherSlot;
    return *slot;
}

// Installs the start-up sink before main, so that the first line need not pay for it.
[[maybe_unused]] const bool kSlotReady = (dispatcherSlot(), true);

}  // namespace

std::shared_ptr<LogDispatcher> globalDispatcher()
{
    DispatcherSlot& slot = dispatcherSlot();
    std::lock_guard lock(slot.FMutex);
    return slot.FSink;
}

void setGlobalDispatcher(std::shared_ptr<LogDispatcher> dispatcher)
{
    DispatcherSlot& slot = dispatcherSlot();
    {
        std::lock_guard lock(slot.FMutex);
        slot.FSink.swap(dispatcher);
    }
    // The previous sink is released here, outside the lock: its destructor may log.
}

}  // namespace Log
