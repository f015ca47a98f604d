#pragma once
// The sink in place from start-up on: each line, without its context, to standard error.

#include "Log/LogDispatcher.h"

namespace Log
{

class LogDispatcherDebugString : public LogDispatcher
{
public:
    using LogDispatcher::LogDispatcher;

    /// One write of the line and its line feed, so lines of different threads stay whole.
    void dispatch(const Loggable& line) override;
    void flush() override {}
};

}  // namespace Log
