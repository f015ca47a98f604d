/*
 * Runs the single-instance guard against real child processes and against further guards in the
 * test process itself. The fixture points XDG_RUNTIME_DIR at a folder of the test's own, which the
 * children inherit, so names taken in one test cannot block another. A child is steered by command
 * words and answers in output lines: startChild takes the first line, remainingLines the rest once
 * the child has ended. Signals show up only when the first instance calls poll(), so the order of
 * signalling, waiting and polling matters in each test.
 */
#include "Utils/Process.h"
#include "TestChildPath.h"
#include "Utils/SingleInstance.h"

#include "KxTest/TestEnv.h"
#include "KxTest/ScopedEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using KxEnvTest::ScopedEnv;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace
{

// Makes the callback countable. The tests read FSignals straight after poll(), so they depend on
// signalReceived() having run by the time poll() returns.
class CountingGuard : public Utils::SingleInstance
{
public:
    using SingleInstance::SingleInstance;
    void signalReceived() override { ++FSignals; }
    int FSignals = 0;
};

}  // namespace

/// Every test runs with a runtime folder of its own; child processes inherit it. Outside the
/// anonymous namespace: the test classes derived from it have external linkage.
class SingleInstanceTest : public ::testing::Test
{
protected:
    // The folder takes the running test's name. GoogleTest builds the fixture while that test is
    // current, so current_test_info() is not null here.
    SingleInstanceTest()
        : FDir(KxTest::workDir() / "core-instance" /
               ::testing::UnitTest::GetInstance()->current_test_info()->name())
    {
        // Files left by an earlier run would let the fs::exists checks pass without the guard
        // having created anything.
        fs::remove_all(FDir);
        fs::create_directories(FDir);
        // create_directories follows the umask and may leave access for others. The guard passes
        // over such a runtime folder, as OnlyAPrivateRuntimeFolderIsUsed shows, so the mode is set
        // to 0700 explicitly.
        fs::permissions(FDir, fs::perms::owner_all);
        FRuntime.emplace("XDG_RUNTIME_DIR", FDir.string());
    }

    /// Starts the test child and waits for its first line of output.
    std::string startChild(Utils::Process& child, const std::vector<std::string>& commands)
    {
        child.setProgram(kChild);
        for (const auto& command : commands)
            child.addArgument(command);
        // Failures come back as marker text, so the caller's comparison with "first" or "second"
        // fails and prints the reason.
        if (!child.start())
            return "<not started>";
        std::string line;
        // Bounds the wait, so a child that runs on without printing ends the test with "<no line>"
        // instead of hanging it.
        const auto deadline = Clock::now() + 10s;
        while (!child.readOutputLine(line)) {
            if (Clock::now() > deadline || (!child.isRunning() && !child.readOutputLine(line)))
                return "<no line>";
            std::this_thread::sleep_for(1ms);
        }
        return line;
    }

    fs::path FDir;
    // Optional so that the variable is set in the constructor body, after the folder exists with
    // the right mode.
    std::optional<ScopedEnv> FRuntime;
};

namespace
{

// Call this after waitFor(): while the child still runs, a failed read may only mean that the next
// line has not arrived yet.
std::vector<std::string> remainingLines(Utils::Process& process)
{
    std::vector<std::string> lines;
    std::string line;
    while (process.readOutputLine(line))
        lines.push_back(line);
    return lines;
}

}  // namespace

