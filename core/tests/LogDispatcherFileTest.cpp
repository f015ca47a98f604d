/*
 * Drives the file log sink against real files, in a fresh directory for each test, and judges it
 * by the bytes that end up on disk. It covers the line layout, the fresh start on an existing
 * file, paths that cannot be created, writers racing with a swap of the global sink, and links and
 * file ownership. Tests that install a process-wide dispatcher or delegated user save the old one
 * first and put it back. The ownership checks need root and are skipped without it.
 */
#include "Log/LogDispatcherFile.h"

#include "Log/Log.h"
#include "Platform/DelegatedUser.h"
#include "Platform/Thread.h"
#include "Utils/Regex.h"

#include "KxTest/TestEnv.h"
#include "KxTest/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// Binary mode keeps the comparison byte for byte. A file that cannot be opened reads as an empty
// string, so an expected "" does not prove that the file exists.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeFile(const fs::path& path, const std::string& content)
{
    // The temporary stream is closed at the end of the statement, so the content is in the file
    // before the function returns.
    std::ofstream(path, std::ios::binary) << content;
}

fs::path freshDir(const std::string& name)
{
    const fs::path dir = KxTest::workDir() / name;
    // Leftovers of an earlier run must go, because some tests read every file they find in their
    // directory. A directory that does not exist is no error here.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

class TextRecord : public Log::Loggable
{
public:
    // Location and level are fixed, so only the time and the thread id differ from run to run.
    explicit TextRecord(std::string message)
        : Loggable("Ns::Class::method", "src/X.cpp", 88, Log::llDebug), FMessage(std::move(message))
    {
    }
    std::string context() const override { return "this=[Class: Size=5]"; }
    std::string message() const override { return FMessage; }

private:
    std::string FMessage;
};

// The type name and the field end up in the expected text: FSize = 5 is written as "this=[Class:
// Size=5]", without the leading F. Renaming either breaks the layout test.
struct Class
{
    int FSize = 5;
    void describe(Log::ObjectDescriber& d) const { d.field("FSize", FSize); }
};

}  // namespace

TEST(LogDispatcherFile, WritesEachLineWithContextAndLineFeed)
{
    const fs::path dir = freshDir("logfile-lines");
    const fs::path path = dir / "new" / "folders" / "debug.log";  // folders do not exist yet
    Log::LogDispatcherFile sink(path.string());
    ASSERT_TRUE(sink.isOpen());

    const TextRecord first("text");
    const TextRecord second("Gr\xc3\xbc\xc3\x9f" "e");  // UTF-8 passes through unchanged
    sink.dispatch(first);
    sink.dispatch(second);
    // Written through at once: readable before the sink is flushed or closed.
    EXPECT_EQ(readFile(path), first.format(true) + "\n" + second.format(true) + "\n");
    // Only the tail is compared with a literal, since the time and thread id before it vary.
    // "src/X.cpp" is cut to its file name.
    EXPECT_TRUE(first.format(true).ends_with(" X.cpp:88 [Ns::Class::method] this=[Class: Size=5]: text"));
}

TEST(LogDispatcherFile, LineMatchesTheLayoutByteForByte)
{
    KxLogTest::ScopedTimeZone utc("UTC");
    const fs::path path = freshDir("logfile-layout") / "debug.log";
    auto sink = std::make_shared<Log::LogDispatcherFile>(path.string());
    const auto previous = Log::globalDispatcher();
    Log::setGlobalDispatcher(sink);
    Utils::Time before;
    {
        // The line reaches the sink when it is destroyed, so this scope has to end before the old
        // dispatcher is restored and the file is read.
        Log::ObjectLogLine line("Ns::Class::method", "folder/X", 88, Log::llDebug);
        line.setContext(Class{}) << "text";
        // Taken from the line itself, as a second reading of the clock could differ in the
        // milliseconds.
        before = line.time();
    }
    Log::setGlobalDispatcher(previous);

    const std::string expected = before.formatLocal(false, true) + " (debug) (T:" +
                                 std::to_string(Platform::currentThreadId()) +
                                 ") X:88 [Ns::Class::method] this=[Class: Size=5]: text\n";
    EXPECT_EQ(readFile(path), expected);
    // The expected text is built with formatLocal, so a change of the time format would pass the
    // comparison above. The pattern pins it to two digits per part and three for the milliseconds.
    Utils::Regex form;
    ASSERT_TRUE(form.compile(R"(\d\d:\d\d:\d\d\.\d{3} \(debug\) \(T:\d+\) X:88 .*\n\z)", true, false));
    Utils::RegexMatch match;
    EXPECT_TRUE(form.match(expected, match)) << expected;
}

