// The Tessary program side by side with Debian's dcraw, and its crash guard.

#include "TessaryTestSupport.h"

#include "KxTest/TestEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using KxTest::runCommand;
using KxTest::shellQuote;
using TessaryTest::allFixtures;
using TessaryTest::generatedRaws;
using TessaryTest::kTessary;

namespace
{

/// Runs a command line with standard output into a file; the exit status.
int runTo(const std::string& command, const fs::path& output)
{
    return runCommand(command + " > " + shellQuote(output.string()) + " 2>/dev/null").FExitCode;
}

/// Whether ImageMagick can read the file as a picture.
bool decodes(const fs::path& file)
{
    return fs::exists(file) && fs::file_size(file) > 0 &&
           runCommand("identify " + shellQuote(file.string()) + " >/dev/null 2>&1").FExitCode == 0 &&
           runCommand("convert " + shellQuote(file.string()) + " null: 2>&1 | grep -q . && exit 1 || exit 0").FExitCode == 0;
}

std::string magickMetric(const std::string& metric, const fs::path& a, const fs::path& b)
{
    // compare writes the figure to standard error.
    const auto result = runCommand("compare -metric " + metric + " " + shellQuote(a.string()) + " " +
                                   shellQuote(b.string()) + " null: 2>&1");
    return result.FOutput;
}

/// Runs dcraw with the options on every fixture and calls check(file, dcraw's output) for each
/// file where dcraw wrote a picture that decodes and reported no damage; returns how many.
size_t forEachDcrawPicture(const fs::path& generated, const std::string& options,
                           const std::function<void(const fs::path&, const fs::path&)>& check)
{
    const fs::path theirs = KxTest::workDir() / "dcraw-output";
    size_t compared = 0;
    for (const fs::path& file : allFixtures(generated)) {
        fs::remove(theirs);
        const auto dcraw = runCommand("dcraw " + options + " " + shellQuote(file.string()) + " 2>&1 >" +
                                      shellQuote(theirs.string()));
        // Files dcraw finds cut short or corrupt (the header-only camera samples) give it no
        // picture to compare with.
        if (!decodes(theirs) || dcraw.FOutput.find("Unexpected end of file") != std::string::npos ||
            dcraw.FOutput.find("Corrupt data") != std::string::npos)
            continue;
        ++compared;
        check(file, theirs);
    }
    return compared;
}

TEST(Tessary, WithoutArgumentsPrintsItsUsageAndSucceeds)
{
    const auto result = runCommand(shellQuote(kTessary));
    EXPECT_EQ(result.FExitCode, 0);
    EXPECT_NE(result.FOutput.find("Usage:"), std::string::npos) << result.FOutput;
    EXPECT_NE(result.FOutput.find("-e"), std::string::npos);
}

TEST(Tessary, ExitsWithStatusZeroWhateverTheDecoderAnswered)
{
    for (const std::string& arguments : {std::string("-c -e /nonexistent/file.cr2"), std::string("-c -h /nonexistent/file.cr2"),
                                         std::string("-c -e /etc/hostname"), std::string("-x file"), std::string("-o")}) {
        const auto result = runCommand(shellQuote(kTessary) + " " + arguments + " 2>&1 >/dev/null");
        EXPECT_EQ(result.FExitCode, 0) << arguments << ": " << result.FOutput;
    }
}

TEST(Tessary, AFaultEndsTheProcessWithStatusOne)
{
    // Blocked opening a FIFO given as the file, the decoder is sent each fault signal.
    const fs::path fifo = KxTest::workDir() / "tessary.fifo";
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const char* option : {"-e", "-h"})
        for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // A sanitizer build's runtime would take these signals for itself.
                ::setenv("ASAN_OPTIONS", "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0", 1);
                ::setenv("UBSAN_OPTIONS", "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0", 1);
                const int devnull = ::open("/dev/null", O_WRONLY);
                ::dup2(devnull, 1);
                ::dup2(devnull, 2);
                ::execl(kTessary.c_str(), "Tessary", "-c", option, fifo.c_str(), static_cast<char*>(nullptr));
                ::_exit(99);
            }
            // Wait until it waits for a writer on the FIFO (its handlers are in place by then).
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            std::string waiting;
            while (waiting != "wait_for_partner" && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                std::ifstream("/proc/" + std::to_string(child) + "/wchan") >> waiting;
            }
            EXPECT_EQ(waiting, "wait_for_partner") << option;
            ::kill(child, signal);
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status)) << option << " signal " << signal << " ended it unhandled";
            EXPECT_EQ(WEXITSTATUS(status), 1) << option << " signal " << signal;
        }
    fs::remove(fifo);
}

TEST(Tessary, EmbeddedThumbnailsAreDcrawsPixels)
{
    KX_REQUIRE_TOOL("dcraw");
    KX_REQUIRE_FIXTURE(generatedRaws());
    const fs::path generated = generatedRaws().FFolder;
    const fs::path ours = KxTest::workDir() / "tessary-thumbnail";
    const size_t compared = forEachDcrawPicture(generated, "-c -e", [&](const fs::path& file, const fs::path& theirs) {
        EXPECT_EQ(runTo(shellQuote(kTessary) + " -c -e " + shellQuote(file.string()), ours), 0) << file;
        ASSERT_TRUE(decodes(ours)) << file << ": dcraw writes a thumbnail, Tessary none that decodes";
        EXPECT_EQ(magickMetric("AE", theirs, ours), "0") << file;
    });
    // The DNGs (also the one cut short), the JPEGs with Exif thumbnails and the camera samples.
    EXPECT_GE(compared, 10u);
}

TEST(Tessary, HalfSizeDecodesMatchDcraw)
{
    KX_REQUIRE_TOOL("dcraw");
    KX_REQUIRE_FIXTURE(generatedRaws());
    const fs::path generated = generatedRaws().FFolder;
    const fs::path ours = KxTest::workDir() / "tessary-half.ppm";
    const std::string options = "-c -h -o 2 -p embed";
    const size_t compared = forEachDcrawPicture(generated, options, [&](const fs::path& file, const fs::path& theirs) {
        EXPECT_EQ(runTo(shellQuote(kTessary) + " " + options + " " + shellQuote(file.string()), ours), 0);
        ASSERT_TRUE(decodes(ours)) << file;
        const auto size = [](const fs::path& ppm) {
            return runCommand("identify -format '%w %h' " + shellQuote(ppm.string())).FOutput;
        };
        EXPECT_EQ(size(ours), size(theirs)) << file;
        const std::string psnr = magickMetric("PSNR", theirs, ours);
        const double decibels = psnr == "inf" ? 1000.0 : std::atof(psnr.c_str());
        EXPECT_GE(decibels, 40.0) << file << ": " << psnr;
    });
    EXPECT_GE(compared, 3u);
}

}  // namespace
