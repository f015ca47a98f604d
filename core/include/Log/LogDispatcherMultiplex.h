#pragma once
// The sink that hands each line to several sinks (the program installs it as the process-wide
// sink, with the hold sink and later the debug-log file inside).

#include "Log/LogDispatcher.h"

#include <memory>
#include <mutex>
#include <vector>

namespace Log
{

class LogDispatcherMultiplex : public LogDispatcher
{
public:
    /// Minimum level 0.
    LogDispatcherMultiplex();
    ~LogDispatcherMultiplex() override;

    /// Under this sink's lock, each child that accepts the line's level receives it, in the
    /// order they were added. A child must not log while it dispatches.
    void dispatch(const Loggable& line) override;
    void flush() override;
    /// True when some child accepts the level, so no line is built that none would write.
    bool accepts(int32_t level) const override;

    /// Appends the child unless it is one already.
    void add(const std::shared_ptr<LogDispatcher>& child);
    /// Removes the child; an unknown one is ignored.
    void remove(const std::shared_ptr<LogDispatcher>& child);
    [[nodiscard]] size_t childCount() const;

private:
    mutable std::mutex FMutex;
    std::vector<std::shared_ptr<LogDispatcher>> FChildren;
};

}  // namespace Log
