#pragma once
// Test helpers for log output: a sink that keeps copies of every line it receives, installed
// as the process-wide sink for the lifetime of a scope, and a scoped time zone.

#include "Log/GlobalDispatcher.h"
#include "Log/LogDispatcher.h"
#include "Log/LoggableCopy.h"
#include "KxTest/ScopedEnv.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace KxLogTest
{

class CaptureSink : public Log::LogDispatcher
{
public:
    using Log::LogDispatcher::LogDispatcher;

    void dispatch(const Log::Loggable& line) override
    {
        std::lock_guard lock(FMutex);
        FLines.push_back(Log::makeLoggableCopy(line));
    }
    void flush() override {}

    bool accepts(int32_t level) const override
    {
        ++FAsked;
        return LogDispatcher::accepts(level);
    }

    std::vector<std::unique_ptr<Log::LoggableCopy>> FLines;
    mutable std::atomic<int> FAsked{0};

private:
    std::mutex FMutex;
};

/// Installs a CaptureSink as the process-wide sink and puts the previous one back.
class ScopedCapture
{
public:
    explicit ScopedCapture(int32_t minimumLevel = 0)
        : FSink(std::make_shared<CaptureSink>(minimumLevel)), FPrevious(Log::globalDispatcher())
    {
        Log::setGlobalDispatcher(FSink);
    }
    ~ScopedCapture() { Log::setGlobalDispatcher(FPrevious); }

    CaptureSink& sink() { return *FSink; }
    const std::vector<std::unique_ptr<Log::LoggableCopy>>& lines() const { return FSink->FLines; }
    std::string lastMessage() const { return lines().empty() ? "<none>" : lines().back()->message(); }
    std::string lastContext() const { return lines().empty() ? "<none>" : lines().back()->context(); }

private:
    std::shared_ptr<CaptureSink> FSink;
    std::shared_ptr<Log::LogDispatcher> FPrevious;
};

/// Sets TZ for the lifetime of the object.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const char* zone) : FZone(std::in_place, "TZ", zone) { ::tzset(); }
    ~ScopedTimeZone()
    {
        // The old zone is back in the environment before the C library reads it again.
        FZone.reset();
        ::tzset();
    }

private:
    std::optional<KxEnvTest::ScopedEnv> FZone;
};

}  // namespace KxLogTest
