/*
 * Records the time, thread and source position of a log line when it is constructed, and puts them
 * into text together with the context() and message() of the derived class.
 */
#include "Log/Loggable.h"

#include "Log/ELogLevel.h"
#include "Platform/Thread.h"

#include <cstring>

namespace Log
{

// Only the pointers to the function and file names are kept, so both strings must outlive the line
// and its copies, as literals do.
Loggable::Loggable(const char* function, const char* file, int32_t line, int32_t level)
    : FTime(Utils::Time::now()),
      FThreadId(Platform::currentThreadId()),
      FFunction(function),
      FFile(file),
      FLine(line),
      FLevel(level)
{
}

Loggable::~Loggable() = default;

std::string Loggable::format(bool withContext) const
{
    std::string text = FTime.formatLocal(false, true);
    text += " (";
    text += levelName(FLevel);
    text += ") (T:";
    text += std::to_string(FThreadId);
    text += ") ";
    if (FFile)
    {
        // Keeps what follows the last slash or backslash: "src/Log/A.cpp" gives "A.cpp".
        const char* name = FFile;
        for (const char* p = FFile; *p; ++p)
            if (*p == '/' || *p == '\\')
                name = p + 1;
        text += name;
        if (FLine != 0)
        {
            text += ':';
            text += std::to_string(FLine);
        }
        text += ' ';
    }
    if (FFunction)
    {
        text += '[';
        text += FFunction;
        text += "] ";
    }
    if (withContext)
        text += context();
    text += ": ";
    text += message();
    return text;
}

}  // namespace Log
