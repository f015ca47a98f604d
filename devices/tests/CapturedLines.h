#pragma once
// Questions tests ask of captured log lines.

#include "KxTest/LogCapture.h"
#include "Log/ELogLevel.h"

#include <string>
#include <vector>

namespace CapturedLines
{

/// Whether a line's message contains the text.
inline bool contains(const KxLogTest::ScopedCapture& capture, const std::string& text)
{
    for (const auto& line : capture.lines())
        if (line->message().find(text) != std::string::npos)
            return true;
    return false;
}

/// The messages of the lines at or above a level.
inline std::vector<std::string> atLeast(const KxLogTest::ScopedCapture& capture, int32_t level)
{
    std::vector<std::string> messages;
    for (const auto& line : capture.lines())
        if (line->level() >= level)
            messages.push_back(line->message());
    return messages;
}

}  // namespace CapturedLines
