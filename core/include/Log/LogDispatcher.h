#pragma once
// A log sink: receives finished lines. Any thread may dispatch at any time; each sink
// serialises its own work.

#include <atomic>
#include <cstdint>

namespace Log
{

class Loggable;

class LogDispatcher
{
public:
    explicit LogDispatcher(int32_t minimumLevel = 0) : FMinimumLevel(minimumLevel) {}
    virtual ~LogDispatcher();
    LogDispatcher(const LogDispatcher&) = delete;
    LogDispatcher& operator=(const LogDispatcher&) = delete;

    /// Writes or forwards one line before returning. Does not test the sink's own minimum:
    /// whoever hands the line over asks accepts() first.
    virtual void dispatch(const Loggable& line) = 0;
    /// Pushes buffered output to its destination.
    virtual void flush() = 0;

    /// Whether a line of this level would be written. Asked before a line is formatted, so a
    /// sink that drops a level costs nothing for it. Forwarding sinks may widen this to
    /// "any of my targets wants it".
    virtual bool accepts(int32_t level) const { return level >= minimumLevel(); }

    int32_t minimumLevel() const { return FMinimumLevel.load(std::memory_order_relaxed); }
    void setMinimumLevel(int32_t level) { FMinimumLevel.store(level, std::memory_order_relaxed); }

private:
    std::atomic<int32_t> FMinimumLevel;
};

}  // namespace Log
