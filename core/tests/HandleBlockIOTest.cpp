#include "Utils/HandleBlockReader.h"
#include "Utils/HandleBlockWriter.h"

#include "KxTest/TestEnv.h"
#include "KxTest/LogCapture.h"
#include "MemoryDataView.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace ErrorCodes;
using KxViewTest::countingBytes;

namespace
{
constexpr uint64_t GiB = uint64_t(1) << 30;

std::filesystem::path writeFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    const auto path = KxTest::workDir() / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

int openOrFail(const std::filesystem::path& path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path << ": " << std::strerror(errno);
    return fd;
}

struct Edge
{
    uint64_t first;
    uint32_t count;
    EResult result;
};

/// Runs each edge against a reader over bytes whose content is the counting pattern and
/// checks the data of every successful read and that refused reads leave the buffer alone.
void checkReadEdges(Utils::HandleBlockReader& reader, const std::vector<uint8_t>& bytes,
                    const std::vector<Edge>& edges, const std::string& where)
{
    for (const auto& e : edges) {
        std::vector<uint8_t> out(size_t(e.count) * reader.getBlockSize() + 1, 0xCC);
        EXPECT_EQ(reader.readBlocks(e.first, e.count, out.data()), e.result)
            << where << " first " << e.first << " count " << e.count;
        if (e.result == resOK && e.count > 0) {
            EXPECT_EQ(std::memcmp(out.data(), bytes.data() + e.first * reader.getBlockSize(),
                                  out.size() - 1), 0) << where << " first " << e.first;
        }
        if (e.result == resOutOfBounds || e.count == 0) {
            EXPECT_EQ(out[0], 0xCC) << where << " first " << e.first;
        }
    }
}
}  // namespace

TEST(HandleBlockReader, EdgesOfARegularFile)
{
    const auto bytes = countingBytes(100 * 512);
    const auto path = writeFile("handle-100-blocks.bin", bytes);
    Utils::HandleBlockReader reader(openOrFail(path, O_RDONLY), 512, 100, 64);
    EXPECT_EQ(reader.getBlockCount(), 100u);
    EXPECT_EQ(reader.getOptimalBlockCount(), 64u);
    checkReadEdges(reader, bytes,
                   {{99, 1, resOK},
                    {99, 2, resOutOfBounds},
                    {100, 0, resOK},
                    {101, 0, resOutOfBounds},
                    {0, 100, resOK},
                    {~uint64_t(0), 2, resOutOfBounds},
                    {uint64_t(1) << 56, 1, resOutOfBounds}},
                   "file");

    // A reader that claims more blocks than the file holds gets short reads.
    Utils::HandleBlockReader longer(openOrFail(path, O_RDONLY), 512, 120, 64);
    checkReadEdges(longer, bytes,
                   {{99, 2, resIncompleteIO}, {100, 1, resIncompleteIO}, {119, 1, resIncompleteIO},
                    {120, 1, resOutOfBounds}},
                   "longer");
}

TEST(HandleBlockReader, SystemErrorsBecomeResults)
{
    const auto path = writeFile("handle-write-only.bin", countingBytes(4096));
    // Reading a descriptor opened only for writing fails with EBADF.
    Utils::HandleBlockReader reader(openOrFail(path, O_WRONLY), 512, 8, 64);
    std::vector<uint8_t> out(512);
    EXPECT_EQ(reader.readBlocks(0, 1, out.data()), resAccessDenied);
    Utils::HandleBlockWriter writer(openOrFail(path, O_RDONLY), 512, 8, 64);
    EXPECT_EQ(writer.writeBlocks(0, 1, out.data()), resAccessDenied);
}

TEST(HandleBlockWriter, AFailedFlushIsLogged)
{
    // A pipe cannot be flushed to a medium: the writer's last act fails and must say so.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    KxLogTest::ScopedCapture capture;
    { Utils::HandleBlockWriter writer(fds[1], 512, 1, 1); }
    ::close(fds[0]);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0]->level(), 4);
    EXPECT_NE(capture.lastMessage().find("Flushing written blocks failed"), std::string::npos)
        << capture.lastMessage();
    EXPECT_NE(capture.lastContext().find("HandleBlockWriter"), std::string::npos)
        << capture.lastContext();
}

