// The log before a program installs its own sinks: warnings and errors on standard error,
// more only when KX_LOG_LEVEL asks for it; installing a sink brings its own threshold.

#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"
#include "Log/Log.h"
#include "Log/LogDispatcherDebugString.h"
#include "Utils/Process.h"

#include "KxTest/LogCapture.h"
#include "TestChildPath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace
{

/// Sets or removes KX_LOG_LEVEL for the life of the object.
class ScopedLogLevelSetting
{
public:
    // Null removes the variable, while an empty string sets it to an empty value; the tests use
    // null for the unset case.
    explicit ScopedLogLevelSetting(const char* value)
    {
        // The value is copied before the variable changes, since setenv may invalidate the pointer
        // from getenv. An empty optional means it was unset, so the destructor can tell that from
        // an empty value.
        if (const char* old = std::getenv(kName))
            FOld = old;
        if (value)
            ::setenv(kName, value, 1);
        else
            ::unsetenv(kName);
    }
    ~ScopedLogLevelSetting()
    {
        if (FOld)
            ::setenv(kName, FOld->c_str(), 1);
        else
            ::unsetenv(kName);
    }

private:
    static constexpr const char* kName = "KX_LOG_LEVEL";
    std::optional<std::string> FOld;
};

/// The levels of the lines that the test child's "log" command wrote to standard error.
std::vector<std::string> childLogLevels(const char* setting)
{
    // The child inherits the environment at its start, so the setting has to be in place before
    // that.
    ScopedLogLevelSetting scoped(setting);
    Utils::Process process;
    process.setProgram(kChild);
    process.addArgument("log");
    if (!process.start())
        return {"<not started>"};
    if (!process.waitFor(60000))
        return {"<timeout>"};
    std::vector<std::string> levels;
    std::string line;
    while (process.readErrorLine(line)) {
        // In "08:15:02.037 (info) (T:5120)" the first " (" is at 12 and the ")" after it at 18, so
        // the 4 characters from 14 on give "info". A line without such a pair is kept whole and
        // shows up in the failed comparison.
        const size_t open = line.find(" (");
        const size_t close = line.find(')', open);
        levels.push_back(open == std::string::npos || close == std::string::npos
                             ? line
                             : line.substr(open + 2, close - open - 2));
    }
    return levels;
}

}  // namespace

TEST(LogStartup, LevelNamesAndTheStartupLevel)
{
    struct Case
    {
        const char* setting;
        int32_t level;
    };
    // Names match in any case but only as a whole, and the digits 0 to 4 stand for the levels.
    // Everything else, such as "tracer", "warn", " trace" or "5", falls back to warning.
    const Case cases[] = {
        {nullptr, Log::llWarning},    {"", Log::llWarning},        {"trace", Log::llTrace},
        {"DEBUG", Log::llDebug},      {"Info", Log::llInfo},       {"warning", Log::llWarning},
        {"error", Log::llError},      {"0", Log::llTrace},         {"4", Log::llError},
        {"5", Log::llWarning},        {"-1", Log::llWarning},      {"tracer", Log::llWarning},
        {"warn", Log::llWarning},     {" trace", Log::llWarning},  {"Invalid", Log::llWarning},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Log::startupLevel(c.setting), c.level) << (c.setting ? c.setting : "<unset>");
    // levelName returns this text for levels out of range, but it is not accepted as a name in
    // return.
    EXPECT_FALSE(Log::levelFromName("Invalid").has_value());
    EXPECT_EQ(Log::levelFromName("ERROR"), Log::llError);
}

TEST(LogStartup, StartupSinkWritesWarningsUnlessTheSettingAsksForMore)
{
    // The child writes one line per level in this order, so each setting should leave a tail of
    // this list.
    const std::vector<std::string> all{"trace", "debug", "info", "warning", "error"};
    EXPECT_EQ(childLogLevels(nullptr), (std::vector<std::string>{"warning", "error"}));
    EXPECT_EQ(childLogLevels("trace"), all);
    EXPECT_EQ(childLogLevels("debug"), (std::vector<std::string>(all.begin() + 1, all.end())));
    EXPECT_EQ(childLogLevels("error"), (std::vector<std::string>{"error"}));
    EXPECT_EQ(childLogLevels("bogus"), (std::vector<std::string>{"warning", "error"}));
}

TEST(LogStartup, ThisProcessStartedWithTheStandardErrorSinkAtTheSettingsLevel)
{
    // Relies on earlier tests in the same process having put the startup sink back.
    const auto sink = Log::globalDispatcher();
    ASSERT_TRUE(sink);
    ASSERT_NE(dynamic_cast<Log::LogDispatcherDebugString*>(sink.get()), nullptr);
    // Derived from the environment, so the test also holds when the whole run is started with
    // KX_LOG_LEVEL set.
    const int32_t expected = Log::startupLevel(std::getenv("KX_LOG_LEVEL"));
    EXPECT_EQ(sink->minimumLevel(), expected);
    EXPECT_EQ(Log::globalThreshold.load(), expected);
}

TEST(LogStartup, InstallingASinkBringsItsMinimumAsTheThreshold)
{
    const int32_t before = Log::globalThreshold.load();
    {
        KxLogTest::ScopedCapture outer(Log::llInfo);
        EXPECT_EQ(Log::globalThreshold.load(), Log::llInfo);
        {
            KxLogTest::ScopedCapture inner;
            EXPECT_EQ(Log::globalThreshold.load(), Log::llTrace);
            int evaluated = 0;
            // The increment shows whether the operands were evaluated at all, apart from whether a
            // line arrived.
            KX_LOG_GLOBAL(Log::llTrace) << ++evaluated;
            EXPECT_EQ(evaluated, 1);
            EXPECT_EQ(inner.lines().size(), 1u);
        }
        // The end of the inner capture brings back the outer one's threshold, not the one from
        // before both.
        EXPECT_EQ(Log::globalThreshold.load(), Log::llInfo);
        // Below the threshold the line is not even built.
        int evaluated = 0;
        KX_LOG_GLOBAL(Log::llDebug) << ++evaluated;
        EXPECT_EQ(evaluated, 0);
        EXPECT_TRUE(outer.lines().empty());
    }
    EXPECT_EQ(Log::globalThreshold.load(), before);
}
