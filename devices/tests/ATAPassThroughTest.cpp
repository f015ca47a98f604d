// ATA commands wrapped in ATA PASS-THROUGH(16), sent to a recording transport.

#include "DevOp/ATAPassThrough.h"
#include "DevOp/DriveIdentity.h"
#include "DriveAnswers.h"
#include "RecordingDriveTransport.h"

#include <gtest/gtest.h>

namespace
{

using DevOp::ATAPassThroughRequest;
using DevOp::EDataDirection;

// The request refers to the caller's buffer and the answer is written there, so the buffer must
// outlive the request. Other tests also take this request as a base and change its registers.
ATAPassThroughRequest identifyDevice(std::span<uint8_t> buffer, uint8_t device)
{
    ATAPassThroughRequest request;
    request.FDataDirection = EDataDirection::FromDevice;
    request.FInput[ATAPassThroughRequest::regSectorCount] = 1;
    request.FInput[ATAPassThroughRequest::regDevice] = device;
    request.FInput[ATAPassThroughRequest::regCommand] = 0xEC;
    request.FData = buffer;
    return request;
}

TEST(ATAPassThrough, CdbBytesFollowTheCommandsShape)
{
    std::vector<uint8_t> sector(512), two(1024);
    struct Case
    {
        const char* what;
        ATAPassThroughRequest request;
        std::array<uint8_t, 16> cdb;
    };
    ATAPassThroughRequest smartReturnStatus;  // non-data: CK_COND brings the registers back
    // The order is features, count, LBA low, mid, high, device, command. In the expected CDB these
    // land at bytes 4, 6, 8, 10, 12, 13 and 14, so 0x4F is found at byte 10 and 0xC2 at byte 12.
    smartReturnStatus.FInput = {0xDA, 0, 0, 0x4F, 0xC2, 0, 0xB0};
    ATAPassThroughRequest reset;
    reset.FInput[ATAPassThroughRequest::regCommand] = 0x08;
    ATAPassThroughRequest readDma48 = identifyDevice(two, 0x40);
    readDma48.F48Bit = true;
    readDma48.FDMA = true;
    // This replaces all the registers set by identifyDevice, so only the direction and the
    // two-sector buffer remain from it. The previous LBA bytes go in front of their current ones
    // in the CDB: 0x11 at byte 7, 0x10 at byte 8.
    readDma48.FInput = {0, 2, 0x10, 0x20, 0x30, 0x40, 0x25};
    readDma48.FPrevious = {0, 0, 0x11, 0x21, 0x31, 0};
    ATAPassThroughRequest writePio = identifyDevice(sector, 0);
    writePio.FDataDirection = EDataDirection::ToDevice;
    writePio.FInput[ATAPassThroughRequest::regCommand] = 0x30;
    ATAPassThroughRequest countMismatch = identifyDevice(sector, 0);
    // The count register now says four sectors while the buffer holds one, so the register can't
    // be used as the transfer length.
    countMismatch.FInput[ATAPassThroughRequest::regSectorCount] = 4;

    // Byte 1 holds the protocol shifted left by one, with EXTEND in bit 0: PIO in is 4 and gives
    // 0x08, and the 48-bit DMA read is 10 and gives 0x15. In byte 2, bit 0x08 means from the
    // device and 0x20 is CK_COND. Its low two bits say where the length is: 2 for the count field,
    // 3 for the transport's own length, which the mismatched count needs.
    const Case cases[] = {
        {"IDENTIFY master", identifyDevice(sector, 0x00),
         {0x85, 0x08, 0x0E, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0x00, 0xEC, 0}},
        {"IDENTIFY slave", identifyDevice(sector, 0x10),
         {0x85, 0x08, 0x0E, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0x10, 0xEC, 0}},
        {"SMART RETURN STATUS", smartReturnStatus,
         {0x85, 0x06, 0x24, 0, 0xDA, 0, 0, 0, 0, 0, 0x4F, 0, 0xC2, 0, 0xB0, 0}},
        {"DEVICE RESET", reset, {0x85, 0x12, 0x24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0}},
        {"READ DMA EXT", readDma48,
         {0x85, 0x15, 0x0E, 0, 0, 0, 0x02, 0x11, 0x10, 0x21, 0x20, 0x31, 0x30, 0x40, 0x25, 0}},
        {"WRITE SECTORS", writePio, {0x85, 0x0A, 0x06, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x30, 0}},
        {"register count above the buffer", countMismatch,
         {0x85, 0x08, 0x0F, 0, 0, 0, 0x04, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DevOp::buildATAPassThrough16(c.request), c.cdb) << c.what;
}

TEST(ATAPassThrough, IdentifyAnsweredWithoutSenseDeliversTheData)
{
    KX_REQUIRE_DRIVE_ANSWERS();
    KxTest::RecordingDriveTransport transport;
    transport.FScsi = KxTest::RecordingDriveTransport::answering(DevOp::ssGood, {}, DriveAnswers::bytes("identify-hdd"));
    std::vector<uint8_t> buffer(512);
    ATAPassThroughRequest request = identifyDevice(buffer, 0x10);
    ASSERT_EQ(DevOp::runATAPassThrough16(transport, 7, request), ErrorCodes::resOK);
    ASSERT_EQ(transport.FCalls.size(), 1u);
    EXPECT_EQ(transport.FCalls[0].FDescriptor, 7);
    // The request sets no timeout, so this is the default of one second, in milliseconds.
    EXPECT_EQ(transport.FCalls[0].FTimeoutMs, 1000u);
    EXPECT_EQ(transport.FCalls[0].FDataBytes, 512u);
    EXPECT_EQ(transport.FCalls[0].FCdb,
              (std::vector<uint8_t>{0x85, 0x08, 0x0E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x10, 0xEC, 0}));
    EXPECT_EQ(request.FReturned, (std::array<uint8_t, 14>{}));  // no sense: registers untouched
    // Decoding the caller's own buffer shows that the answer was delivered there.
    const auto identity = DevOp::decodeATAIdentify(buffer);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->FModel, "KXD HD1000-08WN4A0");
}

TEST(ATAPassThrough, AnswersBySense)
{
    KX_REQUIRE_DRIVE_ANSWERS();
    struct Case
    {
        const char* what;
        uint8_t status;
        std::vector<uint8_t> sense;
        ErrorCodes::EResult result;
        uint8_t returnedStatus;
        uint8_t returnedPreviousCount;
    };
    // resOK means only that the exchange took place. The drive's own failure shows in the returned
    // status, where 0x51 and 0x81 both have the ERR bit, so a caller has to look at both. An
    // illegal request (sense key 5) gives resInvalidRequestType instead and leaves the returned
    // status at 0, which tells a bridge that can't pass ATA commands from a drive that failed one.
    const Case cases[] = {
        {"CK_COND answer, EXTEND 0", DevOp::ssCheckCondition, DriveAnswers::bytes("sense-descriptor-ext0"),
         ErrorCodes::resOK, 0x50, 0x00},
        {"CK_COND answer, EXTEND 1", DevOp::ssCheckCondition, DriveAnswers::bytes("sense-descriptor-ext1"),
         ErrorCodes::resOK, 0x51, 0xAA},
        {"bridge without ATA pass-through (invalid field)", DevOp::ssCheckCondition,
         DriveAnswers::bytes("sense-fixed-invalid-field"), ErrorCodes::resInvalidRequestType, 0, 0},
        {"bridge without ATA pass-through (invalid opcode)", DevOp::ssCheckCondition,
         {0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0}, ErrorCodes::resInvalidRequestType, 0, 0},
        {"card reader without medium", DevOp::ssCheckCondition, DriveAnswers::bytes("sense-fixed-no-medium"),
         ErrorCodes::resOK, 0x81, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KxTest::RecordingDriveTransport transport;
        transport.FScsi = KxTest::RecordingDriveTransport::answering(c.status, c.sense);
        ATAPassThroughRequest request;
        // A command without data, so the sense is the only way its registers can come back.
        request.FInput = {0xDA, 0, 0, 0x4F, 0xC2, 0, 0xB0};
        DevOp::SCSISense sense;
        EXPECT_EQ(DevOp::runATAPassThrough16(transport, 3, request, &sense), c.result);
        EXPECT_EQ(request.returnedStatus(), c.returnedStatus);
        // FReturned holds the seven current registers and then the seven previous ones, so adding
        // 7 reaches the previous count. Only the EXTEND 1 answer fills it here, with 0xAA.
        EXPECT_EQ(request.FReturned[7 + ATAPassThroughRequest::retSectorCount], c.returnedPreviousCount);
        // The caller gets the sense bytes unchanged in each case, refused commands included.
        EXPECT_EQ(sense.FSenseData, c.sense);
    }
}

TEST(ATAPassThrough, FailuresLeaveTheRegistersAndBuffersAlone)
{
    KxTest::RecordingDriveTransport transport;
    // The transport itself fails and fills in no answer, so there is no status or sense to
    // interpret.
    transport.FScsi = [](const Platform::ScsiRequest&, Platform::ScsiAnswer&) { return ErrorCodes::resTimeout; };
    std::vector<uint8_t> buffer(512, 0x5A);
    ATAPassThroughRequest request = identifyDevice(buffer, 0);
    // A nonzero mark, so that clearing the registers would be noticed as well as overwriting them.
    request.FReturned.fill(0x33);
    EXPECT_EQ(DevOp::runATAPassThrough16(transport, 3, request), ErrorCodes::resTimeout);
    EXPECT_EQ(request.returnedStatus(), 0x33);

    // A buffer that is not whole sectors, or a data command without one, is refused unsent.
    std::vector<uint8_t> odd(513);
    // 513 bytes is one sector and one byte over.
    ATAPassThroughRequest ragged = identifyDevice(odd, 0);
    EXPECT_EQ(DevOp::runATAPassThrough16(transport, 3, ragged), ErrorCodes::resInvalidParameter);
    // The direction is still from the device and the count is still 1, but there is nowhere to put
    // the data.
    ATAPassThroughRequest empty = identifyDevice({}, 0);
    EXPECT_EQ(DevOp::runATAPassThrough16(transport, 3, empty), ErrorCodes::resInvalidParameter);
    // The one call is the request that timed out; the two refused ones never reached the
    // transport.
    EXPECT_EQ(transport.FCalls.size(), 1u);
}

}  // namespace
