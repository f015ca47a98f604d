#pragma once
// Log sinks of the carver's tests: one that drops everything (installed for the whole test
// program unless KX_TEST_DEBUG_LOG is set, so the scans' debug lines are not even built), and
// one that keeps the messages of the lines it receives, installed for one scope.

#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"
#include "Log/LogDispatcher.h"
#include "Log/Loggable.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace KxCarveTest
{

class MessageSink : public Log::LogDispatcher
{
public:
    using Log::LogDispatcher::LogDispatcher;
    void dispatch(const Log::Loggable& line) override
    {
        std::lock_guard lock(FMutex);
        FMessages.push_back(line.message());
        FLevels.push_back(line.level());
    }
    void flush() override {}

    std::vector<std::string> FMessages;
    std::vector<int32_t> FLevels;

private:
    std::mutex FMutex;
};

/// Keeps the lines of this scope at or above the level; the previous sink comes back after.
class ScopedMessages
{
public:
    explicit ScopedMessages(int32_t minimumLevel = 0)
        : FSink(std::make_shared<MessageSink>(minimumLevel)), FPrevious(Log::globalDispatcher())
    {
        Log::setGlobalDispatcher(FSink);
    }
    ~ScopedMessages() { Log::setGlobalDispatcher(FPrevious); }

    const std::vector<std::string>& messages() const { return FSink->FMessages; }
    bool contains(const std::string& part) const
    {
        for (const std::string& m : FSink->FMessages)
            if (m.find(part) != std::string::npos)
                return true;
        return false;
    }

private:
    std::shared_ptr<MessageSink> FSink;
    std::shared_ptr<Log::LogDispatcher> FPrevious;
};

}  // namespace KxCarveTest