TEST(LogDispatcherFile, StartsANewFileEachTime)
{
    const fs::path path = freshDir("logfile-replace") / "debug.log";
    writeFile(path, "old content that must go\n");
    {
        Log::LogDispatcherFile sink(path.string());
        // Opening alone empties the file; nothing has been dispatched yet.
        EXPECT_EQ(readFile(path), "");
        sink.dispatch(TextRecord("one"));
    }
    Log::LogDispatcherFile again(path.string());
    again.dispatch(TextRecord("two"));
    const std::string content = readFile(path);
    EXPECT_EQ(content.find("one"), std::string::npos);
    EXPECT_NE(content.find(": two\n"), std::string::npos);
}

TEST(LogDispatcherFile, UncreatablePathWritesNothingAndFailsNothing)
{
    const fs::path dir = freshDir("logfile-bad");
    writeFile(dir / "plainfile", "x");
    // A plain file stands where a folder is needed, so creation fails even for root.
    Log::LogDispatcherFile sink((dir / "plainfile" / "debug.log").string());  // parent is a file
    EXPECT_FALSE(sink.isOpen());
    // Writing to and flushing a sink that never opened must both be harmless.
    sink.dispatch(TextRecord("lost"));
    sink.flush();
    EXPECT_FALSE(fs::exists(dir / "plainfile" / "debug.log"));
    EXPECT_EQ(readFile(dir / "plainfile"), "x");
}