TEST(HandleBlockWriter, WritesAtOffsetsBeyondFourGiBOnASparseFile)
{
    const auto path = KxTest::workDir() / "handle-sparse.bin";
    std::filesystem::remove(path);
    std::ofstream(path, std::ios::binary).put('\0');
    std::filesystem::resize_file(path, 5 * GiB);
    const uint64_t blocks = 5 * GiB / 4096;
    const uint64_t high = (4 * GiB + 8192) / 4096;  // an offset that needs more than 32 bits

    std::vector<uint8_t> data(2 * 4096);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 + 1);
    {
        Utils::HandleBlockWriter writer(openOrFail(path, O_WRONLY), 4096, blocks, 16);
        EXPECT_EQ(writer.writeBlocks(high, 2, data.data()), resOK);
        EXPECT_EQ(writer.writeBlocks(blocks - 1, 1, data.data()), resOK);
        EXPECT_EQ(writer.writeBlocks(blocks - 1, 2, data.data()), resOutOfBounds);
        EXPECT_EQ(writer.writeBlocks(blocks, 0, data.data()), resOK);
    }
    EXPECT_EQ(std::filesystem::file_size(path), 5 * GiB);

    Utils::HandleBlockReader reader(openOrFail(path, O_RDONLY), 4096, blocks, 16);
    std::vector<uint8_t> out(2 * 4096);
    ASSERT_EQ(reader.readBlocks(high, 2, out.data()), resOK);
    EXPECT_EQ(out, data);
    // The block at the same position modulo 4 GiB is still a hole: no offset wrapped.
    ASSERT_EQ(reader.readBlocks(high - GiB / 4096, 1, out.data()), resOK);
    EXPECT_EQ(std::count(out.begin(), out.begin() + 4096, 0), 4096);
    ASSERT_EQ(reader.readBlocks(blocks - 1, 1, out.data()), resOK);
    EXPECT_EQ(std::memcmp(out.data(), data.data(), 4096), 0);
    std::filesystem::remove(path);
}

// The same edges on a block device: a loop device the test attaches to its own image file.
TEST(HandleBlockIO, LoopDeviceEdgesAndErrors)
{
    if (!KxTest::loopDevicesAvailable())
        GTEST_SKIP() << "loop devices are not available";
    const uint64_t blocks = 2048;  // 1 MiB of 512-byte blocks
    auto bytes = countingBytes(blocks * 512);
    for (size_t i = 0; i < bytes.size(); i += 512)
        bytes[i] = static_cast<uint8_t>(i / 512 * 3);  // every block differs
    const auto image = writeFile("handle-loop.img", bytes);
    KxTest::LoopDevice loop(image);
    ASSERT_TRUE(loop.valid());

    {
        Utils::HandleBlockReader reader(openOrFail(loop.device(), O_RDONLY), 512, blocks, 64);
        checkReadEdges(reader, bytes,
                       {{0, 1, resOK},
                        {blocks - 1, 1, resOK},
                        {blocks - 1, 2, resOutOfBounds},
                        {blocks, 0, resOK},
                        {blocks + 1, 0, resOutOfBounds},
                        {0, uint32_t(blocks), resOK}},
                       "loop");
        // Claiming more blocks than the device has: the device ends first.
        Utils::HandleBlockReader longer(openOrFail(loop.device(), O_RDONLY), 512, 2 * blocks, 64);
        checkReadEdges(longer, bytes,
                       {{blocks - 1, 2, resIncompleteIO}, {blocks, 1, resIncompleteIO}}, "longer");
    }

    {
        std::vector<uint8_t> data(3 * 512, 0x5A);
        {
            Utils::HandleBlockWriter writer(openOrFail(loop.device(), O_WRONLY), 512, blocks, 64);
            EXPECT_EQ(writer.writeBlocks(blocks - 3, 3, data.data()), resOK);
            EXPECT_EQ(writer.writeBlocks(blocks - 2, 3, data.data()), resOutOfBounds);
            Utils::HandleBlockWriter longer(openOrFail(loop.device(), O_WRONLY), 512, 2 * blocks,
                                            64);
            EXPECT_EQ(longer.writeBlocks(blocks, 1, data.data()), resOutOfSpace);
        }  // flushed and closed here
        Utils::HandleBlockReader reader(openOrFail(loop.device(), O_RDONLY), 512, blocks, 64);
        std::vector<uint8_t> out(3 * 512);
        ASSERT_EQ(reader.readBlocks(blocks - 3, 3, out.data()), resOK);
        EXPECT_EQ(out, data);
        std::memcpy(bytes.data() + (blocks - 3) * 512, data.data(), data.size());
    }

    // A device that fails: the backing file loses its second half, which the loop driver then
    // answers with I/O errors. Buffered blocks are dropped first so the reads reach the driver.
    {
        Utils::HandleBlockReader reader(openOrFail(loop.device(), O_RDONLY), 512, blocks, 64);
        ASSERT_EQ(KxTest::runCommand("blockdev --flushbufs " + loop.device()).FExitCode, 0);
        std::filesystem::resize_file(image, blocks * 512 / 2);
        std::vector<uint8_t> out(8 * 512);
        EXPECT_EQ(reader.readBlocks(blocks / 2 + 64, 8, out.data()), resIOError);
        EXPECT_EQ(reader.readBlocks(blocks / 2 - 8, 16, out.data()), resIOError);
        ASSERT_EQ(reader.readBlocks(8, 8, out.data()), resOK);
        EXPECT_EQ(std::memcmp(out.data(), bytes.data() + 8 * 512, out.size()), 0);
    }
    std::filesystem::remove(image);
}