TEST(SingleInstanceNames, IdentifierIsReducedToLettersDigitsAndSpaces)
{
    // Reduction can make different identifiers equal: "Kx.Recovery/2" and "KxRecovery2" both give
    // "KxRecovery2". Both UTF-8 bytes of the accented letter are dropped, not just the first.
    const struct { std::string in, out; } cases[] = {
        {"Kestrelix", "Kestrelix"},
        {"Kx.Recovery/2", "KxRecovery2"},
        {"My App 3", "My App 3"},
        {"a\tb\\c:d", "abcd"},
        {"caf\xc3\xa9", "caf"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utils::SingleInstance::reduceIdentifier(c.in), c.out) << c.in;
}

TEST_F(SingleInstanceTest, ASecondProcessReadsTheNoteTheFirstLeftAndOnlyTheLatestOne)
{
    CountingGuard first("Kx Note");
    ASSERT_TRUE(first.isFirstInstance());
    EXPECT_EQ(first.firstInstanceNote(), "") << "the first reads no note of its own";
    first.publishNote("display=:1\nhost=far away\n");
    first.publishNote("display=:7\n");  // shorter: nothing of the longer one is left
    Utils::Process second;
    EXPECT_EQ(startChild(second, {"instance:Kx Note", "note"}), "second");
    ASSERT_TRUE(second.waitFor(10000));
    EXPECT_EQ(remainingLines(second), (std::vector<std::string>{"display=:7", "<end>"}));

    // A note longer than the bound is cut, and a second process cannot write one.
    first.publishNote(std::string(Utils::SingleInstance::kNoteBytes + 10, 'x'));
    // This guard lives in the same process as the first and still loses, so the name belongs to
    // one guard object, not to the process as a whole.
    CountingGuard third("Kx Note");
    ASSERT_FALSE(third.isFirstInstance());
    third.publishNote("not mine to write");
    EXPECT_EQ(third.firstInstanceNote(), std::string(Utils::SingleInstance::kNoteBytes, 'x'));
}

TEST_F(SingleInstanceTest, SecondProcessDetectsTheFirstAndSignalsItOnce)
{
    CountingGuard first("Kx Test.One");
    ASSERT_TRUE(first.isFirstInstance());
    EXPECT_TRUE(fs::exists(FDir / "ZVSIM_Kx TestOne"));
    // Sets the baseline: creating the guard must not leave a signal that its own first poll would
    // count.
    first.poll();
    EXPECT_EQ(first.FSignals, 0);

    // Another process with an identifier that reduces to the same name.
    Utils::Process second;
    EXPECT_EQ(startChild(second, {"instance:Kx Test/One", "signal"}), "second");
    ASSERT_TRUE(second.waitFor(10000));
    EXPECT_EQ(second.exitCode(), 0u);

    // The sender has already exited, so the signal has to outlast the process that sent it.
    first.poll();
    EXPECT_EQ(first.FSignals, 1);
    first.poll();
    EXPECT_EQ(first.FSignals, 1) << "a signal is seen once";
    first.signalFirstInstance();  // the first instance itself: nothing
    first.poll();
    EXPECT_EQ(first.FSignals, 1);
}

TEST_F(SingleInstanceTest, ManySignalsBeforeOnePollCountOnce)
{
    CountingGuard first("Batch");
    ASSERT_TRUE(first.isFirstInstance());
    // Three children signal twice each, six signals in all, yet one callback follows: a pending
    // signal is a state, not a counter.
    for (int i = 0; i < 3; ++i) {
        Utils::Process second;
        EXPECT_EQ(startChild(second, {"instance:Batch", "signal", "signal"}), "second");
        ASSERT_TRUE(second.waitFor(10000));
    }
    first.poll();
    first.poll();
    EXPECT_EQ(first.FSignals, 1);
}

TEST_F(SingleInstanceTest, FirstInstanceInAnotherProcessIsWoken)
{
    Utils::Process first;
    // Waiting for the child's first line ensures that it holds the name before the guard below
    // asks for it.
    EXPECT_EQ(startChild(first, {"instance:Watched", "watch:1500"}), "first");

    CountingGuard second("Watched");
    EXPECT_FALSE(second.isFirstInstance());
    second.poll();  // not the first: nothing
    EXPECT_EQ(second.FSignals, 0);
    second.signalFirstInstance();

    ASSERT_TRUE(first.waitFor(10000));
    EXPECT_EQ(remainingLines(first), (std::vector<std::string>{"signal"}));
}

TEST_F(SingleInstanceTest, AKilledFirstInstanceFreesTheName)
{
    Utils::Process first;
    EXPECT_EQ(startChild(first, {"instance:Killed", "hold"}), "first");
    {
        // The scope ends this guard before the kill, so only the child's hold on the name is left
        // to be freed.
        CountingGuard blocked("Killed");
        EXPECT_FALSE(blocked.isFirstInstance());
    }
    first.kill();  // SIGKILL: the guard's destructor never runs
    ASSERT_TRUE(first.waitFor(10000));

    CountingGuard next("Killed");
    EXPECT_TRUE(next.isFirstInstance());
    // The new first instance can be signalled through the signal left behind.
    Utils::Process second;
    EXPECT_EQ(startChild(second, {"instance:Killed", "signal"}), "second");
    ASSERT_TRUE(second.waitFor(10000));
    next.poll();
    EXPECT_EQ(next.FSignals, 1);
}

TEST_F(SingleInstanceTest, DestroyingTheFirstLetsTheNextBeFirst)
{
    for (const std::string identifier : {"", "Again"}) {
        std::optional<CountingGuard> first(std::in_place, identifier);
        ASSERT_TRUE(first->isFirstInstance()) << identifier;
        CountingGuard second(identifier);
        EXPECT_FALSE(second.isFirstInstance()) << identifier;
        second.signalFirstInstance();
        first->poll();
        EXPECT_EQ(first->FSignals, 1) << identifier;
        // Ends the first guard while second is still alive. The third then becomes first, so a
        // guard that lost does not keep the name occupied.
        first.reset();

        CountingGuard third(identifier);
        EXPECT_TRUE(third.isFirstInstance()) << identifier;
    }
    EXPECT_TRUE(fs::exists(FDir / "ZVSIM_"));
}

TEST_F(SingleInstanceTest, OnlyAPrivateRuntimeFolderIsUsed)
{
    // A runtime folder that others may enter is passed over for a private folder in the
    // temporary folder.
    const fs::path open = FDir / "open";
    fs::create_directory(open);
    fs::permissions(open, fs::perms::all);
    const fs::path temporary = FDir / "tmp";
    fs::create_directory(temporary);
    // Overrides the fixture's own private folder for the rest of this test.
    ScopedEnv runtime("XDG_RUNTIME_DIR", open.string());
    ScopedEnv tmp("TMPDIR", temporary.string());

    CountingGuard guard("Fallback");
    EXPECT_TRUE(guard.isFirstInstance());
    // The user id in the name keeps users who share one temporary folder apart.
    const fs::path fallback = temporary / ("kestrelix-" + std::to_string(::getuid()));
    EXPECT_TRUE(fs::exists(fallback / "ZVSIM_Fallback"));
    EXPECT_FALSE(fs::exists(open / "ZVSIM_Fallback"));
    struct stat info;
    ASSERT_EQ(::stat(fallback.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries, leaving the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A fallback folder that is open to others is refused: no guard at all.
    fs::permissions(fallback, fs::perms::all);
    CountingGuard refused("Refused");
    // Nobody else holds "Refused", so a false result does not prove that another instance is
    // running.
    EXPECT_FALSE(refused.isFirstInstance());
    refused.signalFirstInstance();  // nothing to signal; no crash
}
