// Drive answers decoded here and by the field's tools on the same bytes: IDENTIFY DEVICE
// against hdparm --Istdin, INQUIRY against sg_inq --inhex, sense data against sg_decode_sense.

#include "DevOp/ATAVersionNames.h"
#include "DevOp/DriveIdentity.h"
#include "DevOp/SCSISense.h"
#include "DriveAnswers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>

namespace
{

// The text after "label" up to the end of its line, trailing spaces cut.
std::string field(const std::string& output, const std::string& label)
{
    // A missing label yields a marker text instead of an empty one. An empty decoded field would
    // otherwise match a label the tool never printed.
    const size_t at = output.find(label);
    if (at == std::string::npos)
        return "<missing " + label + ">";
    // Only blanks and tabs are skipped, not the newline. For a label with nothing behind it begin
    // and end therefore meet at the newline, and the result is empty instead of the next line's
    // text.
    const size_t begin = output.find_first_not_of(" \t", at + label.size());
    const size_t end = output.find('\n', begin);
    std::string text = output.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    // For a text of blanks only, find_last_not_of gives npos, and npos + 1 is 0, so the result is
    // empty.
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

std::string lower(std::string text)
{
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The same answer is read twice, as raw bytes by the decoder and from the .words file by hdparm,
// so the expected values need not be written down here.
TEST(DriveAnswerDecode, IdentifyDeviceMatchesHdparm)
{
    KX_REQUIRE_DRIVE_ANSWERS();
    KX_REQUIRE_TOOL("hdparm");
    for (const char* name : {"identify-hdd", "identify-ssd", "identify-bridge-master", "identify-bridge-slave"}) {
        SCOPED_TRACE(name);
        const auto identity = DevOp::decodeATAIdentify(DriveAnswers::bytes(name));
        ASSERT_TRUE(identity);
        const KxTest::CommandResult peer =
            KxTest::runCommand("hdparm --Istdin < " + KxTest::shellQuote(DriveAnswers::path(name, ".words")));
        ASSERT_EQ(peer.FExitCode, 0) << peer.FOutput;
        EXPECT_EQ(identity->FModel, field(peer.FOutput, "Model Number:"));
        EXPECT_EQ(identity->FSerial, field(peer.FOutput, "Serial Number:"));
        EXPECT_EQ(identity->FFirmware, field(peer.FOutput, "Firmware Revision:"));
        // hdparm prints the 28-bit and the 48-bit sector count on lines of their own. F48Bit picks
        // the line, so a wrong flag shows up as a wrong count or a missing label.
        const std::string sectorsLabel = identity->F48Bit ? "LBA48  user addressable sectors:"
                                                          : "LBA    user addressable sectors:";
        EXPECT_EQ(std::to_string(identity->FSectors), field(peer.FOutput, sectorsLabel));

        // Versions: the major name is the newest standard up to ATA8-ACS that hdparm lists as
        // supported; a minor word hdparm has no name for is at least the word it reports.
        const std::string supportedLine = field(peer.FOutput, "Supported:");
        // Numbers above 8 count as 0 here. A list of 9 8 7 6 5 gives 8 and so ATA8-ACS, while 7 6
        // 5 gives ATA/ATAPI-7.
        int newest = 0;
        const std::regex number("\\d+");
        for (std::sregex_iterator it(supportedLine.begin(), supportedLine.end(), number), end; it != end; ++it)
            newest = std::max(newest, std::stoi(it->str()) <= 8 ? std::stoi(it->str()) : 0);
        const std::string major = DevOp::ATAMajorVersionName(identity->FMajorVersion);
        EXPECT_EQ(major, newest == 8 ? "ATA8-ACS" : "ATA/ATAPI-" + std::to_string(newest));
        const std::string used = field(peer.FOutput, "Used:");
        const std::string minor = DevOp::ATAMinorVersionName(identity->FMinorVersion);
        if (used.rfind("unknown", 0) == 0) {
            // Two characters of prefix, four hex digits and the closing NUL make seven, so eight
            // are enough for a 16-bit word.
            char code[8];
            std::snprintf(code, sizeof code, "0x%04x", identity->FMinorVersion);
            EXPECT_NE(used.find(code), std::string::npos) << used;
        } else {
            // hdparm says "revision" where the names here say "version", and punctuates a few.
            const auto plain = [](const std::string& text) {
                return std::regex_replace(std::regex_replace(text, std::regex("revision"), "version"),
                                          std::regex(","), "");
            };
            EXPECT_EQ(plain(minor), plain(used));
        }
    }
}

TEST(DriveAnswerDecode, IdentifyDeviceShapes)
{
    KX_REQUIRE_DRIVE_ANSWERS();
    const auto ssd = DevOp::decodeATAIdentify(DriveAnswers::bytes("identify-ssd"));
    ASSERT_TRUE(ssd);
    EXPECT_EQ(ssd->FModel, "KX SSD860 500GB");  // the NUL inside the field is dropped, as hdparm does
    EXPECT_TRUE(ssd->F48Bit);
    const auto slave = DevOp::decodeATAIdentify(DriveAnswers::bytes("identify-bridge-slave"));
    ASSERT_TRUE(slave);
    EXPECT_FALSE(slave->F48Bit);
    // The count is below 2^28 = 268435456, so it fits the 28-bit sector field this drive has to
    // rely on.
    EXPECT_EQ(slave->FSectors, 156301488u);

    std::vector<uint8_t> shortAnswer = DriveAnswers::bytes("identify-hdd");
    // One byte less than the 512 of a full answer is enough to be refused; nothing is decoded from
    // a part.
    shortAnswer.resize(511);
    EXPECT_FALSE(DevOp::decodeATAIdentify(shortAnswer));
    // Word 83 not valid (bit 15 set, as in an all-ones answer): no 48-bit claim believed.
    std::vector<uint8_t> ones(512, 0xFF);
    const auto garbage = DevOp::decodeATAIdentify(ones);
    // An all-ones answer has the right length and so still decodes. What it claims is dropped
    // field by field, and its 0xFF bytes leave no model text.
    ASSERT_TRUE(garbage);
    EXPECT_FALSE(garbage->F48Bit);
    EXPECT_EQ(garbage->FModel, "");
}

TEST(DriveAnswerDecode, InquiryMatchesSgInq)
{
    KX_REQUIRE_DRIVE_ANSWERS();
    KX_REQUIRE_TOOL("sg_inq");
    for (const char* name : {"inquiry-libata", "inquiry-card-reader", "inquiry-asmedia", "inquiry-nvme-bridge",
                             "inquiry-optical"}) {
        SCOPED_TRACE(name);
        const auto inquiry = DevOp::decodeSCSIInquiry(DriveAnswers::bytes(name));
        ASSERT_TRUE(inquiry);
        const KxTest::CommandResult peer =
            KxTest::runCommand("sg_inq --inhex=" + KxTest::shellQuote(DriveAnswers::path(name, ".hex")));
        ASSERT_EQ(peer.FExitCode, 0) << peer.FOutput;
        EXPECT_EQ(inquiry->FVendor, field(peer.FOutput, "Vendor identification:"));
        EXPECT_EQ(inquiry->FProduct, field(peer.FOutput, "Product identification:"));
        EXPECT_EQ(inquiry->FRevision, field(peer.FOutput, "Product revision level:"));
        // The blank behind the number keeps a type of 1 from matching PDT=13 or the like.
        EXPECT_NE(peer.FOutput.find("PDT=" + std::to_string(inquiry->FPeripheralType) + " "), std::string::npos);
        EXPECT_NE(peer.FOutput.find("RMB=" + std::to_string(inquiry->FRemovable ? 1 : 0)), std::string::npos);
    }
    // The revision ends at byte 35, so a standard answer needs 36 bytes; with 35 the decoder
    // returns nothing instead of a shortened revision.
    EXPECT_FALSE(DevOp::decodeSCSIInquiry(std::vector<uint8_t>(35, 0x20)));
}

TEST(DriveAnswerDecode, NvmeIdentifyControllerTexts)
{
    KX_REQUIRE_DRIVE_ANSWERS();
    const auto identity = DevOp::decodeNVMEIdentify(DriveAnswers::bytes("nvme-identify"));
    ASSERT_TRUE(identity);
    // The vendor id is stored low byte first, so 0x144D is 4D 14 in the answer.
    EXPECT_EQ(identity->FVendorId, 0x144D);
    EXPECT_EQ(identity->FModel, "KX NVMe SSD 1TB");
    EXPECT_EQ(identity->FSerial, "S4EWNX0R123456");
    EXPECT_EQ(identity->FFirmware, "2B2QEXM7");
    // Again one byte short, of the 4096 bytes an Identify Controller answer has.
    EXPECT_FALSE(DevOp::decodeNVMEIdentify(std::vector<uint8_t>(4095)));
}

// Covers both sense formats. Fixed answers are compared by key and format only; descriptor answers
// also by the ATA registers that the decoder collects in FATAReturn.
TEST(DriveAnswerDecode, SenseDataMatchesSgDecodeSense)
{
    KX_REQUIRE_DRIVE_ANSWERS();
    KX_REQUIRE_TOOL("sg_decode_sense");
    for (const char* name : {"sense-fixed-invalid-field", "sense-fixed-no-medium", "sense-descriptor-ext0",
                             "sense-descriptor-ext1"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> raw = DriveAnswers::bytes(name);
        const DevOp::SCSISense sense(DevOp::ssCheckCondition, raw.data(), raw.size());
        ASSERT_TRUE(sense.FDecoded);
        const KxTest::CommandResult peer =
            KxTest::runCommand("sg_decode_sense --file=" + KxTest::shellQuote(DriveAnswers::path(name, ".hex")));
        ASSERT_EQ(peer.FExitCode, 0) << peer.FOutput;
        // Both sides are lowered because only the words of the key name are compared, not their
        // case.
        EXPECT_EQ(lower(DevOp::SCSISenseKeyName(sense.FKey)), lower(field(peer.FOutput, "Sense key:")));
        const bool descriptor = sense.FResponse == 0x72;
        EXPECT_NE(peer.FOutput.find(descriptor ? "Descriptor format" : "Fixed format"), std::string::npos);
        if (!descriptor)
            continue;
        // As used below, 0 is the error, 1 and 8 the low and high byte of the count, 2 to 4 and 9
        // to 11 the LBA, 5 the device and 6 the status. With 01 in r[9] and 02, 03, 04 in r[4],
        // r[3], r[2] the LBA is 0x000001020304.
        const auto& r = sense.FATAReturn;
        // The LBA is six bytes: previous high, mid, low, then current high, mid, low.
        const uint64_t lba = (uint64_t(r[11]) << 40) | (uint64_t(r[10]) << 32) | (uint64_t(r[9]) << 24) |
                             (uint64_t(r[4]) << 16) | (uint64_t(r[3]) << 8) | r[2];
        char lbaText[32];
        // Byte 10 is byte 2 of the first descriptor, which follows the 8-byte header; its lowest
        // bit is the extend flag. This holds only while the ATA descriptor comes first in the
        // fixture. The flag sets the width of the LBA to twelve hex digits instead of six.
        const bool extend = (raw[10] & 0x01) != 0;
        std::snprintf(lbaText, sizeof lbaText, extend ? "lba=0x%012llx " : "lba=0x%06llx ",
                      static_cast<unsigned long long>(lba));
        EXPECT_NE(peer.FOutput.find(lbaText), std::string::npos) << peer.FOutput;
        char countText[64];
        // The high byte of the count comes from r[8], so r[8] = 1 and r[1] = 2 read as 0x102.
        // Appending lbaText also checks that the two values stand side by side in the tool's line.
        std::snprintf(countText, sizeof countText, "count=0x%x %s", (r[8] << 8) | r[1], lbaText);
        EXPECT_NE(peer.FOutput.find(countText), std::string::npos) << peer.FOutput;
        char registers[64];
        std::snprintf(registers, sizeof registers, "device=0x%x status=0x%x", r[5], r[6]);
        EXPECT_NE(peer.FOutput.find(registers), std::string::npos) << peer.FOutput;
        char error[32];
        std::snprintf(error, sizeof error, "error=0x%x", r[0]);
        EXPECT_NE(peer.FOutput.find(error), std::string::npos) << peer.FOutput;
    }
}

TEST(DriveAnswerDecode, SenseEdgeCases)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        bool decoded;
        uint8_t key;
        size_t additionalBytes;
        const char* textStart;
    };
    // Byte 2 holds the sense key, 3, byte 12 the additional sense code 0x11, and byte 7 the
    // additional length: 8 + 10 = 18 bytes in all.
    std::vector<uint8_t> fixed18 = {0x70, 0, 0x03, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x11, 0x00, 0, 0, 0, 0};
    // One byte below the 18 that the fixed format needs here, so the answer must not decode, and
    // its key must stay 0 although byte 2 is present.
    std::vector<uint8_t> fixed17(fixed18.begin(), fixed18.end() - 1);
    std::vector<uint8_t> fixed20 = fixed18;
    // With 12 the length covers 8 + 12 = 20 bytes, and the two past the first 18 are reported as
    // additional bytes.
    fixed20[7] = 12;
    fixed20.push_back(0xAB);
    fixed20.push_back(0xCD);
    // No bytes at all counts as decoded with key 0, unlike an answer that is cut short; code that
    // checks FDecoded has to expect both.
    const Case cases[] = {
        {"fixed, 18 bytes, additional length 10", fixed18, true, 3, 0, "CURRENT FIXED ASC 0x11 ASQ 0x00 SK MEDIUM ERROR Data: 70 00 03"},
        {"fixed, 17 bytes", fixed17, false, 0, 0, "Not decoded: 70 00 03"},
        {"fixed with additional bytes", fixed20, true, 3, 2, "CURRENT FIXED"},
        {"vendor specific response", {0x7F, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, 0, 0,
         "Not decoded: 7f"},
        {"descriptor header only, 7 bytes", {0x72, 0x05, 0x24, 0, 0, 0, 0}, false, 0, 0, "Not decoded"},
        {"no bytes", {}, true, 0, 0, "Empty sense data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // data() of an empty vector may be null, so the length has to be looked at before any byte
        // is read.
        const DevOp::SCSISense sense(DevOp::ssCheckCondition, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(sense.FDecoded, c.decoded);
        EXPECT_EQ(sense.FKey, c.key);
        EXPECT_EQ(sense.FAdditionalBytes.size(), c.additionalBytes);
        // rfind with position 0 can only match at the start, so this is a test for the beginning
        // of the text.
        EXPECT_EQ(sense.toText().rfind(c.textStart, 0), 0u) << sense.toText();
    }
    EXPECT_STREQ(DevOp::SCSISenseResponseName(0x7F), "VENDOR SPECIFIC");
    // Keys without a name give a fixed text and not a null pointer, so the result can be printed
    // directly.
    EXPECT_STREQ(DevOp::SCSISenseKeyName(12), "<UNKNOWN>");
    EXPECT_STREQ(DevOp::SCSISenseKeyName(15), "<UNKNOWN>");
    EXPECT_STREQ(DevOp::SCSIStatusName(0x02), "CHECK CONDITION");
    EXPECT_STREQ(DevOp::SCSICommandCodeName(0x85), "ATA PASS THROUGH 16");
}

TEST(DriveAnswerDecode, DescriptorWalkSkipsBadAtaReturnAndStopsAtOverrun)
{
    const std::vector<uint8_t> header = {0x72, 0x01, 0x00, 0x1D, 0, 0, 0, 0};
    // An ATA Status Return with length 0x0E is skipped; the good one after it still counts.
    std::vector<uint8_t> skipped = header;
    // 2 + 14 = 16 bytes. The walk has to step over it by this stated length, not by the 14 bytes a
    // proper one takes, to land on the next descriptor. Its 0x7F values would show up in the
    // registers if it were accepted.
    const std::vector<uint8_t> wrongLength = {0x09, 0x0E, 0, 0x7F, 0, 0x7F, 0, 0x7F, 0, 0x7F, 0, 0x7F, 0x7F, 0x7F, 0, 0};
    const std::vector<uint8_t> good = {0x09, 0x0C, 0, 0x00, 0, 0x01, 0, 0x02, 0, 0x03, 0, 0x04, 0x40, 0x50};
    skipped.insert(skipped.end(), wrongLength.begin(), wrongLength.end());
    skipped.insert(skipped.end(), good.begin(), good.end());
    // The header's length byte counts what follows the 8-byte header: 16 + 14 = 30.
    skipped[7] = static_cast<uint8_t>(skipped.size() - 8);
    const DevOp::SCSISense walked(DevOp::ssCheckCondition, skipped.data(), skipped.size());
    EXPECT_TRUE(walked.FDecoded);
    // The last byte of the good descriptor is its status, 0x50, and its byte 5 the low byte of the
    // count, 0x01.
    EXPECT_EQ(walked.FATAReturn[6], 0x50);
    EXPECT_EQ(walked.FATAReturn[1], 0x01);

    // A sense-key-specific descriptor, then one that claims more bytes than there are: the
    // first stays decoded, nothing is read past the end.
    std::vector<uint8_t> overrun = header;
    // The top bit of byte 4 only says that the field is valid. It ends up in FSKSV and is cleared
    // from the stored byte, which leaves 0x12.
    const std::vector<uint8_t> specific = {0x02, 0x06, 0, 0, 0x80 | 0x12, 0x34, 0x56, 0};
    overrun.insert(overrun.end(), specific.begin(), specific.end());
    // Claims 2 + 12 bytes where four are left. Its byte 3, 0x04, would be the error register, so a
    // zero in FATAReturn[0] below shows that the piece was not used.
    overrun.insert(overrun.end(), {0x09, 0x0C, 0, 0x04});
    overrun[7] = static_cast<uint8_t>(overrun.size() - 8);
    const DevOp::SCSISense stopped(DevOp::ssCheckCondition, overrun.data(), overrun.size());
    EXPECT_TRUE(stopped.FSKSV);
    EXPECT_EQ(stopped.FSenseKeySpecific[0], 0x12);
    EXPECT_EQ(stopped.FATAReturn[0], 0);

    // Additional length beyond the bytes given: no descriptor is read.
    std::vector<uint8_t> shortened = header;
    // Promises 8 + 14 = 22 bytes while only 8 + 6 = 14 are passed in.
    shortened[7] = 14;
    shortened.insert(shortened.end(), good.begin(), good.begin() + 6);
    const DevOp::SCSISense truncated(DevOp::ssCheckCondition, shortened.data(), shortened.size());
    // The key comes from the header and survives. The count byte 0x01 is among the six bytes that
    // were copied, yet it must not reach FATAReturn.
    EXPECT_EQ(truncated.FKey, 1);
    EXPECT_EQ(truncated.FATAReturn[1], 0);
}

TEST(DriveAnswerDecode, AtaVersionNames)
{
    // The major word is a bit set, and the highest bit up to 8 names the standard: 0x0078 has bits
    // 3 to 6 and gives ATA/ATAPI-6. Bit 9 alone (0x0200) and bits below 3 (0x0007) name nothing,
    // and bit 3 on its own is Obsolete.
    const std::pair<uint16_t, const char*> majors[] = {
        {0x01F0, "ATA8-ACS"}, {0x0000, "Unknown"}, {0x0200, "Unknown"}, {0xFFFF, "ATA8-ACS"},
        {0x0080, "ATA/ATAPI-7"}, {0x0078, "ATA/ATAPI-6"}, {0x0008, "Obsolete"}, {0x0007, "Unknown"},
    };
    for (const auto& [word, name] : majors)
        EXPECT_STREQ(DevOp::ATAMajorVersionName(word), name) << word;
    // The minor word is a plain code looked up as a whole, not a bit set. Both 0x0000 and 0xFFFF
    // mean that the drive reports none.
    const std::pair<uint16_t, const char*> minors[] = {
        {0xFFFF, "Minor version is not reported"}, {0x0000, "Minor version is not reported"},
        {0x0001, "Obsolete"}, {0x000C, "Obsolete"}, {0x001F, "Reserved"}, {0x0110, "ACS-2 revision 3"},
        {0x0107, "ATA8-ACS version 2d"}, {0x0022, "ATA/ATAPI-6 published ANSI INCITS 361-2002"},
    };
    for (const auto& [word, name] : minors)
        EXPECT_STREQ(DevOp::ATAMinorVersionName(word), name) << word;
}

}  // namespace
