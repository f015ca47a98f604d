#pragma once
// Helpers of the scan-job tests: small real file systems for out-of-space cases, and scratch
// space set up in a test folder.

#include "KxTest/TestEnv.h"
#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"
#include "QMApp/WorkDirectories.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace KxScanJobTest
{

namespace fs = std::filesystem;

/// Moves this test process into a mount namespace of its own (once), so that the tests may
/// mount small file systems that nobody else sees. False where that is not allowed.
inline bool privateMounts()
{
    static const bool done = [] {
        if (::unshare(CLONE_NEWNS) != 0)
            return false;
        return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }();
    return done;
}

/// A tmpfs of a few MiB mounted at a fresh folder for the lifetime of the object.
class SmallFileSystem
{
public:
    SmallFileSystem(const std::string& name, uint64_t bytes) : FPath(KxTest::workDir() / name)
    {
        fs::create_directories(FPath);
        if (!privateMounts())
            return;
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        FMounted = ::mount("tmpfs", FPath.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallFileSystem()
    {
        if (FMounted)
            (void)::umount2(FPath.c_str(), MNT_DETACH);
    }
    bool valid() const { return FMounted; }
    const fs::path& path() const { return FPath; }

    /// Fills the file system with a file of zeros until at most `leave` bytes stay free.
    void fill(const fs::path& file, uint64_t leave) const
    {
        std::ofstream out(file, std::ios::binary);
        const std::string block(4096, '\0');
        while (fs::space(FPath).available > leave + block.size() && out.write(block.data(), block.size()))
            out.flush();
    }

private:
    fs::path FPath;
    bool FMounted = false;
};

#define KX_REQUIRE_SMALL_FS(fileSystem)                                                          \
    do {                                                                                         \
        if (!(fileSystem).valid())                                                               \
            GTEST_SKIP() << "a small file system cannot be mounted here (needs root and mounts)"; \
    } while (0)

inline std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeAll(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string pattern(size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : bytes) {
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
    }
    return bytes;
}

/// Work files present in a folder.
inline std::vector<fs::path> workFilesIn(const fs::path& folder)
{
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (QMApp::WorkDirectories::isWorkFileName(entry.path().filename().string()))
            found.push_back(entry.path());
    return found;
}

/// Scratch space with one volume whose work folder is the given folder.
inline void useFolder(QMApp::WorkDirectories& scratch, const fs::path& folder, const std::string& name = ".kx-scratch")
{
    scratch.setScratchDirName(name);
    scratch.initVolumeList({{folder.string()}});
    scratch.loadSettings(folder.string() + "|" + folder.string() + "|true|1");
    scratch.setMinimumFreeBytes(0);
}

/// Polls the condition every 5 ms for at most the time given.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace KxScanJobTest
