#pragma once
// The sink that keeps lines in memory until the program knows where its debug log goes, so the
// log file, once opened, begins with the whole start-up. It keeps the newest lines only: a run
// that never opens a log cannot grow without bound.

#include "Log/LogDispatcher.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace Log
{

class LoggableCopy;

class LogDispatcherHold : public LogDispatcher
{
public:
    /// How many of the newest lines are kept by default.
    static constexpr size_t kDefaultCapacity = 4096;

    /// Minimum level 0: every line is kept.
    explicit LogDispatcherHold(size_t capacity = kDefaultCapacity);
    ~LogDispatcherHold() override;

    /// Keeps a copy of the line; when the ring is full the oldest line goes.
    void dispatch(const Loggable& line) override;
    void flush() override {}

    /// Hands every kept line, oldest first, that the target accepts to the target. When lines
    /// were dropped, a warning line giving their number comes first. The lines stay kept.
    /// Holds this sink's lock meanwhile, so the target must not log into this sink.
    void replayTo(const std::shared_ptr<LogDispatcher>& target);

    [[nodiscard]] size_t heldCount() const;
    /// Lines that fell out of the ring since the sink was made.
    [[nodiscard]] uint64_t droppedCount() const;

private:
    mutable std::mutex FMutex;
    const size_t FCapacity;
    std::deque<std::unique_ptr<LoggableCopy>> FLines;
    uint64_t FDropped = 0;
};

}  // namespace Log
