/*
 * Tests the allocator mostly from outside, by running scenarios of a probe program in child
 * processes, so that each gets its own environment and a crash there does not end the test run.
 * probe builds the command, runs it and collects the key=value lines of the output, which the
 * tests compare as text. Scenarios with the tracker find its library through LD_LIBRARY_PATH. The
 * last two tests use the allocator in the test process itself and read the words in front of live
 * blocks.
 */
#include "Memory/Allocator.h"

#include "KxTest/TestEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

namespace
{
#ifdef __SANITIZE_ADDRESS__
// A constant rather than a preprocessor block around the test, so
// OverrunWithoutGuardsGoesUndetected is compiled in both builds and skips itself at run time.
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

struct ProbeRun
{
    int FExitCode = -1;
    std::string FOutput;
    std::map<std::string, std::string> FValues;

    std::string operator[](const std::string& key) const
    {
        // An absent key gives "<missing>", so a test can require that something was not printed
        // and tell it from an empty value.
        const auto found = FValues.find(key);
        return found == FValues.end() ? "<missing>" : found->second;
    }
};

// Runs the probe in a child process with only the given switches set.
ProbeRun probe(const std::string& scenario, const std::string& environment)
{
    // The -u options drop switches inherited from the shell that started the tests. The
    // environment text goes in unquoted so that it can hold several assignments separated by
    // spaces; other inherited variables stay.
    const std::string command = "env -u ALLOCFILL -u ALLOCSIGNATURE -u HEAPWATCH " +
                                environment + " " + KxTest::shellQuote(KX_ALLOCATOR_PROBE) +
                                " " + scenario;
    const KxTest::CommandResult result = KxTest::runCommand(command);
    ProbeRun run{result.FExitCode, result.FOutput, {}};
    std::istringstream lines(result.FOutput);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t equals = line.find('=');
        // Splits at the first '=', so values may contain more of them. Other lines are kept only
        // in FOutput, and a repeated key keeps its last value.
        if (equals != std::string::npos)
            run.FValues[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return run;
}

const std::string kWithTracker = std::string("HEAPWATCH=1 LD_LIBRARY_PATH=") + KX_HEAPWATCH_FULL_DIR;

size_t occurrences(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}
}  // namespace

TEST(Allocator, DefaultLayoutHasGuardsAroundTheCallersBytes)
{
    const ProbeRun run = probe("layout", "");
    ASSERT_EQ(run.FExitCode, 0) << run.FOutput;
    EXPECT_EQ(run["align"], "0");
    EXPECT_EQ(run["size"], "5");
    EXPECT_EQ(run["front"], "1020304");
    EXPECT_EQ(run["back"], "f0e0d0c");
    EXPECT_EQ(run["newfront"], "1020304");  // operator new comes here too
    EXPECT_EQ(run["tracker"], "0");
}

TEST(Allocator, SwitchesAreReadFromTheEnvironment)
{
    // Filling is off unless asked for: yes, TRUE and 1 turn it on, while "on" and an empty value
    // do not. Guards are on unless 0, off or no turns them off.
    const struct { const char* environment; bool fill; bool guards; } cases[] = {
        {"ALLOCFILL=yes", true, true},
        {"ALLOCFILL=TRUE", true, true},
        {"ALLOCFILL=1", true, true},
        {"ALLOCFILL=on", false, true},
        {"ALLOCFILL=", false, true},
        {"ALLOCSIGNATURE=0", false, false},
        {"ALLOCSIGNATURE=off", false, false},
        {"ALLOCSIGNATURE=Yes", false, true},
        {"ALLOCSIGNATURE=no ALLOCFILL=true", true, false},
    };
    for (const auto& c : cases) {
        const ProbeRun run = probe("layout", c.environment);
        ASSERT_EQ(run.FExitCode, 0) << c.environment << "\n" << run.FOutput;
        EXPECT_EQ(run["size"], "5") << c.environment;
        EXPECT_EQ(run["align"], "0") << c.environment;
        if (c.fill)
            EXPECT_EQ(run["fresh"], "cc") << c.environment;
        else
            EXPECT_NE(run["fresh"], "cc") << c.environment;
        EXPECT_EQ(run["front"], c.guards ? "1020304" : "0") << c.environment;
        EXPECT_EQ(run["back"], c.guards ? "f0e0d0c" : "<missing>") << c.environment;
    }
}

TEST(Allocator, FillPatternsOfNewAndFreedBlocks)
{
    const ProbeRun run = probe("freed-fill", "ALLOCFILL=yes " + kWithTracker);
    ASSERT_EQ(run.FExitCode, 0) << run.FOutput;
    EXPECT_EQ(run["fresh"], "cc");
    EXPECT_EQ(run["freed"], "dd");
}

TEST(Allocator, DamagedGuardsAreRaisedBeforeAnythingChanges)
{
    const ProbeRun back = probe("damage-back", "");
    ASSERT_EQ(back.FExitCode, 0) << back.FOutput;
    EXPECT_EQ(back["caught"], "Buffer overflow(back)");
    EXPECT_EQ(back["released"], "1");

    // The front word is checked first, even when the back one is damaged too.
    const ProbeRun front = probe("damage-front", "");
    ASSERT_EQ(front.FExitCode, 0) << front.FOutput;
    EXPECT_EQ(front["caught"], "Buffer overflow(front)");
    EXPECT_EQ(front["released"], "1");
    EXPECT_NE(front.FOutput.find("Memory: Buffer overflow(front): damaged guard word"),
              std::string::npos) << front.FOutput;
}

TEST(Allocator, DeleteOfADamagedBlockEndsTheProcessWithAMessage)
{
    const ProbeRun run = probe("delete-overrun", "");
    EXPECT_NE(run.FExitCode, 0);
    // Requires that the child did not print this key at all, in addition to the failing exit code.
    EXPECT_EQ(run["survived"], "<missing>");
    EXPECT_NE(run.FOutput.find("Buffer overflow(back)"), std::string::npos) << run.FOutput;
}

TEST(Allocator, OverrunWithoutGuardsGoesUndetected)
{
    if (kAddressSanitizer)
        GTEST_SKIP() << "AddressSanitizer rightly reports the write past the heap block";
    const ProbeRun run = probe("overrun-unguarded", "ALLOCSIGNATURE=0");
    EXPECT_EQ(run.FExitCode, 0) << run.FOutput;
    EXPECT_EQ(run["released"], "1");
}

TEST(Allocator, ZeroSizes)
{
    const ProbeRun run = probe("zero", kWithTracker);
    ASSERT_EQ(run.FExitCode, 0) << run.FOutput;
    EXPECT_EQ(run["allocate0"], "0");
    EXPECT_EQ(run["zerocalls"], "0");   // null releases and 0-byte requests reach no hook
    EXPECT_EQ(run["new0unique"], "1");  // operator new(0) still gives a block of its own
}

TEST(Allocator, ExhaustedHeap)
{
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Options already set for the run are kept in front. The added one makes AddressSanitizer
    // return null for a request it cannot serve instead of ending the process, which the checks
    // below rely on.
    const std::string environment = kWithTracker + " ASAN_OPTIONS=" +
                                    (asan ? std::string(asan) + ":" : std::string()) +
                                    "allocator_may_return_null=1";
    const ProbeRun run = probe("exhaust", environment);
    ASSERT_EQ(run.FExitCode, 0) << run.FOutput;
    EXPECT_EQ(run["huge"], "0");
    EXPECT_EQ(run["overflowing"], "0");  // size plus header does not fit the size type
    EXPECT_EQ(run["dumps"], "2");        // one report per failed request
    EXPECT_EQ(run["new"], "bad allocation");
    EXPECT_EQ(run["nothrow"], "0");
    // The throwing and the nothrow operator new each add one report to the two from the direct
    // requests.
    EXPECT_EQ(run["dumps2"], "4");
}

TEST(Allocator, TrackerBinding)
{
    // Loaded: told the program's path without extension, asked for a report on request and
    // once more at exit.
    const ProbeRun loaded = probe("prefix", "HEAPWATCH=TRUE LD_LIBRARY_PATH=" KX_HEAPWATCH_FULL_DIR);
    ASSERT_EQ(loaded.FExitCode, 0) << loaded.FOutput;
    EXPECT_EQ(loaded["prefix"], KX_ALLOCATOR_PROBE);
    EXPECT_EQ(loaded["prefixes"], "1");
    EXPECT_EQ(occurrences(loaded.FOutput, "heapwatch dump"), 2u) << loaded.FOutput;

    // Each row breaks one condition for tracking and leaves the program usable. The first two
    // still point to the complete library, so only the switch can keep it out.
    const struct { const char* what; std::string environment; } untracked[] = {
        {"switch absent", "LD_LIBRARY_PATH=" KX_HEAPWATCH_FULL_DIR},
        {"switch off", "HEAPWATCH=maybe LD_LIBRARY_PATH=" KX_HEAPWATCH_FULL_DIR},
        {"library missing", "HEAPWATCH=1 LD_LIBRARY_PATH=/nonexistent"},
        {"export missing", "HEAPWATCH=TRUE LD_LIBRARY_PATH=" KX_HEAPWATCH_INCOMPLETE_DIR},
    };
    for (const auto& c : untracked) {
        const ProbeRun run = probe("layout", c.environment);
        EXPECT_EQ(run.FExitCode, 0) << c.what << "\n" << run.FOutput;
        EXPECT_EQ(run["tracker"], "0") << c.what;
        EXPECT_EQ(run.FOutput.find("heapwatch dump"), std::string::npos) << c.what;
    }
    // The incomplete library was loaded, got no call and was unloaded again.
    const ProbeRun incomplete =
        probe("layout", "HEAPWATCH=TRUE LD_LIBRARY_PATH=" KX_HEAPWATCH_INCOMPLETE_DIR);
    EXPECT_NE(incomplete.FOutput.find("heapwatch unloaded calls=0"), std::string::npos)
        << incomplete.FOutput;
}

TEST(Allocator, ContainersAndThreadsRunOnIt)
{
    // This test depends on the environment of the test process, which probe does not control, so
    // it is skipped whenever the variable exists, whatever its value.
    if (std::getenv("ALLOCSIGNATURE"))
        GTEST_SKIP() << "ALLOCSIGNATURE is set for this run";
    std::vector<int> numbers(3);
    uint32_t front;
    // data() is the start of the block from operator new, and the front guard lies 16 bytes before
    // it. Going through an integer and memcpy avoids pointer arithmetic outside the array.
    std::memcpy(&front, reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(numbers.data()) - 16), 4);
    EXPECT_EQ(front, Memory::kFrontGuard);

