/*
 * Keeps copies of log lines in memory until they can be replayed into another sink. The queue is
 * bounded: once it is full, the oldest line gives way to the new one and is counted as dropped. A
 * replay changes neither the queue nor the count, so a second target is offered the same lines.
 */
#include "Log/LogDispatcherHold.h"

#include "Log/ELogLevel.h"
#include "Log/LoggableCopy.h"

#include <string>

namespace Log
{
namespace
{
/// The line that tells how many held lines were dropped before a replay.
class DroppedLinesNotice : public Loggable
{
public:
    explicit DroppedLinesNotice(uint64_t dropped)
        : Loggable("Log::LogDispatcherHold::replayTo", __FILE__, __LINE__, llWarning),
          FMessage(std::to_string(dropped) + " earlier log lines were dropped before this log was opened")
    {
    }
    std::string context() const override { return "this=[Global:]"; }
    std::string message() const override { return FMessage; }

private:
    std::string FMessage;
};
}  // namespace

// A capacity of 0 becomes 1, because dispatch() takes the front line out of a full queue and there
// must be one.
LogDispatcherHold::LogDispatcherHold(size_t capacity) : LogDispatcher(0), FCapacity(capacity > 0 ? capacity : 1)
{
}

LogDispatcherHold::~LogDispatcherHold() = default;

void LogDispatcherHold::dispatch(const Loggable& line)
{
    // Copied before taking the lock: the copy is the expensive part.
    std::unique_ptr<LoggableCopy> copy = makeLoggableCopy(line);
    // Declared outside the locked block, so that the evicted copy is destroyed after the mutex is
    // released.
    std::unique_ptr<LoggableCopy> oldest;
    {
        std::lock_guard lock(FMutex);
        if (FLines.size() >= FCapacity) {
            oldest = std::move(FLines.front());
            FLines.pop_front();
            ++FDropped;
        }
        FLines.push_back(std::move(copy));
    }
}

void LogDispatcherHold::replayTo(const std::shared_ptr<LogDispatcher>& target)
{
    if (!target)
        return;
    // Held for the whole replay: lines from other threads wait, and the target must not dispatch
    // back into this object, which would disturb the loop over FLines.
    std::lock_guard lock(FMutex);
    if (FDropped > 0 && target->accepts(llWarning))
        target->dispatch(DroppedLinesNotice(FDropped));
    for (const std::unique_ptr<LoggableCopy>& line : FLines)
        if (target->accepts(line->level()))
            target->dispatch(*line);
}

size_t LogDispatcherHold::heldCount() const
{
    std::lock_guard lock(FMutex);
    return FLines.size();
}

uint64_t LogDispatcherHold::droppedCount() const
{
    std::lock_guard lock(FMutex);
    return FDropped;
}

}  // namespace Log
