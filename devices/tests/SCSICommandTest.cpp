// SCSI command objects: the INQUIRY CDB, the two ATA wrappers' CDBs and what they take back
// from the sense into the ATA command.

#include "DevOp/SCSICommand.h"

#include "CapturedLines.h"
#include "DriveAnswers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

using DevOp::ATACommand;

// Only the first cdbLength() bytes of FCDB count as the command, so the comparisons also check the
// length.
std::vector<uint8_t> cdbOf(const DevOp::SCSICommand& command)
{
    return {command.FCDB.begin(), command.FCDB.begin() + command.cdbLength()};
}

TEST(SCSICommand, InquiryCdbAndPage)
{
    DevOp::SCSICommandInquiry inquiry;
    // Bytes 3 and 4 hold the allocation length, high byte first: 1024 is 04 00 here, and 38 below
    // is 00 26. The data buffer follows the same number.
    EXPECT_EQ(cdbOf(inquiry), (std::vector<uint8_t>{0x12, 0, 0, 0x04, 0x00, 0}));
    EXPECT_EQ(inquiry.getDataLength(), 1024u);
    EXPECT_EQ(inquiry.FTimeout, 4u);
    inquiry.setAllocationLength(38);
    EXPECT_EQ(cdbOf(inquiry), (std::vector<uint8_t>{0x12, 0, 0, 0x00, 0x26, 0}));
    EXPECT_EQ(inquiry.getDataLength(), 38u);
    // A page other than 0 needs bit 0 of byte 1, or the drive would answer with its standard data.
    // Setting page 0 clears the bit again.
    inquiry.setPage(0x80);
    EXPECT_EQ(inquiry.FCDB[1], 0x01);
    EXPECT_EQ(inquiry.getPage(), 0x80);
    inquiry.setPage(0);
    EXPECT_EQ(inquiry.FCDB[1], 0x00);
}

TEST(SCSICommand, CdbLengthsAndDataResize)
{
    struct Case
    {
        DevOp::ECDBSize FSize;
        size_t FLength;
    };
    // The last case casts 9 to the enum to show that an unknown size gives length 0.
    for (const Case& c : {Case{DevOp::cdb6, 6}, Case{DevOp::cdb10, 10}, Case{DevOp::cdb12, 12},
                          Case{DevOp::cdb16, 16}, Case{DevOp::cdb32, 32}, Case{DevOp::ECDBSize(9), 0}}) {
        DevOp::SCSICommand command(DevOp::scInquiry, DevOp::EDataDirection::FromDevice, c.FSize);
        EXPECT_EQ(command.cdbLength(), c.FLength);
    }
    DevOp::SCSICommand command(DevOp::scInquiry, DevOp::EDataDirection::FromDevice, DevOp::cdb6);
    command.setDataLength(4);
    std::memcpy(command.getData(), "ABCD", 4);
    // Growing the buffer must keep the bytes already in it, and length 0 must be accepted as no
    // data.
    command.setDataLength(8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(command.getData()), 4), "ABCD");
    command.setDataLength(0);
    EXPECT_EQ(command.getDataLength(), 0u);
}

TEST(SCSICommand, PassThroughWrappersBuildTheirCdbs)
{
    DevOp::ATACommandIdentifyDevice identify;
    identify.setMasterSlave(DevOp::amsSlave);
    DevOp::SCSICommandATAPassThrough wrapper(identify);
    wrapper.prepare();
    // The slave choice appears as 10 in byte 13, just before the command EC in byte 14; byte 6 is
    // the sector count. In the ten-byte CDB below the same three values sit in bytes 7, 8 and 3.
    EXPECT_EQ(cdbOf(wrapper), (std::vector<uint8_t>{0x85, 0x08, 0x0E, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0x10, 0xEC, 0}));
    EXPECT_EQ(wrapper.getDataLength(), 512u);
    EXPECT_EQ(wrapper.FTimeout, 10u) << "the ATA command's time-out";

    DevOp::SCSICommandATAPassThroughCC pseudo(identify);
    pseudo.prepare();
    EXPECT_EQ(cdbOf(pseudo), (std::vector<uint8_t>{0xCC, 0, 0, 0x01, 0, 0, 0, 0x10, 0xEC, 0}));
    // Unlike the wrapper above, this one does not take over the ATA command's time-out of 10.
    EXPECT_EQ(pseudo.FTimeout, 4u);
}

