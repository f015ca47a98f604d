// wx's own log records become lines of the program's log.

#include "Harness.h"

#include "AppTestSupport.h"
#include "WXUtils/WXLogHandler.h"

#include <gtest/gtest.h>

#include <wx/log.h>

#include <thread>

TEST(WXLogHandler, LevelsMapAsTheTableSays)
{
    struct Case
    {
        wxLogLevel FToolkit;
        int FProgram;
    };
    // Program levels rise with severity from 0 for trace to 4 for errors, opposite to wx's order.
    // wxLOG_User is 100, so the last two rows are the start of the user range and a value inside
    // it; both count as warnings.
    const Case cases[] = {{wxLOG_FatalError, 4}, {wxLOG_Error, 4}, {wxLOG_Warning, 3}, {wxLOG_Message, 2},
                          {wxLOG_Status, 2},     {wxLOG_Info, 2},  {wxLOG_Debug, 1},   {wxLOG_Trace, 0},
                          {wxLOG_Progress, 1},   {100, 3},         {wxLOG_User + 7, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(WXUtils::WXLogHandler::mapLevel(c.FToolkit), c.FProgram) << c.FToolkit;
}

TEST(WXLogHandler, ToolkitRecordsReachTheDebugLogInUTF8)
{
    KxAppTest::FreshHome home("wxlog");
    {
        KxGuiTest::TestController controller;  // installs the handler as wx's log target
        wxLogWarning("Toolkit warning %d", 42);
        wxLogGeneric(100, "user level record");
        // The literal is split because a hex escape takes every hex digit that follows, and the
        // "e" would become part of \x9f.
        wxLogMessage(wxString::FromUTF8("Gr\xc3\xbc\xc3\x9f" "e aus dem Toolkit"));
        // wx buffers records from other threads until the main thread flushes, so the worker must
        // be joined before FlushActive.
        std::thread([] { wxLogError("from a worker"); }).join();
        wxLog::FlushActive();
    }
    const std::string log = KxAppTest::readText(home.debugLog());
    const size_t warning = log.find("Toolkit warning 42");
    ASSERT_NE(warning, std::string::npos) << log;
    // Cuts out the whole line around the match. If it is the first line, rfind gives npos, and the
    // unsigned wrap-around still yields start 0 and the right length.
    const std::string line = log.substr(log.rfind('\n', warning) + 1, log.find('\n', warning) - log.rfind('\n', warning) - 1);
    EXPECT_NE(line.find(" (warning) "), std::string::npos) << line;
    EXPECT_NE(line.find("WXLogHandlerTest.cpp:"), std::string::npos) << line;
    EXPECT_NE(line.find("this=[Global:]: "), std::string::npos) << line;
    // The level stands before the message on its line, so the search starts 120 characters ahead
    // of the text.
    EXPECT_NE(log.find("(warning) ", log.find("user level record") - 120), std::string::npos);
    EXPECT_NE(log.find("Gr\xc3\xbc\xc3\x9f" "e aus dem Toolkit"), std::string::npos);
    EXPECT_NE(log.find("from a worker"), std::string::npos);
}
