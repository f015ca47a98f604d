#include "Log/GlobalDispatcher.h"

#include "Log/LogDispatcherDebugString.h"

namespace Log
{

constinit std::atomic<int32_t> globalThreshold{0};

namespace
{

std::atomic<std::shared_ptr<LogDispatcher>>& dispatcherSlot()
{
    // Never destroyed: static destructors of other objects may still log at exit.
    static auto* slot =
        new std::atomic<std::shared_ptr<LogDispatcher>>(std::make_shared<LogDispatcherDebugString>());
    return *slot;
}

// Installs the start-up sink before main, so that the first line need not pay for it.
[[maybe_unused]] const bool kSlotReady = (dispatcherSlot(), true);

}  // namespace

std::shared_ptr<LogDispatcher> globalDispatcher()
{
    return dispatcherSlot().load(std::memory_order_acquire);
}

void setGlobalDispatcher(std::shared_ptr<LogDispatcher> dispatcher)
{
    dispatcherSlot().store(std::move(dispatcher), std::memory_order_release);
}

}  // namespace Log