// Eight writers log through file sinks while a ninth thread keeps replacing the process-wide
// sink with a new one. Every line must arrive exactly once, whole, in one of the files.
TEST(LogDispatcherFile, ConcurrentWritersWhileTheSinkIsReplaced)
{
    constexpr int kWriters = 8;
    constexpr int kLinesEach = 10000;
    const fs::path dir = freshDir("logfile-threads");
    const auto previous = Log::globalDispatcher();

    // Gives each sink a file name of its own. A repeated name would start that file anew and lose
    // the lines already in it.
    std::atomic<int> sinkCount{0};
    auto newSink = [&] {
        return std::make_shared<Log::LogDispatcherFile>((dir / ("sink" + std::to_string(sinkCount++) + ".log")).string());
    };
    Log::setGlobalDispatcher(newSink());

    std::atomic<int> running{kWriters};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([w, &running] {
            for (int n = 0; n < kLinesEach; ++n)
                KX_LOG_GLOBAL(Log::llInfo) << "line " << Log::kv("W", w) << Log::kv("N", n) << "[end]";
            // Counted down only after a writer's last line, so the replacing thread goes on
            // swapping sinks for as long as lines are being written.
            --running;
        });
    threads.emplace_back([&] {
        while (running.load() > 0)
        {
            Log::setGlobalDispatcher(newSink());
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    for (auto& thread : threads)
        thread.join();
    Log::setGlobalDispatcher(previous);
    // The first sink counts as one, so more than two means at least two replacements took place.
    EXPECT_GT(sinkCount.load(), 2);

    Utils::Regex lineForm;
    // Brackets in message text are escaped, so "[end]" arrives as "\[end\]". Together with the \z
    // anchor this marker shows that the line was not cut short.
    ASSERT_TRUE(lineForm.compile(
        R"(\d\d:\d\d:\d\d\.\d{3} \(info\) \(T:\d+\) LogDispatcherFileTest\.cpp:\d+ \[.*\] this=\[Global:\]: line W=(\d+) N=(\d+) \\\[end\\\]\z)",
        true, false));
    std::set<std::pair<int, int>> seen;
    int lines = 0;
    for (const auto& entry : fs::directory_iterator(dir))
    {
        const std::string content = readFile(entry.path());
        // A sink may be replaced before any line reaches it, which leaves an empty file. Any other
        // file must end in a line feed, or its last line is torn.
        ASSERT_TRUE(content.empty() || content.back() == '\n') << entry.path();
        std::istringstream in(content);
        for (std::string line; std::getline(in, line);)
        {
            ++lines;
            Utils::RegexMatch match;
            ASSERT_TRUE(lineForm.match(line, match)) << line;
            // Entry 0 is the whole match, followed by the W and N groups.
            ASSERT_EQ(match.FStrings.size(), 3u) << line;
            // Inserting a pair that is already there returns false, which exposes a line written
            // twice.
            EXPECT_TRUE(seen.emplace(std::stoi(match.FStrings[1]), std::stoi(match.FStrings[2])).second)
                << line;
        }
    }
    // 8 writers with 10000 lines each give 80000 lines, and as many distinct pairs, so none was
    // lost and none doubled.
    EXPECT_EQ(lines, kWriters * kLinesEach);
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kWriters * kLinesEach));
}

// The debug log lies in the user's home, which a root process (sudo, pkexec) may write into: a
// link planted at the log's path is not followed, and a file of another owner is neither
// deleted nor reused.
TEST(LogDispatcherFile, NeverFollowsALinkNorReplacesAnotherOwnersFile)
{
    const fs::path dir = freshDir("logfile-hostile");
    const fs::path target = dir / "precious";
    writeFile(target, "keep me\n");
    const fs::path link = dir / "debug.log";
    fs::create_symlink(target, link);
    {
        Log::LogDispatcherFile sink(link.string());
        sink.dispatch(TextRecord("through the link"));
    }
    // Only the link's target is checked. Whether the sink replaced the link or stayed closed is
    // left open.
    EXPECT_EQ(readFile(target), "keep me\n");

    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a file of another owner";
    const fs::path foreign = dir / "foreign.log";
    writeFile(foreign, "another user's\n");
    // Root created the file, so it has to be given to another id before the sink meets a foreign
    // owner.
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    Log::LogDispatcherFile sink(foreign.string());
    EXPECT_FALSE(sink.isOpen());
    // The foreign file keeps its name, so creating the log there fails with EEXIST.
    EXPECT_EQ(sink.openError(), EEXIST);
    sink.dispatch(TextRecord("lost"));
    EXPECT_EQ(readFile(foreign), "another user's\n");
}

TEST(LogDispatcherFile, AUserFileAndItsNewFoldersBelongToTheDelegatedUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give files away";
    const auto saved = Platform::delegatedUser();
    Platform::DelegatedUser user;
    user.FUserId = 65534;
    user.FGroupId = 65534;
    Platform::setDelegatedUser(user);
    // This directory is made by the test as root. Only the two folders below it and the log are
    // made by the sink, and only those are checked for their owner.
    const fs::path dir = freshDir("logfile-user");
    const fs::path path = dir / ".local" / "state" / "debug.log";
    {
        Log::LogDispatcherFile sink(path.string(), true);
        ASSERT_TRUE(sink.isOpen());
        sink.dispatch(TextRecord("mine"));
    }
    // A second start deletes the user's own earlier file and starts anew.
    Log::LogDispatcherFile again(path.string(), true);
    again.dispatch(TextRecord("again"));
    Platform::setDelegatedUser(saved);
    struct stat info;
    for (const fs::path& made : {dir / ".local", dir / ".local" / "state", path}) {
        // lstat looks at the entry itself and would not follow a link to some other file's owner.
        ASSERT_EQ(::lstat(made.c_str(), &info), 0) << made;
        EXPECT_EQ(info.st_uid, 65534u) << made;
    }
    EXPECT_EQ(readFile(path).find("mine"), std::string::npos);
    EXPECT_NE(readFile(path).find("again"), std::string::npos);
}
