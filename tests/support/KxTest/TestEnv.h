#pragma once
// Small helpers shared by the tests of every subsystem: where inputs and scratch space are,
// running the command-line tools that generate fixtures, and attaching loop devices.

#include <filesystem>
#include <string>

namespace KxTest
{

/// The source tree (KX_SOURCE_DIR, set by ctest).
std::filesystem::path sourceDir();
/// This subsystem's tests/ folder (KX_TEST_SOURCE_DIR).
std::filesystem::path testSourceDir();
/// A scratch folder in the build tree for generated images; created when missing.
std::filesystem::path workDir();
/// The public sample files (KX_SHARED_FIXTURES); empty when unavailable.
std::filesystem::path sharedFixtures();

/// Output and exit status of a command run through /bin/sh. Tests build the command text
/// themselves from fixed strings and paths they created, never from fixture contents.
struct CommandResult
{
    int FExitCode = -1;
    std::string FOutput;  ///< standard output and standard error, interleaved
};
CommandResult runCommand(const std::string& command);

/// True when the program is found on PATH.
bool haveTool(const std::string& program);

/// Quotes a path for a POSIX shell command line.
std::string shellQuote(const std::string& text);

/// A loop device attached to an image file for the lifetime of the object.
/// valid() is false when loop devices are unavailable (not root, no /dev/loop-control).
class LoopDevice
{
public:
    explicit LoopDevice(const std::filesystem::path& image, bool partitions = false);
    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    bool valid() const { return !FDevice.empty(); }
    const std::string& device() const { return FDevice; }

private:
    std::string FDevice;
};

/// True when this process may attach loop devices.
bool loopDevicesAvailable();

}  // namespace KxTest

/// Skips the current test unless the program is on PATH.
#define KX_REQUIRE_TOOL(program)                                         \
    do {                                                                 \
        if (!::KxTest::haveTool(program))                                \
            GTEST_SKIP() << (program) << " is not installed";            \
    } while (0)
