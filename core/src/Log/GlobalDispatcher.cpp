#include "Log/GlobalDispatcher.h"

#include "Log/ELogLevel.h"
#include "Log/LogDispatcherDebugString.h"

#include <cstdlib>
#include <mutex>

namespace Log
{

// Lines logged by static initialisers that run before the slot exists see this value.
constinit std::atomic<int32_t> globalThreshold{llWarning};

namespace
{

// The sink slot. A mutex held only to copy or swap the pointer: a line being dispatched
// holds its own reference, so replacing the sink never frees one that is still in use.
struct DispatcherSlot
{
    DispatcherSlot()
    {
        const int32_t level = startupLevel(std::getenv("KX_LOG_LEVEL"));
        FSink = std::make_shared<LogDispatcherDebugString>(level);
        globalThreshold.store(level, std::memory_order_relaxed);
    }

    std::mutex FMutex;
    std::shared_ptr<LogDispatcher> FSink;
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
        // Under the lock, so that two callers leave the threshold of the sink that stays.
        if (slot.FSink)
            globalThreshold.store(slot.FSink->minimumLevel(), std::memory_order_relaxed);
    }
    // The previous sink is released here, outside the lock: its destructor may log.
}

}  // namespace Log
