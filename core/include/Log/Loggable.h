#pragma once
// The record of one log line: when, where and at which level it was written. The context and
// message texts come from the derived class.

#include "Utils/Time.h"

#include <cstdint>
#include <string>

namespace Log
{

class Loggable
{
public:
    /// Records the current time and thread. function and file are stored, not copied: they
    /// must outlive the record (string literals and static texts do); either may be null.
    Loggable(const char* function, const char* file, int32_t line, int32_t level);
    virtual ~Loggable();

    virtual std::string context() const = 0;
    virtual std::string message() const = 0;

    /// The line text without a line end:
    /// "hh:mm:ss.mmm (level) (T:tid) File.ext:line [function] context: message".
    /// The file part is cut after its last "/" or "\"; null parts are left out.
    std::string format(bool withContext) const;

    Utils::Time time() const { return FTime; }
    uint32_t threadId() const { return FThreadId; }
    const char* function() const { return FFunction; }
    const char* file() const { return FFile; }
    int32_t line() const { return FLine; }
    int32_t level() const { return FLevel; }
    bool enabled() const { return FEnabled; }

protected:
    Loggable(const Loggable&) = default;
    Loggable& operator=(const Loggable&) = delete;

    Utils::Time FTime;
    uint32_t FThreadId = 0;
    const char* FFunction = nullptr;
    const char* FFile = nullptr;
    int32_t FLine = 0;
    int32_t FLevel = 0;
    bool FEnabled = true;
};

}  // namespace Log
