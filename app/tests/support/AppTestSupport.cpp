/*
 * Supplies the linked-in resource that the program asks for and the surroundings a test runs in.
 * One process-wide override decides what programResource returns, so a test sets it before the
 * code under test reads the resource. FreshHome redirects the home variables and clears that
 * override when it ends, and runSelf starts the same executable again through the shell.
 */
#include "AppTestSupport.h"

#include "Application/ProgramResource.h"
#include "KxTest/TestEnv.h"
#include "Platform/SystemInfo.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
std::optional<std::vector<uint8_t>>& resourceOverride()
{
    static std::optional<std::vector<uint8_t>> bytes;
    return bytes;
}
}  // namespace

namespace Application
{

std::span<const uint8_t> programResource(std::string_view name)
{
    if (name != "OEM")
        return {};
    // An override holding an empty vector still counts as set and gives an empty span, not the
    // default block. The span borrows the stored bytes, so a later setResourceOverride call
    // invalidates it.
    if (const auto& bytes = resourceOverride())
        return {bytes->data(), bytes->size()};
    return defaultOEMBlock();
}

}  // namespace Application

namespace KxAppTest
{

void setResourceOverride(std::optional<std::vector<uint8_t>> bytes) { resourceOverride() = std::move(bytes); }

std::vector<uint8_t> readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the text is flushed before the
    // function returns.
    std::ofstream(path, std::ios::binary) << text;
}

fs::path defaultOEMFile() { return KX_DEFAULT_OEM; }

fs::path testOEMFile(const std::string& name) { return fs::path(KX_TEST_OEM_DIR) / (name + ".OEM"); }

FreshHome::FreshHome(const std::string& name) : FHome(KxTest::workDir() / "homes" / name)
{
    // Clears what an earlier run left, since the destructor keeps the folder. Two live objects
    // must not share a name.
    fs::remove_all(FHome);
    fs::create_directories(FHome / "runtime");
    ::chmod((FHome / "runtime").c_str(), 0700);
    FVariables.push_back(std::make_unique<KxEnvTest::ScopedEnv>("HOME", FHome.string()));
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
        // The scope object sets an empty value first; unsetenv then leaves the variable absent
        // rather than empty.
        FVariables.push_back(std::make_unique<KxEnvTest::ScopedEnv>(name, ""));
        ::unsetenv(name);
    }
    FVariables.push_back(std::make_unique<KxEnvTest::ScopedEnv>("XDG_RUNTIME_DIR", (FHome / "runtime").string()));
}

FreshHome::~FreshHome() { setResourceOverride(std::nullopt); }

bool isChild() { return std::getenv("KX_APP_TEST_CHILD") != nullptr; }

ChildResult runSelf(const std::string& gtestFilter, const std::vector<std::string>& environment,
                    const std::string& launcher)
{
    std::string self;
    ChildResult result;
    if (Platform::executablePath(self) != 0)
        return result;
    // The launcher stays unquoted so the shell splits its words: "xvfb-run -a" gives "xvfb-run -a
    // env KX_APP_TEST_CHILD=1 ...". Each environment entry needs an "=", or env would take it as
    // the program to run.
    std::string command = (launcher.empty() ? "" : launcher + " ") + "env KX_APP_TEST_CHILD=1";
    for (const std::string& entry : environment)
        command.append(" ").append(KxTest::shellQuote(entry));
    command.append(" ").append(KxTest::shellQuote(self));
    command.append(" --gtest_also_run_disabled_tests --gtest_filter=").append(KxTest::shellQuote(gtestFilter)).append(" 2>&1");
    const KxTest::CommandResult run = KxTest::runCommand(command);
    result.FExitCode = run.FExitCode;
    result.FOutput = run.FOutput;
    return result;
}

}  // namespace KxAppTest
