// Image paths that hold no image, handed to the engine as the program does when the user opens a
// file: each is refused at once with a result that says why, and none hangs the caller.

#include "KxTest/TestEnv.h"
#include "QM/Quillmark.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace
{

namespace fs = std::filesystem;

/// Opens the FIFO's writing end (without waiting) until stopped: an engine that opened the
/// FIFO waiting for a writer would be let go, so a fault shows as a slow answer, not a hang.
class FifoRescue
{
public:
    explicit FifoRescue(fs::path fifo)
        : FThread([this, fifo] {
              while (!FStop.load()) {
                  const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (fd >= 0)
                      ::close(fd);
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
              }
          })
    {
    }
    ~FifoRescue()
    {
        FStop = true;
        FThread.join();
    }

private:
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

struct PathCase
{
    const char* FName;
    std::function<void(const fs::path&)> FMake;
    ErrorCodes::EResult FExpected;
};

void writeBytes(const fs::path& path, size_t count)
{
    std::ofstream out(path, std::ios::binary);
    out << std::string(count, '\x5A');
}

const PathCase kCases[] = {
    {"a missing path", [](const fs::path&) {}, ErrorCodes::resNotFound},
    {"a folder", [](const fs::path& p) { fs::create_directory(p); }, ErrorCodes::resUnsupportedDevice},
    {"a FIFO without a writer", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
     ErrorCodes::resUnsupportedDevice},
    {"a socket",
     [](const fs::path& p) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         ASSERT_LT(p.string().size(), sizeof(address.sun_path));
         std::strcpy(address.sun_path, p.c_str());
         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
         ::close(fd);
     },
     ErrorCodes::resUnsupportedDevice},
    {"an empty file", [](const fs::path& p) { writeBytes(p, 0); }, ErrorCodes::resInvalidParameter},
    {"a file shorter than a block", [](const fs::path& p) { writeBytes(p, 511); }, ErrorCodes::resInvalidParameter},
};

TEST(EngineImagePath, WhatHoldsNoImageIsRefusedAtOnceWithItsReason)
{
    // A socket's path must be short; the work folder may be deep.
    const fs::path folder = fs::path("/tmp") / ("kx-image-paths-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    int index = 0;
    for (const PathCase& c : kCases) {
        SCOPED_TRACE(c.FName);
        const fs::path path = folder / ("case" + std::to_string(index++));
        c.FMake(path);
        FifoRescue rescue(path);
        QM::Quillmark engine;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(engine.addVirtualDevice(path.string()), c.FExpected);
        EXPECT_EQ(engine.addVirtualDevice(std::wstring(path.wstring()), 512, 0, 0), c.FExpected);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(engine.rescanDevices(), ErrorCodes::resOK);
        EXPECT_EQ(engine.findVirtualDevice(path.c_str()), nullptr);
    }
    fs::remove_all(folder);
}

}  // namespace
