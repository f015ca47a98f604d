// The Kestrelix program itself, started as a user would start it: a second start wakes the
// running one, which brings its window to the front, and ends with 0.

#include "AppTestSupport.h"
#include "Platform/Process.h"

#include "KxTest/TestEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace
{

// Runs the built program as separate processes and judges it from outside, by exit code, printed
// text and debug log. KX_BINARY_DIR names the build tree; without it the tests are skipped. The
// second-start test keeps one instance in the background while another runs to its end, and polls
// the log because the running instance writes it at its own pace. The installation check runs once
// for each photo, and its report is searched line by line.
bool waitForText(const fs::path& file, const std::string& text, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        // The whole file is read anew each round, so a text that was only half written is found on
        // the next one.
        if (KxAppTest::readText(file).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace

TEST(Program, ASecondStartRaisesTheRunningOneAndEndsWithZero)
{
    const char* binaryDir = std::getenv("KX_BINARY_DIR");
    if (!binaryDir)
        GTEST_SKIP() << "KX_BINARY_DIR is not set";
    const fs::path program = fs::path(binaryDir) / "app/Kestrelix";
    ASSERT_TRUE(fs::exists(program)) << program;
    KxAppTest::FreshHome home("program-second-start");

    Platform::SpawnRequest request;
    request.FProgram = program.string();
    request.FArguments = {"--ignored-argument"};  // arguments change nothing
    int32_t first = 0;
    ASSERT_EQ(Platform::spawnProcess(request, first), 0);
    // The wizard is up once its texts are in use; the log says when the start-up has run.
    const bool started = waitForText(home.debugLog(), "SingleInstanceID", std::chrono::seconds(30));

    // Comes after the wait, since a second start needs a running instance to wake. Returns when
    // that start has ended; stderr is merged in so that a failure message shows it too.
    const KxTest::CommandResult second = KxTest::runCommand(KxTest::shellQuote(program.string()) + " 2>&1");
    const bool woken = waitForText(home.debugLog(), "Signal from secondary instance", std::chrono::seconds(10));
    const bool raised = waitForText(home.debugLog(), "Raised the window for a second start", std::chrono::seconds(10));

    // Stopped before any check, because a failing ASSERT leaves the test at once and would leave
    // the program running.
    Platform::killChild(first);
    Platform::ChildExit exit;
    (void)Platform::checkChild(first, true, exit);
    ASSERT_TRUE(started) << KxAppTest::readText(home.debugLog());
    EXPECT_EQ(second.FExitCode, 0) << second.FOutput;
    EXPECT_TRUE(woken);
    EXPECT_TRUE(raised);
    // Ending by a signal is expected, as the test has just killed it. An end without one means
    // that the program had already exited by itself.
    EXPECT_FALSE(exit.FEnded && !exit.FSignalled) << "the first instance ended by itself: " << exit.FCode;
}

TEST(Program, TheInstallationCheckReportsWhatItFoundAndFailsWhenAThumbnailDoesNotDecode)
{
    const char* binaryDir = std::getenv("KX_BINARY_DIR");
    if (!binaryDir)
        GTEST_SKIP() << "KX_BINARY_DIR is not set";
    const KxTest::GeneratedFixture& raws = KxTest::generatedFixture(
        {KxTest::sourceDir() / "decoder/tests/fixtures/make_raws.sh", {}, {"convert", "cjpeg", "exiftool", "python3"}});
    KX_REQUIRE_FIXTURE(raws);
    const fs::path program = fs::path(binaryDir) / "app/Kestrelix";
    const fs::path notRaw = KxTest::workDir() / "check-not-a-photo.txt";
    KxAppTest::writeText(notRaw, "no picture in here");
    const struct
    {
        const char* FLabel;
        fs::path FPhoto;
        int FExitCode;
        // Start of the report line, to which the photo's path is added. The status is padded to
        // eight characters, "ok" with six spaces and "FAILED" with two.
        const char* FThumbnailLine;
    } cases[] = {
        {"a DNG with a preview", raws.FFolder / "camera.dng", 0, "ok      thumbnail of "},
        {"a text file", notRaw, 1, "FAILED  thumbnail of "},
    };
    for (const auto& c : cases) {
        KxAppTest::FreshHome home("program-check");
        // stderr is dropped, so the searches below see only the report on stdout.
        const KxTest::CommandResult run = KxTest::runCommand(KxTest::shellQuote(program.string()) +
                                                             " --check-installation " +
                                                             KxTest::shellQuote(c.FPhoto.string()) + " 2>/dev/null");
        EXPECT_EQ(run.FExitCode, c.FExitCode) << c.FLabel << "\n" << run.FOutput;
        // Run from the build tree, the program has its data and Tessary beside itself.
        const std::string folder = program.parent_path().string() + "/";
        // The line break at the end pins the whole path; the translations line is checked only up
        // to "lng". These lines must read ok for the text file as well, where the thumbnail alone
        // fails.
        EXPECT_NE(run.FOutput.find("ok      data: " + folder + "\n"), std::string::npos) << run.FOutput;
        EXPECT_NE(run.FOutput.find("ok      translations: " + folder + "lng"), std::string::npos) << run.FOutput;
        EXPECT_NE(run.FOutput.find("ok      raw decoder: " + folder + "Tessary\n"), std::string::npos) << run.FOutput;
        EXPECT_NE(run.FOutput.find(c.FThumbnailLine + c.FPhoto.string()), std::string::npos) << run.FOutput;
        // The closing verdict has to agree with the exit code: 0 goes with passed, 1 with FAILED.
        EXPECT_NE(run.FOutput.find(c.FExitCode == 0 ? "installation check passed" : "installation check FAILED"),
                  std::string::npos)
            << run.FOutput;
    }
}
