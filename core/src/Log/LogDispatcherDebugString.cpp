/*
 * Writes each line to stderr without its context and flushes at once, so that nothing waits in a
 * buffer.
 */
#include "Log/LogDispatcherDebugString.h"

#include "Log/Loggable.h"

#include <cstdio>

namespace Log
{

void LogDispatcherDebugString::dispatch(const Loggable& line)
{
    std::string text = line.format(false);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace Log