    std::vector<std::thread> threads;
    // Sized before the threads start, so the elements do not move, and each thread adds only to
    // its own element, so no lock is needed.
    std::vector<size_t> totals(8);
    for (size_t t = 0; t < totals.size(); ++t) {
        threads.emplace_back([&totals, t] {
            std::map<int, std::string> map;
            for (int i = 0; i < 20000; ++i) {
                // Lengths run up to 299, so many strings need heap blocks, and overwriting and
                // erasing entries releases them while other threads allocate.
                map[i % 500] = std::string(static_cast<size_t>(i % 300), 'x');
                if (i % 7 == 0)
                    map.erase(i % 500);
            }
            for (const auto& entry : map)
                totals[t] += entry.second.size();
        });
    }
    for (auto& thread : threads)
        thread.join();
    // The threads do identical work, so a total that differs from the first would show damaged
    // contents.
    for (size_t t = 1; t < totals.size(); ++t)
        EXPECT_EQ(totals[t], totals[0]);
}

TEST(Allocator, DirectCallsKeepTheSize)
{
    // The sizes lie on both sides of the 16-byte alignment step, plus one large block.
    for (size_t size : {1u, 15u, 16u, 17u, 4096u}) {
        auto* p = static_cast<unsigned char*>(Memory::allocate(size));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        uint64_t word;
        std::memcpy(&word, reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(p) - 8), sizeof word);
        EXPECT_EQ(word, size);
        // Writes every requested byte, so the release would meet a damaged guard if the block were
        // shorter than asked for.
        std::memset(p, 0x5A, size);
        Memory::release(p);
    }
    EXPECT_EQ(Memory::allocate(0), nullptr);
    Memory::release(nullptr);
}
