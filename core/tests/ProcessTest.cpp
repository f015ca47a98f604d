#include "Utils/Process.h"
#include "TestChildPath.h"

#include "KxTest/TestEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace
{


/// A process set up to run the test child with the given commands.
void prepare(Utils::Process& process, const std::vector<std::string>& commands)
{
    process.setProgram(kChild);
    for (const auto& command : commands)
        process.addArgument(command);
}

/// All of the child's standard output, read while it runs and after it ends.
std::string readAll(Utils::Process& process)
{
    std::string all;
    char buffer[70000];
    const auto end = Clock::now() + 60s;
    for (;;) {
        const uint32_t got = process.readOutput(buffer, sizeof buffer);
        all.append(buffer, got);
        if (got == 0 && !process.isRunning()) {
            // Whatever arrived with the end.
            while (const uint32_t rest = process.readOutput(buffer, sizeof buffer))
                all.append(buffer, rest);
            return all;
        }
        if (Clock::now() > end)
            return all + "<timeout>";
        if (got == 0)
            std::this_thread::sleep_for(1ms);
    }
}

/// The first complete line of the child's output, waited for as long as a loaded machine may
/// take to start the child; empty when none comes.
std::string firstLine(Utils::Process& process)
{
    std::string line;
    const auto deadline = Clock::now() + 60s;
    while (!process.readOutputLine(line) && Clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    return line;
}

std::vector<std::string> outputLines(Utils::Process& process)
{
    std::vector<std::string> lines;
    std::string line;
    while (process.readOutputLine(line))
        lines.push_back(line);
    return lines;
}

std::string pattern(size_t n)
{
    std::string bytes(n, '\0');
    for (size_t k = 0; k < n; ++k)
        bytes[k] = static_cast<char>((k * 31 + 7) & 0xFF);
    return bytes;
}

size_t openDescriptorCount()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

/// The children this process has not collected (zombies included).
std::string uncollectedChildren()
{
    std::string all;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "children");
        all += std::string((std::istreambuf_iterator<char>(in)), {});
    }
    return all;
}

}  // namespace

TEST(Process, ReadsTheWholeOutputAndKeepsTheExitCode)
{
    // Far more than a pipe holds, so the child runs only while its output is taken.
    Utils::Process process;
    EXPECT_EQ(process.exitCode(), 0u);
    prepare(process, {"out:P6\n640 480\n255\n", "payload:3000000", "exit:3"});
    ASSERT_TRUE(process.start());
    std::string line = firstLine(process);
    EXPECT_EQ(line, "P6");
    ASSERT_TRUE(process.readOutputLine(line));
    EXPECT_EQ(line, "640 480");
    ASSERT_TRUE(process.readOutputLine(line));
    EXPECT_EQ(line, "255");
    const std::string pixels = readAll(process);
    EXPECT_EQ(pixels.size(), 3000000u);
    EXPECT_TRUE(pixels == pattern(3000000)) << "the bytes arrive unchanged and in order";
    EXPECT_FALSE(process.isRunning());
    EXPECT_EQ(process.exitCode(), 3u);
}

TEST(Process, OutputStaysReadableAfterTheEnd)
{
    Utils::Process process;
    prepare(process, {"payload:200000", "out:\nlast line\n"});
    ASSERT_TRUE(process.start());
    ASSERT_TRUE(process.waitFor(20000));
    EXPECT_EQ(process.exitCode(), 0u);
    std::vector<char> buffer(300000);
    EXPECT_EQ(process.readOutput(buffer.data(), 150000), 150000u);
    EXPECT_EQ(process.readOutput(buffer.data(), 300000), 50000u + 11);
    EXPECT_EQ(process.readOutput(buffer.data(), 300000), 0u);
}

TEST(Process, ExitCodes)
{
    for (uint32_t code : {0u, 1u, 3u, 42u, 255u}) {
        Utils::Process process;
        prepare(process, {"exit:" + std::to_string(code)});
        ASSERT_TRUE(process.start());
        process.wait();
        EXPECT_FALSE(process.isRunning());
        EXPECT_EQ(process.exitCode(), code);
    }
}

TEST(Process, DrainsAFloodOnStandardError)
{
    // Megabytes on standard error would stop a child whose error pipe is not emptied.
    Utils::Process process;
    prepare(process, {"flood:5000000", "out:done\n"});
    ASSERT_TRUE(process.start());
    ASSERT_TRUE(process.waitFor(30000)) << "the child was held up by a full error pipe";
    EXPECT_EQ(process.exitCode(), 0u);
    std::string line;
    size_t lines = 0;
    std::string last;
    while (process.readErrorLine(line)) {
        ++lines;
        last = line;
    }
    EXPECT_GT(lines, 200000u);
    EXPECT_EQ(last, "error line " + std::to_string(lines - 1));
    EXPECT_EQ(outputLines(process), (std::vector<std::string>{"done"}));
}

