/*
 * Passes each log line on to a list of child sinks. Every child filters with its own accepts(), so
 * one may take a line that another skips. FMutex guards the list and stays held while children are
 * called, so a child must not call back into this object.
 */
#include "Log/LogDispatcherMultiplex.h"

#include "Log/Loggable.h"

#include <algorithm>

namespace Log
{

LogDispatcherMultiplex::LogDispatcherMultiplex() : LogDispatcher(0) {}

LogDispatcherMultiplex::~LogDispatcherMultiplex() = default;

void LogDispatcherMultiplex::dispatch(const Loggable& line)
{
    std::lock_guard lock(FMutex);
    for (const std::shared_ptr<LogDispatcher>& child : FChildren)
        if (child->accepts(line.level()))
            child->dispatch(line);
}

void LogDispatcherMultiplex::flush()
{
    std::lock_guard lock(FMutex);
    for (const std::shared_ptr<LogDispatcher>& child : FChildren)
        child->flush();
}

// Asks the children as well as the own minimum, so a line that no child wants is refused early.
// Without children every level is refused.
bool LogDispatcherMultiplex::accepts(int32_t level) const
{
    if (level < minimumLevel())
        return false;
    std::lock_guard lock(FMutex);
    return std::any_of(FChildren.begin(), FChildren.end(),
                       [level](const std::shared_ptr<LogDispatcher>& child) { return child->accepts(level); });
}

void LogDispatcherMultiplex::add(const std::shared_ptr<LogDispatcher>& child)
{
    // Null never enters the list, which lets the loops call each child unchecked.
    if (!child)
        return;
    std::lock_guard lock(FMutex);
    // Compared by pointer, so that a sink added twice still gets each line once.
    if (std::find(FChildren.begin(), FChildren.end(), child) == FChildren.end())
        FChildren.push_back(child);
}

void LogDispatcherMultiplex::remove(const std::shared_ptr<LogDispatcher>& child)
{
    std::shared_ptr<LogDispatcher> removed;
    {
        std::lock_guard lock(FMutex);
        const auto found = std::find(FChildren.begin(), FChildren.end(), child);
        if (found == FChildren.end())
            return;
        removed = std::move(*found);
        FChildren.erase(found);
    }
    // A sink released here may log from its destructor: outside the lock.
}

size_t LogDispatcherMultiplex::childCount() const
{
    std::lock_guard lock(FMutex);
    return FChildren.size();
}

}  // namespace Log
