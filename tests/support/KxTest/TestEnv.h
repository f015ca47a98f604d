#pragma once
// Small helpers shared by the tests of every subsystem: where inputs and scratch space are,
// running the command-line tools that generate fixtures, and attaching loop devices.

#include <filesystem>
#include <string>
#include <vector>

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
    /// readOnly: attached as a read-only device (losetup -r), as a card with its lock switch on.
    explicit LoopDevice(const std::filesystem::path& image, bool partitions = false, bool readOnly = false);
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

/// A fixture generator: a script of the source tree that writes its files into the folder it
/// is given as its first argument, run by the interpreter its first line names.
struct FixtureRecipe
{
    std::filesystem::path FScript;
    std::vector<std::string> FArguments;  ///< after the output folder
    std::vector<std::string> FTools;      ///< programs the script runs (checked on PATH)
};

/// What became of a recipe: the folder of its files, or why there is none.
struct GeneratedFixture
{
    std::filesystem::path FFolder;  ///< empty unless the files are there
    std::string FMissingTool;       ///< a tool of the recipe that is not installed
    std::string FFailure;           ///< the script's exit code and output when it failed
};

/// The files of a recipe, made once per checkout: every build tree (Release and the sanitizer
/// builds) and every test program finds them in one cache folder (KX_FIXTURE_CACHE), keyed by
/// a hash of the script, the fixture scripts it names and its arguments, so a changed script
/// makes them again. The first program that needs them runs the script under a lock; others
/// wait and then use them. Tests only read the files. Asked again in the same process, the
/// answer is remembered.
const GeneratedFixture& generatedFixture(const FixtureRecipe& recipe);

/// The folder where generated fixtures are kept.
std::filesystem::path fixtureCache();

}  // namespace KxTest

/// Skips the current test when a tool of the fixture is missing (naming it), fails it when
/// the generator failed; otherwise the test goes on and the files are in (fixture).FFolder.
#define KX_REQUIRE_FIXTURE(fixture)                                                  \
    do {                                                                             \
        const ::KxTest::GeneratedFixture& kxFixture_ = (fixture);                    \
        if (!kxFixture_.FMissingTool.empty())                                        \
            GTEST_SKIP() << kxFixture_.FMissingTool << " is not installed";          \
        if (kxFixture_.FFolder.empty())                                              \
            GTEST_FAIL() << kxFixture_.FFailure;                                     \
    } while (0)

/// Skips the current test unless the program is on PATH.
#define KX_REQUIRE_TOOL(program)                                         \
    do {                                                                 \
        if (!::KxTest::haveTool(program))                                \
            GTEST_SKIP() << (program) << " is not installed";            \
    } while (0)