TEST(SCSICommand, PassThroughCompletionTakesRegistersAndData)
{
    KX_REQUIRE_DRIVE_ANSWERS();
    const std::vector<uint8_t> recovered = DriveAnswers::bytes("sense-descriptor-ext0");
    const std::vector<uint8_t> invalid = DriveAnswers::bytes("sense-fixed-invalid-field");
    struct Case
    {
        const char* FWhat;
        uint8_t FStatus;
        std::vector<uint8_t> FSense;
        uint8_t FReturnedStatus;
        bool FWarning;
    };
    // The 0x50 comes from the registers in the descriptor sense. Without sense the status stays 0,
    // and a refused command gives 0x81, whose lowest bit is the ATA error bit, along with a
    // warning in the log.
    const Case cases[] = {
        {"CK_COND answer", 0x02, recovered, 0x50, false},
        {"GOOD without sense", 0x00, {}, 0x00, false},
        {"ILLEGAL REQUEST", 0x02, invalid, 0x81, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        KxLogTest::ScopedCapture capture;
        DevOp::ATACommandIdentifyDevice identify;
        DevOp::SCSICommandATAPassThrough wrapper(identify);
        wrapper.prepare();
        // The fill has to follow prepare(), which sizes the buffer. The pattern must reach the ATA
        // command in each case, the refused one included.
        std::memset(wrapper.getData(), 0x42, wrapper.getDataLength());
        // executionCompleted() takes the returned status from FSense, so the sense is set first.
        wrapper.FSense = DevOp::SCSISense(c.FStatus, c.FSense.data(), c.FSense.size());
        wrapper.executionCompleted();
        EXPECT_EQ(identify.getReturnedStatus(), c.FReturnedStatus);
        EXPECT_EQ(identify.getBuffer()[0], 0x42);
        EXPECT_EQ(identify.getBuffer()[511], 0x42);
        EXPECT_EQ(wrapper.getDataLength(), 0u) << "the wrapper's buffer is released";
        EXPECT_EQ(!CapturedLines::atLeast(capture, Log::llWarning).empty(), c.FWarning);
    }
}

TEST(SCSICommand, WrapperNeverWritesPastTheATABuffer)
{
    DevOp::ATACommandIdentifyDevice identify;
    DevOp::SCSICommandATAPassThrough wrapper(identify);
    wrapper.prepare();
    // Only 512 of these 4096 bytes fit the ATA buffer. The copy must be cut there, with byte 511
    // still filled and the length unchanged.
    wrapper.setDataLength(4096);  // a transfer longer than the ATA command asked for
    std::memset(wrapper.getData(), 0x77, 4096);
    wrapper.executionCompleted();
    EXPECT_EQ(identify.getBufferLength(), 512u);
    EXPECT_EQ(identify.getBuffer()[511], 0x77);
}

TEST(SCSICommand, DescriptionNamesTheCommandAndItsCdb)
{
    DevOp::SCSICommandInquiry inquiry;
    std::ostringstream text;
    {
        Log::ObjectDescriber describer(text);
        Log::describeObject(inquiry, describer);
    }
    // Looks for single fields instead of the whole text, so other fields may be added without
    // breaking this test.
    EXPECT_NE(text.str().find("Name=INQUIRY"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("CDB='12 00 00 04 00 00'"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("CDBSize=6"), std::string::npos) << text.str();
}

}  // namespace
