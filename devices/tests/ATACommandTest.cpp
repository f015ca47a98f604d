// ATA task-file commands: what the register setters accept and refuse, the buffer, and the
// text fields of IDENTIFY data.

#include "DevOp/ATACommand.h"

#include "DriveAnswers.h"
#include "CapturedLines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace
{

using DevOp::ATACommand;

// The opcode stays 0x25 for both widths. Only is48Bit varies, and with it the room that the
// setters find: 28 bits of LBA and 8 of count, or 48 and 16.
class ReadCommand : public ATACommand
{
public:
    explicit ReadCommand(bool is48Bit) : ATACommand(DevOp::EATACommandCode(0x25), true, DevOp::EDataDirection::FromDevice, is48Bit, true) {}
    bool isSafeCommand() const override { return true; }
};

TEST(ATACommand, LbaAndCountFitTheirRegistersOrChangeNothing)
{
    struct Case
    {
        bool F48Bit;
        uint64_t FLba;
        bool FAccepted;
        const char* FText;
    };
    // Each width is tried with the largest LBA that fits and with the next one: 0x0FFFFFFF is 2^28
    // - 1, and 0x10000000 is the 268435456 in the message.
    const Case cases[] = {
        {false, 0x0FFFFFFF, true, nullptr},
        {false, 0x10000000, false, "Attempt to set LBA to 268435456 - Doesn't fit in 28 bits"},
        {true, 0xFFFFFFFFFFFF, true, nullptr},
        {true, 0x1000000000000, false, "Attempt to set LBA to 281474976710656 - Doesn't fit in 48 bits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FLba);
        KxLogTest::ScopedCapture capture;
        ReadCommand command(c.F48Bit);
        // 0xE0 sets only the top three bits. The low four are left free because a 28-bit LBA keeps
        // its bits 24 to 27 there.
        command.FInput[ATACommand::regDevice] = 0xE0;
        ASSERT_TRUE(command.setTFLBA(0x123456));
        EXPECT_EQ(command.setTFLBA(c.FLba), c.FAccepted);
        // A refused LBA must leave all of the earlier 0x123456 in place, with no register half
        // changed.
        EXPECT_EQ(command.getTFLBA(), c.FAccepted ? c.FLba : 0x123456u);
        EXPECT_EQ(command.getDeviceUpperBits(), 0xE0) << "the upper device bits survive";
        if (!c.F48Bit && c.FAccepted) {
            // Bits 24 to 27 of 0x0FFFFFFF are 0xF, which joins the kept 0xE0 to make 0xEF.
            EXPECT_EQ(command.FInput[ATACommand::regDevice], 0xEF);
        }
        if (c.FText) {
            EXPECT_TRUE(CapturedLines::contains(capture, c.FText)) << capture.lastMessage();
        }
    }

    ReadCommand narrow(false), wide(true);
    // A 28-bit command has a single 8-bit count register, so 255 is its limit. A 48-bit command
    // splits the count: 0x1234 puts 0x34 in the current register and 0x12 in the previous one.
    EXPECT_FALSE(narrow.setTFCount(256));
    EXPECT_TRUE(narrow.setTFCount(255));
    EXPECT_EQ(narrow.getTFCount(), 255u);
    EXPECT_TRUE(wide.setTFCount(0x1234));
    EXPECT_EQ(wide.FInput[ATACommand::regSectorCount], 0x34);
    EXPECT_EQ(wide.FInputPrevious[ATACommand::regSectorCount], 0x12);
    EXPECT_EQ(wide.getTFCount(), 0x1234u);
    EXPECT_FALSE(wide.setTFCount(0x10000));
}

TEST(ATACommand, MasterSlaveSetsOnlyTheDevBit)
{
    ReadCommand command(false);
    // This LBA puts 0xA in the low half of the device register, so a selection that overwrote the
    // register instead of changing bit 0x10 would show.
    ASSERT_TRUE(command.setTFLBA(0x0A000000));
    command.setMasterSlave(DevOp::amsSlave);
    EXPECT_EQ(command.FInput[ATACommand::regDevice], 0x1A);
    command.setMasterSlave(DevOp::amsMaster);
    EXPECT_EQ(command.FInput[ATACommand::regDevice], 0x0A);
    command.setMasterSlave(DevOp::amsSlave);
    // An undefined selection clears the bit that the slave selection has just set, giving the same
    // register as the master selection.
    command.setMasterSlave(DevOp::amsUndefined);
    EXPECT_EQ(command.FInput[ATACommand::regDevice], 0x0A);
}

TEST(ATACommand, BufferResizeKeepsItsSectorsAndIsPageAligned)
{
    DevOp::ATACommandIdentifyDevice identify;
    EXPECT_EQ(identify.FInput[ATACommand::regCommand], 0xEC);
    EXPECT_EQ(identify.FInput[ATACommand::regSectorCount], 1);
    EXPECT_EQ(identify.FInput[ATACommand::regDevice] & 0x10, 0);
    EXPECT_EQ(identify.FTimeout, 10u);
    ASSERT_EQ(identify.getBufferLength(), 512u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(identify.getBuffer()) % 4096, 0u);
    std::memset(identify.getBuffer(), 0x5A, 512);
    // Growing from one sector to two keeps the first 512 bytes and zeroes the new ones, hence the
    // checks on either side of the boundary, at 511 and 512.
    identify.setBufferSectors(2);
    ASSERT_EQ(identify.getBufferLength(), 1024u);
    EXPECT_EQ(identify.getBuffer()[511], 0x5A);
    EXPECT_EQ(identify.getBuffer()[512], 0x00);
    // With zero sectors the buffer is gone, so the pointer is null and must not be used.
    identify.setBufferSectors(0);
    EXPECT_EQ(identify.getBuffer(), nullptr);
    EXPECT_EQ(identify.getBufferLength(), 0u);
}

TEST(ATACommand, ReturnedStatusHelpers)
{
    ReadCommand command(true);
    // The registers run error, count, LBA low, mid, high, device, status. The previous bytes form
    // the upper halves: count 0x10 and 0x01 give 0x1001, and LBA bytes 13 12 11 go above 04 03 02.
    // Status 0x51 has ERR (0x01) set and device fault (0x20) clear.
    command.FReturned = {0x04, 0x01, 0x02, 0x03, 0x04, 0x40, 0x51};
    command.FReturnedPrevious = {0, 0x10, 0x11, 0x12, 0x13, 0, 0};
    EXPECT_TRUE(command.hasError());
    EXPECT_FALSE(command.hasDeviceFault());
    EXPECT_EQ(command.getReturnedError(), 0x04);
    EXPECT_EQ(command.getReturnedCount(), 0x1001u);
    EXPECT_EQ(command.getReturnedLBA(), 0x131211040302u);
    // 0x70 turns the two flags round: 0x20 is set and 0x01 is clear, so the 0x04 still held in the
    // error register is reported as 0.
    command.FReturned[ATACommand::retStatus] = 0x70;
    EXPECT_EQ(command.getReturnedError(), 0) << "the error register counts only with ERR";
    EXPECT_TRUE(command.hasDeviceFault());
}

TEST(ATACommand, NamesAndWrittenName)
{
    EXPECT_STREQ(DevOp::ATACommandCodeName(0xEC), "IDENTIFY DEVICE");
    EXPECT_STREQ(DevOp::ATACommandCodeName(0xB0), "SMART");
    EXPECT_STREQ(DevOp::ATACommandCodeName(0x84), "DATA SET MANAGEMENT (INTEL)");
    EXPECT_STREQ(DevOp::ATACommandCodeName(0x00), "<UNKNOWN>");
    DevOp::ATACommandIdentifyDevice identify;
    identify.setMasterSlave(DevOp::amsSlave);
    std::ostringstream name;
    identify.writeName(name);
    EXPECT_EQ(name.str(), "IDENTIFY DEVICE (MS 2)");
}

// ATA strings hold two characters per word, the first in the high byte.
std::vector<uint8_t> ataWords(const std::string& text)
{
    std::vector<uint8_t> bytes(text.size() + (text.size() & 1), ' ');
    // Flipping the lowest bit of the index swaps each pair: "ABC" is padded to four bytes and
    // stored as B, A, space, C.
    for (size_t i = 0; i < text.size(); ++i)
        bytes[i ^ 1] = static_cast<uint8_t>(text[i]);
    return bytes;
}

TEST(ATACommand, IdentifyStringSwapsStopsAtNulAndTrims)
{
    struct Case
    {
        std::string FField;
        std::string FText;
    };
    // The strings with a NUL inside are built with a length, since a plain literal would end
    // there. The NUL is tried in both halves of a word: after "AB" it is the high byte, after
    // "ABC" the low one.
    const Case cases[] = {
        {"  KXD HD1000      ", "KXD HD1000"},
        {"        ", ""},
        {std::string("AB\0DEF", 6), "AB"},
        {std::string("ABC\0EF", 6), "ABC"},
        {std::string("\0BCDEF", 6), ""},
        {"\tX Y\t ", "X Y"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = ataWords(c.FField);
        EXPECT_EQ(DevOp::identifyString(bytes.data(), bytes.size() / 2), c.FText) << c.FField;
    }
}

TEST(ATACommand, IdentifyStringAgreesWithHdparmOnTheFixtures)
{
    KX_REQUIRE_DRIVE_ANSWERS();
    const std::vector<uint8_t> hdd = DriveAnswers::bytes("identify-hdd");
    ASSERT_EQ(hdd.size(), 512u);
    // The pointer moves in bytes but the length counts words, so byte 54 is word 27 and 20 words
    // hold 40 characters. The serial number starts at word 10 and the firmware revision at word
    // 23.
    EXPECT_EQ(DevOp::identifyString(hdd.data() + 54, 20), "KXD HD1000-08WN4A0");
    EXPECT_EQ(DevOp::identifyString(hdd.data() + 20, 10), "KX-WCC6Y0123456");
    EXPECT_EQ(DevOp::identifyString(hdd.data() + 46, 4), "01.01A01");
    const std::vector<uint8_t> ssd = DriveAnswers::bytes("identify-ssd");
    EXPECT_EQ(DevOp::identifyString(ssd.data() + 54, 20), "KX SSD") << "the model ends at its NUL";
}

}  // namespace
