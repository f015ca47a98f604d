#pragma once
// What the app and gui test programs share: the program resource they link (the default OEM
// block unless a test swaps it), a fresh home for each controller, and file helpers.

#include "KxTest/ScopedEnv.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KxAppTest
{

/// Replaces the program's linked-in "OEM" resource: bytes, or an empty vector for none.
/// std::nullopt restores the default block.
void setResourceOverride(std::optional<std::vector<uint8_t>> bytes);

/// The bytes of a file; empty when it cannot be read.
std::vector<uint8_t> readBytes(const std::filesystem::path& path);
std::string readText(const std::filesystem::path& path);
void writeText(const std::filesystem::path& path, const std::string& text);

/// The default OEM block and the test blocks packed from tests/oem/<name>.oem.txt.
std::filesystem::path defaultOEMFile();
std::filesystem::path testOEMFile(const std::string& name);

/// HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_STATE_HOME and XDG_RUNTIME_DIR in a fresh
/// folder below the test work folder for the life of the object, and the resource restored.
class FreshHome
{
public:
    explicit FreshHome(const std::string& name);
    ~FreshHome();
    FreshHome(const FreshHome&) = delete;
    FreshHome& operator=(const FreshHome&) = delete;

    const std::filesystem::path& home() const { return FHome; }
    /// Where the default OEM data puts the debug log and the user values.
    std::filesystem::path debugLog() const { return FHome / ".local/state/kestrelix/debug.log"; }
    std::filesystem::path userValues() const { return FHome / ".config/Kestrelix/Kestrelix.ini"; }

private:
    std::filesystem::path FHome;
    std::vector<std::unique_ptr<KxEnvTest::ScopedEnv>> FVariables;
};

/// Runs this test program again as a child with the filter (children are DISABLED_ tests, which
/// only such a run runs) and extra environment ("NAME=value"
/// entries); its exit status (-1 when it did not exit normally) and its output. A launcher
/// (a command line such as "xvfb-run -a") runs the child when one is given.
struct ChildResult
{
    int FExitCode = -1;
    std::string FOutput;
};
ChildResult runSelf(const std::string& gtestFilter, const std::vector<std::string>& environment,
                    const std::string& launcher = std::string());
/// Whether this process is such a child (KX_APP_TEST_CHILD is set).
bool isChild();

}  // namespace KxAppTest
