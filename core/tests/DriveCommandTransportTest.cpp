/*
 * Checks, without a drive, when the transport for SCSI, ATA and NVMe commands must report failure.
 * One test turns pairs of SG_IO host and driver codes into results; the others send requests to a
 * regular file or to descriptor -1, neither of which can carry a drive command. The caller opens
 * and closes the descriptor and supplies the data buffers, which the requests refer to.
 */
#include "Platform/DriveCommandTransport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>

using ErrorCodes::EResult;

namespace
{

TEST(DriveCommandTransport, SgioHostAndDriverCodesNeverPassForAnAnswer)
{
    struct Case
    {
        uint16_t host;
        uint16_t driver;
        EResult expected;
    };
    // A host code other than 0 decides the result even when sense data is there, as in 0x07 with
    // 0x08. Of the driver code just the low four bits count: 0x28 leaves 0x08, which is sense
    // available and so an answer.
    const Case cases[] = {
        {0x00, 0x00, ErrorCodes::resOK},
        {0x00, 0x08, ErrorCodes::resOK},         // sense available: a CHECK CONDITION answer
        {0x03, 0x00, ErrorCodes::resTimeout},    // host time-out
        {0x00, 0x06, ErrorCodes::resTimeout},    // driver time-out
        {0x01, 0x00, ErrorCodes::resIOError},    // no connect
        {0x07, 0x08, ErrorCodes::resIOError},    // host error even with sense
        {0x00, 0x04, ErrorCodes::resIOError},    // driver error
        {0x00, 0x28, ErrorCodes::resOK},         // suggestion bits above the mask
    };
    for (const Case& c : cases)
        EXPECT_EQ(Platform::sgioOutcome(c.host, c.driver), c.expected)
            << "host " << c.host << " driver " << c.driver;
}

// A regular file has none of the command paths: every call fails cleanly, nothing is written.
TEST(DriveCommandTransport, ANodeWithoutCommandPathsRefusesEveryRoute)
{
    char path[] = "/tmp/kx-transport-XXXXXX";
    // The name is filled in place, so path has to be a writable array. The file loses its name
    // right after the check and lives on through the descriptor, so a failing test leaves nothing
    // in /tmp.
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::unlink(path);
    auto transport = Platform::makeSystemDriveCommandTransport();

    // The fifth byte of the INQUIRY command is the allocation length, 36, and matches the size of
    // the data buffer.
    const std::array<uint8_t, 6> inquiry{0x12, 0, 0, 0, 36, 0};
    std::array<uint8_t, 36> data{};
    Platform::ScsiRequest request{inquiry, Platform::EDriveDataDirection::FromDevice, data, 1000};
    Platform::ScsiAnswer answer;
    EXPECT_NE(transport->scsi(fd, request, answer), ErrorCodes::resOK);

    std::array<uint8_t, 512> sector{};
    Platform::AtaDriveCommand identify;
    identify.FCommand = 0xEC;
    identify.FSectorCount = 1;
    identify.FData = sector;
    EXPECT_NE(transport->ataCommand(fd, identify), ErrorCodes::resOK);

    Platform::AtaDriveTask task;
    task.FRegisters[0] = 0xB0;
    EXPECT_NE(transport->ataTask(fd, task), ErrorCodes::resOK);

    std::array<uint8_t, 4096> nvme{};
    Platform::NvmeAdminCommand admin;
    admin.FOpcode = 6;
    admin.FCdw10 = 1;
    admin.FData = nvme;
    EXPECT_NE(transport->nvmeAdmin(fd, admin), ErrorCodes::resOK);
    // The end is still at offset 0, so none of the four routes fell back to writing into the file.
    EXPECT_EQ(::lseek(fd, 0, SEEK_END), 0);
    ::close(fd);
}

TEST(DriveCommandTransport, AnAtaCommandLargerThanItsBufferIsRefusedBeforeAnyTransfer)
{
    auto transport = Platform::makeSystemDriveCommandTransport();
    std::array<uint8_t, 512> sector{};
    Platform::AtaDriveCommand command;
    command.FCommand = 0xB0;
    command.FSectorCount = 2;  // 1024 bytes into a 512-byte buffer
    command.FData = sector;
    // Descriptor -1 would fail in any system call too, so the exact code matters:
    // resInvalidParameter shows that the sizes were compared first.
    EXPECT_EQ(transport->ataCommand(-1, command), ErrorCodes::resInvalidParameter);

    // A request without a command block is refused in the same way, even though it moves no data.
    Platform::ScsiRequest noData{{}, Platform::EDriveDataDirection::None, {}, 1000};
    Platform::ScsiAnswer answer;
    EXPECT_EQ(transport->scsi(-1, noData, answer), ErrorCodes::resInvalidParameter);
}

}  // namespace
