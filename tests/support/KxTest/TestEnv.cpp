#include "KxTest/TestEnv.h"

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace KxTest
{
namespace
{
std::filesystem::path envPath(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::filesystem::path(value) : std::filesystem::path();
}
}  // namespace

std::filesystem::path sourceDir() { return envPath("KX_SOURCE_DIR"); }
std::filesystem::path testSourceDir() { return envPath("KX_TEST_SOURCE_DIR"); }

std::filesystem::path workDir()
{
    std::filesystem::path dir = envPath("KX_TEST_WORK_DIR");
    if (dir.empty())
        dir = std::filesystem::temp_directory_path() / "kx-testwork";
    std::filesystem::create_directories(dir);
    return dir;
}

std::filesystem::path sharedFixtures()
{
    std::filesystem::path dir = envPath("KX_SHARED_FIXTURES");
    std::error_code ec;
    if (dir.empty() || !std::filesystem::is_directory(dir, ec))
        return {};
    return dir;
}

CommandResult runCommand(const std::string& command)
{
    CommandResult result;
    const std::string full = "(" + command + ") 2>&1";
    FILE* pipe = ::popen(full.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.FOutput.append(buffer, got);
    const int status = ::pclose(pipe);
    result.FExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string shellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

bool haveTool(const std::string& program)
{
    return runCommand("command -v " + shellQuote(program) + " >/dev/null").FExitCode == 0;
}

bool loopDevicesAvailable()
{
    return ::geteuid() == 0 && ::access("/dev/loop-control", R_OK | W_OK) == 0 &&
           haveTool("losetup");
}

LoopDevice::LoopDevice(const std::filesystem::path& image, bool partitions)
{
    if (!loopDevicesAvailable())
        return;
    const std::string options = partitions ? "-f -P --show " : "-f --show ";
    CommandResult r = runCommand("losetup " + options + shellQuote(image.string()));
    if (r.FExitCode != 0)
        return;
    while (!r.FOutput.empty() && (r.FOutput.back() == '\n' || r.FOutput.back() == '\r'))
        r.FOutput.pop_back();
    if (r.FOutput.rfind("/dev/loop", 0) == 0)
        FDevice = r.FOutput;
}

LoopDevice::~LoopDevice()
{
    if (!FDevice.empty())
        runCommand("losetup -d " + shellQuote(FDevice));
}

}  // namespace KxTest
