// Image paths, handed to the engine as the program does when the user opens a file: what holds no
// image is refused at once with a result that says why, and none hangs the caller.

#include "KxTest/TestEnv.h"
#include "QM/Device.h"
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

// An empty file, or one shorter than a block, is listed (the program shows its size and why it
// will not scan it). Every scan mode treats it alike: an empty one has no block and is refused,
// a short one is read as its one partial block.
TEST(EngineImagePath, AnImageWithoutAWholeBlockIsListedAndEveryScanModeTreatsItAlike)
{
    const fs::path folder = KxTest::workDir() / "image-paths-small";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const struct
    {
        size_t FSize;
        uint64_t FBlocks;
        ErrorCodes::EResult FResult;
    } cases[] = {{0, 0, ErrorCodes::resInvalidParameter}, {511, 1, ErrorCodes::resOK}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.FSize);
        const fs::path path = folder / ("small-" + std::to_string(c.FSize) + ".img");
        writeBytes(path, c.FSize);
        QM::Quillmark engine;
        ASSERT_EQ(engine.addVirtualDevice(path.string()), ErrorCodes::resOK);
        ASSERT_EQ(engine.rescanDevices(), ErrorCodes::resOK);
        QM::Device* device = engine.findVirtualDevice(path.c_str());
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->getBlockCount(), c.FBlocks);
        for (const bool fileSystem : {true, false}) {
            for (const int depth : {0, 1, 2}) {
                ASSERT_EQ(engine.setFileSystemScan(fileSystem), ErrorCodes::resOK);
                ASSERT_EQ(engine.setAnalysisDepth(depth), ErrorCodes::resOK);
                EXPECT_EQ(engine.scan(device), c.FResult) << fileSystem << " " << depth;
                EXPECT_FALSE(engine.isScanning());
            }
        }
    }
    fs::remove_all(folder);
}

}  // namespace
