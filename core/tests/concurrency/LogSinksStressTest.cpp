// Threads log through a multiplex sink with a hold sink inside while the GUI thread's part runs
// as the controller does it: a file sink is added, the hold sink replayed into it and removed.
// Every line must arrive, whole, in the file or the hold sink, and nothing may deadlock.

#include "Log/LogDispatcherFile.h"
#include "Log/LogDispatcherHold.h"
#include "Log/LogDispatcherMultiplex.h"
#include "Log/Log.h"

#include "KxTest/TestEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

TEST(LogSinksStress, LinesSurviveTheHandOverFromHoldToFile)
{
    constexpr int kWriters = 4;
    constexpr int kLinesEach = 3000;
    const fs::path dir = KxTest::workDir() / "log-handover";
    fs::remove_all(dir);
    fs::create_directories(dir);

    auto multiplex = std::make_shared<Log::LogDispatcherMultiplex>();
    auto hold = std::make_shared<Log::LogDispatcherHold>(kWriters * kLinesEach);
    multiplex->add(hold);
    const auto previous = Log::globalDispatcher();
    Log::setGlobalDispatcher(multiplex);

    std::atomic<bool> go{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([w, &go] {
            while (!go.load())
                std::this_thread::yield();
            for (int n = 0; n < kLinesEach; ++n)
                KX_LOG_GLOBAL(Log::llInfo) << "W=" << w << " N=" << n;
        });
    go = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    auto file = std::make_shared<Log::LogDispatcherFile>((dir / "debug.log").string());
    multiplex->add(file);
    hold->replayTo(file);
    multiplex->remove(hold);
    for (auto& writer : writers)
        writer.join();
    Log::setGlobalDispatcher(previous);
    file->flush();

    std::ifstream in(dir / "debug.log");
    std::set<std::string> seen;
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find(": W=");
        ASSERT_NE(at, std::string::npos) << line;
        seen.insert(line.substr(at + 2));
    }
    // A line that raced the hand-over may be in the file twice, never missing.
    EXPECT_EQ(seen.size(), static_cast<size_t>(kWriters * kLinesEach));
}