TEST(Process, DiscardedErrorOutputIsDrainedButNotKept)
{
    Utils::Process process;
    process.setDiscardErrorOutput(true);
    prepare(process, {"flood:5000000", "out:done\n"});
    ASSERT_TRUE(process.start());
    ASSERT_TRUE(process.waitFor(30000)) << "the child was held up by a full error pipe";
    std::string line;
    EXPECT_FALSE(process.readErrorLine(line));
    EXPECT_EQ(outputLines(process), (std::vector<std::string>{"done"}));
}

TEST(Process, AQueueLimitHoldsBackAChildThatWritesWithoutEnd)
{
    Utils::Process process;
    process.setOutputQueueLimit(100000);
    prepare(process, {"payload:60000000"});
    ASSERT_TRUE(process.start());
    // The child builds its payload first (slowly under the sanitizers), then writes.
    const auto deadline = Clock::now() + 30s;
    while (process.bufferedOutputSize() < 100000u && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(process.waitFor(300)) << "the child should wait on its full pipe";
    // The last read before the limit may pass it by one read's worth.
    EXPECT_GE(process.bufferedOutputSize(), 100000u);
    EXPECT_LE(process.bufferedOutputSize(), 100000u + 65536u);
    std::vector<uint8_t> buffer(process.bufferedOutputSize());
    ASSERT_GE(buffer.size(), 2u);
    EXPECT_EQ(process.readOutput(buffer.data(), uint32_t(buffer.size())), buffer.size());
    EXPECT_EQ(buffer[1], uint8_t(1 * 31 + 7));
    process.kill();
}

TEST(Process, LinesArriveInParts)
{
    Utils::Process process;
    // The child ends the second line only once it has been sent a line of its own.
    prepare(process, {"out:P6\n640 480", "await", "out:\n"});
    ASSERT_TRUE(process.start());
    std::string line = firstLine(process);
    EXPECT_EQ(line, "P6");
    EXPECT_FALSE(process.readOutputLine(line)) << "the second line has no end yet";
    ASSERT_TRUE(process.writeInput("go\n"));
    process.wait();
    ASSERT_TRUE(process.readOutputLine(line));
    EXPECT_EQ(line, "640 480");
}

TEST(Process, KillsAHangingChild)
{
    Utils::Process process;
    prepare(process, {"hold"});
    ASSERT_TRUE(process.start());
    std::string line = firstLine(process);
    EXPECT_EQ(line, "holding");
    const auto begin = Clock::now();
    EXPECT_FALSE(process.waitFor(150));
    EXPECT_GE(Clock::now() - begin, 150ms);
    EXPECT_TRUE(process.isRunning());

    process.kill();
    EXPECT_TRUE(process.waitFor(60000));
    EXPECT_EQ(process.exitCode(), 1u);
    process.kill();  // no child: nothing happens
    EXPECT_EQ(process.exitCode(), 1u);
}

TEST(Process, DestructionKillsTheChildAndWaitsForIt)
{
    int childId = 0;
    {
        Utils::Process process;
        prepare(process, {"pid", "hold"});
        ASSERT_TRUE(process.start());
        const std::string line = firstLine(process);
        childId = std::stoi(line);
        ASSERT_EQ(::kill(childId, 0), 0) << "the child runs";
    }
    // Gone and collected, not a zombie.
    errno = 0;
    EXPECT_EQ(::kill(childId, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(Process, PassesArgumentsUnchanged)
{
    const std::vector<std::string> arguments = {
        "-c", "-e", "/path with blank/file.CR2", "", "quote\"inside", "ends in backslash\\",
        "tab\there", "$HOME `id` ; | &", "\xc3\xa9t\xc3\xa9",
    };
    Utils::Process process;
    process.setProgram(kChild);
    process.addArgument("args");
    for (const auto& argument : arguments)
        process.addArgument(argument);
    ASSERT_TRUE(process.start());
    process.wait();
    std::vector<std::string> expected = {"[args]"};
    for (const auto& argument : arguments)
        expected.push_back("[" + argument + "]");
    // The unknown commands make the child end with 98 after echoing; only the echo counts.
    std::vector<std::string> lines = outputLines(process);
    EXPECT_EQ(lines, expected);
}

TEST(Process, WorkingFolderAndRelativeProgram)
{
    const fs::path folder = KxTest::workDir() / "core-process-cwd";
    fs::create_directories(folder);
    Utils::Process process;
    prepare(process, {"cwd"});
    process.setWorkingDirectory(folder.string());
    ASSERT_TRUE(process.start());
    process.wait();
    EXPECT_EQ(outputLines(process), (std::vector<std::string>{folder.string()}));

    // A relative program path is the caller's, not the child's working folder.
    const fs::path before = fs::current_path();
    fs::current_path(fs::path(kChild).parent_path());
    Utils::Process relative;
    relative.setProgram("./" + fs::path(kChild).filename().string());
    relative.setWorkingDirectory(folder.string());
    relative.addArgument("cwd");
    const bool started = relative.start();
    fs::current_path(before);
    ASSERT_TRUE(started) << relative.exitCode();
    relative.wait();
    EXPECT_EQ(outputLines(relative), (std::vector<std::string>{folder.string()}));
}

TEST(Process, SettersWaitForTheEnd)
{
    // The child runs until it is sent a line, so the setters surely come while it runs.
    Utils::Process process;
    prepare(process, {"await", "args"});
    ASSERT_TRUE(process.start());
    EXPECT_FALSE(process.start()) << "one child at a time";
    process.setProgram("/bin/false");
    process.setWorkingDirectory("/");
    process.addArgument("extra");
    ASSERT_TRUE(process.writeInput("go\n"));
    process.wait();
    EXPECT_EQ(outputLines(process), (std::vector<std::string>{"[await]", "[args]"}));

    // A new start uses the same program and arguments, and begins with empty queues.
    ASSERT_TRUE(process.start());
    ASSERT_TRUE(process.writeInput("go\n"));
    process.wait();
    EXPECT_EQ(outputLines(process), (std::vector<std::string>{"[await]", "[args]"}));
    EXPECT_EQ(process.exitCode(), 0u);
}

TEST(Process, StartFailures)
{
    const fs::path folder = KxTest::workDir() / "core-process-fail";
    fs::create_directories(folder);
    const fs::path plain = folder / "not-executable";
    std::ofstream(plain) << "data";
    fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);

    const size_t before = openDescriptorCount();
    const struct { std::string program; std::string folder; uint32_t code; } cases[] = {
        {(folder / "missing").string(), "", ENOENT},
        {"kx-no-such-program-on-path", "", ENOENT},
        {plain.string(), "", EACCES},
        {"", "", ENOENT},
        {kChild, (folder / "no-such-folder").string(), ENOENT},
    };
    for (const auto& c : cases) {
        Utils::Process process;
        process.setProgram(c.program);
        process.setWorkingDirectory(c.folder);
        process.addArgument("exit:0");
        EXPECT_FALSE(process.start()) << c.program;
        EXPECT_EQ(process.exitCode(), c.code) << c.program;
        EXPECT_FALSE(process.isRunning());
        EXPECT_FALSE(process.writeInput("x"));
    }
    EXPECT_EQ(openDescriptorCount(), before) << "a failed start leaves no descriptor open";
    EXPECT_EQ(uncollectedChildren(), "");
}

TEST(Process, WritesInputWhileTakingOutput)
{
    // Much more than both pipes hold: a writer that waited for its input to be taken, while
    // the child waits for its output to be taken, would never finish.
    std::string text;
    for (int i = 0; text.size() < 4000000; ++i)
        text += "input line " + std::to_string(i) + "\n";
    Utils::Process process;
    prepare(process, {"cat"});
    ASSERT_TRUE(process.start());
    EXPECT_TRUE(process.writeInput(text));
    EXPECT_TRUE(process.writeInput(""));
    std::string echoed;
    char buffer[65536];
    const auto deadline = Clock::now() + 30s;
    while (echoed.size() < text.size() && Clock::now() < deadline) {
        const uint32_t got = process.readOutput(buffer, sizeof buffer);
        echoed.append(buffer, got);
        if (got == 0)
            std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(echoed == text);
    process.kill();
    process.wait();
    EXPECT_FALSE(process.writeInput("late")) << "no child to write to";
}

TEST(Process, ManySpawnsFromTwoThreadsLeakNothing)
{
    // A child started alone shows what every child sees: its standard streams and what
    // this test program itself inherited without close-on-exec.
    std::string alone;
    {
        Utils::Process reference;
        prepare(reference, {"fds"});
        ASSERT_TRUE(reference.start());
        reference.wait();
        ASSERT_TRUE(reference.readOutputLine(alone));
        ASSERT_EQ(alone.rfind("0 1 2", 0), 0u) << alone;
    }
    const size_t before = openDescriptorCount();
    std::atomic<int> failures{0};
    std::atomic<int> leaks{0};
    const auto worker = [&](int id) {
        for (int i = 0; i < 50; ++i) {
            Utils::Process process;
            prepare(process, {"fds", "out:" + std::to_string(id) + "/" + std::to_string(i) + "\n",
                              "exit:" + std::to_string(i % 7)});
            if (!process.start()) {
                ++failures;
                continue;
            }
            process.wait();
            const auto lines = outputLines(process);
            // Nothing of the other thread's pipes reaches the child.
            if (lines.size() != 2 || lines[0] != alone)
                ++leaks;
            if (lines.size() != 2 || lines[1] != std::to_string(id) + "/" + std::to_string(i) ||
                process.exitCode() != uint32_t(i % 7))
                ++failures;
        }
    };
    std::thread first(worker, 1), second(worker, 2);
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(leaks.load(), 0);
    EXPECT_EQ(openDescriptorCount(), before);
    EXPECT_EQ(uncollectedChildren(), "");
}
