#include "KxTest/TestEnv.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

LoopDevice::LoopDevice(const std::filesystem::path& image, bool partitions, bool readOnly)
{
    if (!loopDevicesAvailable())
        return;
    const std::string options = std::string(partitions ? "-f -P --show " : "-f --show ") + (readOnly ? "-r " : "");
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

namespace
{

std::string readWhole(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// The program a script's first line names ("#!/usr/bin/env python3" gives python3); a script
/// without one runs by its extension.
std::string interpreterOf(const std::filesystem::path& script)
{
    std::ifstream in(script);
    std::string line;
    std::getline(in, line);
    if (line.rfind("#!", 0) == 0) {
        std::istringstream words(line.substr(2));
        std::string program;
        words >> program;
        if (program == "/usr/bin/env")
            words >> program;
        if (!program.empty())
            return program;
    }
    return script.extension() == ".py" ? "python3" : "bash";
}

/// Where a script's reference to another fixture script leads: its own folder first, then
/// the fixture folders of the source tree.
std::filesystem::path findFixtureScript(const std::string& name, const std::filesystem::path& from)
{
    std::error_code ec;
    if (std::filesystem::is_regular_file(from / name, ec))
        return from / name;
    const std::filesystem::path top = sourceDir();
    if (top.empty())
        return {};
    if (std::filesystem::is_regular_file(top / "tests/fixtures" / name, ec))
        return top / "tests/fixtures" / name;
    for (const auto& entry : std::filesystem::directory_iterator(top, ec)) {
        const std::filesystem::path candidate = entry.path() / "tests/fixtures" / name;
        if (std::filesystem::is_regular_file(candidate, ec))
            return candidate;
    }
    return {};
}

/// The script and every fixture script it names (a helper it sources or runs), by their path
/// in the source tree.
std::map<std::string, std::string> scriptClosure(const std::filesystem::path& script)
{
    static const std::regex scriptName(R"([A-Za-z0-9_.-]+\.(py|sh))");
    std::map<std::string, std::string> texts;
    std::vector<std::filesystem::path> pending = {script};
    std::set<std::filesystem::path> seen = {script};
    while (!pending.empty()) {
        const std::filesystem::path path = pending.back();
        pending.pop_back();
        const std::string text = readWhole(path);
        const std::filesystem::path inTree =
            sourceDir().empty() ? path.filename() : path.lexically_relative(sourceDir());
        texts[inTree.string()] = text;
        for (std::sregex_iterator it(text.begin(), text.end(), scriptName), end; it != end; ++it) {
            const std::filesystem::path found = findFixtureScript(it->str(), path.parent_path());
            if (!found.empty() && seen.insert(found).second)
                pending.push_back(found);
        }
    }
    return texts;
}

/// 64-bit FNV-1a: a cache key, not a checksum against tampering.
class KeyHash
{
public:
    /// Each part with its length first, so "ab","c" and "a","bc" differ.
    void add(const std::string& text)
    {
        uint64_t size = text.size();
        for (int i = 0; i < 8; ++i, size >>= 8)
            addByte(static_cast<unsigned char>(size));
        for (const unsigned char c : text)
            addByte(c);
    }
    std::string hex() const
    {
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(FValue));
        return text;
    }

private:
    void addByte(unsigned char c) { FValue = (FValue ^ c) * 0x100000001b3ull; }

    uint64_t FValue = 0xcbf29ce484222325ull;
};

/// The readable part of an entry's name: the script's stem and its arguments.
std::string entryName(const FixtureRecipe& recipe)
{
    std::string name = recipe.FScript.stem().string();
    for (const std::string& argument : recipe.FArguments) {
        name += '-';
        for (const char c : argument)
            name += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' ? c : '-';
    }
    name.erase(std::unique(name.begin(), name.end(), [](char a, char b) { return a == '-' && b == '-'; }),
               name.end());
    return name.substr(0, 80);
}

/// A lock on a file for the life of the object (flock: released when the process ends, also
/// when it is killed): exclusive while a fixture is made, shared while a run reads it.
class FileLock
{
public:
    enum class EMode
    {
        Exclusive,     ///< waits for every other holder
        TryExclusive,  ///< not held when another process holds it
        Shared,        ///< waits for an exclusive holder
    };

    FileLock(const std::filesystem::path& path, EMode mode)
    {
        FDescriptor = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
        const int operation = mode == EMode::Shared ? LOCK_SH : mode == EMode::Exclusive ? LOCK_EX : LOCK_EX | LOCK_NB;
        if (FDescriptor >= 0 && ::flock(FDescriptor, operation) != 0) {
            ::close(FDescriptor);
            FDescriptor = -1;
        }
    }
    ~FileLock()
    {
        if (FDescriptor >= 0)
            ::close(FDescriptor);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return FDescriptor >= 0; }
    /// From exclusive to shared (not atomic: another process may take it in between).
    void share() const
    {
        if (FDescriptor >= 0)
            (void)::flock(FDescriptor, LOCK_SH);
    }

private:
    int FDescriptor = -1;
};

/// Shared locks on the cache entries this run reads, held until it ends: another checkout's
/// run, whose scripts differ, removes an entry only while nobody holds it.
void holdWhileRunning(std::unique_ptr<FileLock> lock)
{
    static std::mutex guard;
    static std::vector<std::unique_ptr<FileLock>> held;
    const std::lock_guard<std::mutex> hold(guard);
    held.push_back(std::move(lock));
}

/// Removes the entries of the same script and arguments that an older script made.
void removeOlderEntries(const std::filesystem::path& cache, const std::string& name, const std::string& current)
{
    std::set<std::string> older;
    std::error_code ec;
    for (const auto& item : std::filesystem::directory_iterator(cache, ec)) {
        const std::string file = item.path().filename().string();
        // name-<16 hex digits>, maybe followed by .lock, .ready or .log
        if (file.size() < name.size() + 17 || file.compare(0, name.size() + 1, name + "-") != 0)
            continue;
        const std::string entry = file.substr(0, name.size() + 17);
        const std::string rest = file.substr(entry.size());
        const bool hex = std::all_of(entry.begin() + long(name.size()) + 1, entry.end(),
                                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
        if (hex && entry != current && (rest.empty() || rest == ".lock" || rest == ".ready" || rest == ".log"))
            older.insert(entry);
    }
    for (const std::string& entry : older) {
        const std::filesystem::path base = cache / entry;
        const FileLock unused(base.string() + ".lock", FileLock::EMode::TryExclusive);
        if (!unused.held())
            continue;  // in use by another run
        std::filesystem::remove_all(base, ec);
        for (const char* suffix : {".ready", ".log", ".lock"})
            std::filesystem::remove(base.string() + suffix, ec);
    }
}

GeneratedFixture makeFixture(const FixtureRecipe& recipe, const std::string& interpreter,
                             const std::filesystem::path& folder)
{
    GeneratedFixture result;
    const std::string base = folder.string();
    std::error_code ec;
    auto ready = [&] { return std::filesystem::exists(base + ".ready", ec) && std::filesystem::is_directory(folder, ec); };
    // A run that reads a made entry holds it shared, so runs of one checkout read it side by
    // side; making it needs it alone.
    auto reading = std::make_unique<FileLock>(base + ".lock", FileLock::EMode::Shared);
    if (ready()) {
        holdWhileRunning(std::move(reading));
        result.FFolder = folder;
        return result;
    }
    reading.reset();
    auto lock = std::make_unique<FileLock>(base + ".lock", FileLock::EMode::Exclusive);
    if (ready()) {
        lock->share();
        holdWhileRunning(std::move(lock));
        result.FFolder = folder;
        return result;
    }
    std::filesystem::remove_all(folder, ec);
    std::filesystem::remove(base + ".ready", ec);
    std::string command = shellQuote(interpreter) + " " + shellQuote(recipe.FScript.string()) + " " + shellQuote(base);
    for (const std::string& argument : recipe.FArguments)
        command += " " + shellQuote(argument);
    const CommandResult run = runCommand(command);
    std::ofstream(base + ".log", std::ios::binary) << command << "\n" << run.FOutput;
    if (run.FExitCode != 0) {
        // The folder stays for a look at what it got to; without ".ready" nobody uses it.
        result.FFailure = recipe.FScript.filename().string() + " failed (exit code " +
                          std::to_string(run.FExitCode) + "; output in " + base + ".log):\n" +
                          (run.FOutput.size() > 4000 ? "..." + run.FOutput.substr(run.FOutput.size() - 4000)
                                                     : run.FOutput);
        return result;
    }
    if (!std::filesystem::is_directory(folder, ec)) {
        result.FFailure = recipe.FScript.filename().string() + " ended well but made no folder " + base;
        return result;
    }
    std::ofstream(base + ".ready") << command << "\n";
    lock->share();
    holdWhileRunning(std::move(lock));
    result.FFolder = folder;
    return result;
}

}  // namespace

std::filesystem::path fixtureCache()
{
    std::filesystem::path dir = envPath("KX_FIXTURE_CACHE");
    if (dir.empty())
        dir = sourceDir().empty() ? std::filesystem::temp_directory_path() / "kx-fixtures"
                                  : sourceDir() / "build-fixtures";
    std::filesystem::create_directories(dir);
    return dir;
}

const GeneratedFixture& generatedFixture(const FixtureRecipe& recipe)
{
    static std::mutex guard;
    static std::map<std::string, GeneratedFixture> answers;
    const std::lock_guard<std::mutex> hold(guard);

    const std::string interpreter = interpreterOf(recipe.FScript);
    std::string memo = interpreter + '\0' + recipe.FScript.string();
    for (const std::string& argument : recipe.FArguments)
        memo += '\0' + argument;
    if (const auto known = answers.find(memo); known != answers.end())
        return known->second;

    GeneratedFixture& answer = answers[memo];
    std::vector<std::string> tools = recipe.FTools;
    tools.insert(tools.begin(), interpreter);
    for (const std::string& tool : tools)
        if (!haveTool(tool)) {
            answer.FMissingTool = tool;
            return answer;
        }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(recipe.FScript, ec)) {
        answer.FFailure = "no fixture script " + recipe.FScript.string();
        return answer;
    }

    KeyHash key;
    key.add(interpreter);
    for (const auto& [name, text] : scriptClosure(recipe.FScript)) {
        key.add(name);
        key.add(text);
    }
    for (const std::string& argument : recipe.FArguments)
        key.add(argument);
    const std::string name = entryName(recipe);
    const std::string entry = name + "-" + key.hex();
    const std::filesystem::path cache = fixtureCache();
    answer = makeFixture(recipe, interpreter, cache / entry);
    if (!answer.FFolder.empty())
        removeOlderEntries(cache, name, entry);
    return answer;
}

}  // namespace KxTest
