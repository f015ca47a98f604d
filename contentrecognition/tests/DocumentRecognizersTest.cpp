// RTF, Scratch1, TAR, cabinet, CHM and Director recognizers on hand-made files.

#include "ContentRecognizers/ContentRecognizerAdobeDirectorCompressedResource.h"
#include "ContentRecognizers/ContentRecognizerCHM.h"
#include "ContentRecognizers/ContentRecognizerCabinet.h"
#include "ContentRecognizers/ContentRecognizerRTF.h"
#include "ContentRecognizers/ContentRecognizerScratch1.h"
#include "ContentRecognizers/ContentRecognizerTapeArchive.h"
#include "Log/ELogLevel.h"

#include "KxTest/LogCapture.h"
#include "OwnRulesTesting.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{

using namespace ContentRecognition;
using namespace KxOwnRules;

// ---------------------------------------------------------------- RTF

/// The content, then plain text up to whole 512-byte windows (the walk reads no others).
Bytes text(const std::string& content)
{
    Bytes b((content.size() + 511) / 512 * 512, 'x');
    return b.text(0, content);
}

TEST(RTFRecognizer, BraceWalk)
{
    struct Case
    {
        const char* name;
        std::string content;
        Outcome expected;
    };
    const std::string doc = "{\\rtf1 {\\b bold} text}";
    const Case cases[] = {
        {"nested groups", doc + "XYZ", found(130, doc.size())},
        {"escaped braces", "{\\rtf1 \\{ \\} x}abc", found(130, 15)},
        {"two backslashes do not escape the brace", "{\\rtf1 x\\\\}abc", found(130, 11)},
        {"three do", "{\\rtf1 x\\\\\\}}abc", found(130, 13)},
        {"CR LF NUL tail", doc + std::string("\r\n\0", 3), found(130, doc.size() + 3)},
        {"CR LF and another byte", doc + "\r\nA", found(130, doc.size() + 2)},
        {"LF", doc + "\nA", found(130, doc.size() + 1)},
        {"CR alone", doc + "\rA", found(130, doc.size())},
        {"byte 0x80 before the end", "{\\rtf1 {ab\x80}}...", found(130, 10)},
        {"NUL before the end", std::string("{\\rtf1 {ab\0}}...", 16), found(130, 10)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(analyze<ContentRecognizerRTF>(text(c.content)), c.expected) << c.name;
}

TEST(RTFRecognizer, WindowsAndTheEndOfTheData)
{
    // A document that spans several 512-byte windows, with the closing brace in the last.
    std::string long_ = "{\\rtf1 ";
    while (long_.size() < 1500)
        long_ += "{\\par some text} ";
    long_ += "}";
    EXPECT_EQ(analyze<ContentRecognizerRTF>(text(long_)), found(130, long_.size()));
    // A backslash that ends one window escapes the brace that begins the next.
    std::string across = "{\\rtf1 ";
    across.resize(511, 'x');
    across += "\\}}";
    EXPECT_EQ(analyze<ContentRecognizerRTF>(text(across)), found(130, 514));
    // Data that ends before the braces balance: the tail read fails.
    EXPECT_EQ(analyze<ContentRecognizerRTF>(text("{\\rtf1 {unclosed")), OutOfBytes);
}

// ---------------------------------------------------------------- Scratch1

/// "ScratchV02", an information block of infoLength bytes, the object store header with the
/// object count, then the fields.
Bytes scratch(uint32_t objects, const std::string& fields, uint32_t infoLength = 20)
{
    Bytes b;
    b.text(0, "ScratchV02").be32(10, infoLength).fill(14, infoLength, 0x01);
    const size_t store = 14 + infoLength;
    b.text(store, std::string("ObjS\x01Stch\x01", 10)).be32(store + 10, objects);
    b.text(store + 14, fields);
    return b.resize(b.size() + 600);
}

std::string be32(uint32_t value)
{
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

/// Fields nested depth levels deep: each 0x20 holds two fields, the deeper chain and a nil.
std::string nested(size_t depth)
{
    return std::string(depth, '\x20') + std::string(depth + 1, '\x01');
}

TEST(Scratch1Recognizer, FieldWalk)
{
    // An object of class 100: version, 3 fields (an integer, a string, an array of 2 nils).
    const std::string object = std::string("\x64\x01\x03", 3) + "\x04" + be32(7) + "\x09" +
                               be32(5) + "hello" + "\x14" + be32(2) + "\x01\x01";
    struct Case
    {
        const char* name;
        uint32_t objects;
        std::string fields;
        Outcome expected;
    };
    const Case cases[] = {
        {"three objects", 3, object + object + object, found(141, 512)},
        {"pairs and fixed fields", 1,
         "\x18" + be32(1) + "\x05\x01\x02" + "\x08" + std::string(8, '\x01'), found(141, 512)},
        {"64 levels", 1, nested(64), found(141, 512)},
        {"65 levels", 1, nested(65), None},
        {"tag 0", 1, std::string(1, '\0'), None},
        {"tag 50 in the second object", 2, object + "\x32", None},
        {"nested tag 15", 1, "\x20\x01\x0F", None},
        {"a count past the largest size", 1, "\x0B" + be32(0xFFFFFFFF), None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(analyze<ContentRecognizerScratch1>(scratch(c.objects, c.fields)), c.expected)
            << c.name;
}

TEST(Scratch1Recognizer, SizeRoundsUpTo512)
{
    // The store's fields start at 48; a byte string of n bytes ends at 48 + 5 + n: 1000,
    // 1024, 1025.
    for (const auto& [n, size] : {std::pair{947u, 1024u}, {971u, 1024u}, {972u, 1536u}}) {
        const std::string bytes = std::string(1, '\x0A') + be32(n) + std::string(n, 'x');
        EXPECT_EQ(analyze<ContentRecognizerScratch1>(scratch(1, bytes)), found(141, size)) << n;
    }
    // The store header must follow the information block.
    Bytes shifted = scratch(1, "\x01");
    shifted.be32(10, 21);
    EXPECT_EQ(analyze<ContentRecognizerScratch1>(shifted), None);
}

TEST(Scratch1Recognizer, OneDebugLinePerField)
{
    KxLogTest::ScopedCapture capture(Log::llDebug);
    EXPECT_EQ(analyze<ContentRecognizerScratch1>(scratch(1, "\x01")), found(141, 512));
    EXPECT_EQ(capture.lastMessage(), "Processing 1 at 0x30 0x30");
}

// ---------------------------------------------------------------- TAR

/// A ustar member header as GNU tar writes it.
void tarHeader(Bytes& b, size_t at, const std::string& name, uint32_t size)
{
    char number[16];
    b.fill(at, 512, 0).text(at, name);
    b.text(at + 100, "0000644").text(at + 108, "0001750").text(at + 116, "0001750");
    std::snprintf(number, sizeof(number), "%011o", size);
    b.text(at + 124, number).text(at + 136, "14751604123");
    b.text(at + 148, "012345").u8(at + 155, ' ').text(at + 156, "0");
    b.text(at + 257, "ustar  ");
}

/// One member of memberSize bytes, then zero blocks, then blocks of 0x55.
Bytes tar(uint32_t memberSize, size_t zeroBlocks, size_t junkBlocks = 2)
{
    Bytes b;
    tarHeader(b, 0, "notes.txt", memberSize);
    const size_t data = 512 + (memberSize + 511) / 512 * 512;
    b.fill(512, data - 512, 'a').fill(data, 512 * zeroBlocks, 0);
    return b.fill(data + 512 * zeroBlocks, 512 * junkBlocks, 0x55);
}

TEST(TapeArchiveRecognizer, MembersAndTheEndOfTheArchive)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        Outcome expected;
    };
    Bytes twoMembers = tar(1000, 0);
    tarHeader(twoMembers, 1536, "more.txt", 10);
    twoMembers.fill(2048, 512, 'b').fill(2560, 1024, 0).fill(3584, 512, 0x55);
    Bytes badMode = twoMembers;
    badMode.text(1536 + 100, "00006x4");
    const Case cases[] = {
        {"one member, two zero blocks", tar(1000, 2), found(137, 2560)},
        {"two members", twoMembers, found(137, 3584)},
        {"record padding counts", tar(1000, 18), found(137, 10240)},
        {"not past the record", tar(1000, 40), found(137, 10240)},
        {"a letter in the mode", badMode, found(137, 1536)},
        {"one zero block", tar(1000, 1), found(137, 2048)},
        {"no end block", tar(1000, 0), found(137, 1536)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(analyze<ContentRecognizerTapeArchive>(c.bytes), c.expected) << c.name;

    // Zeros to the end of the data: the padding ends with it.
    Bytes toEnd = tar(1000, 6, 0);
    EXPECT_EQ(analyze<ContentRecognizerTapeArchive>(toEnd), found(137, 1536 + 6 * 512));
}

TEST(TapeArchiveRecognizer, SizeFieldAsStrtolReadsIt)
{
    // 1024 bytes of member data, two zero blocks, then other data.
    auto withSize = [](const std::string& field) {
        Bytes b = tar(1024, 2);
        return b.fill(124, 12, 0).text(124, field);
    };
    EXPECT_EQ(analyze<ContentRecognizerTapeArchive>(withSize("00000002000")), found(137, 2560));
    // Digits 8 and 9 pass the field test but end the octal number: 0200 is one block, and
    // the walk meets the member data.
    EXPECT_EQ(analyze<ContentRecognizerTapeArchive>(withSize("00000002009")), found(137, 1024));
    EXPECT_EQ(analyze<ContentRecognizerTapeArchive>(withSize("-1")), None);
    // Leading blanks pass (a blank ends the field); a sign behind them makes no member size.
    EXPECT_EQ(analyze<ContentRecognizerTapeArchive>(withSize("  2000")), found(137, 2560));
    EXPECT_EQ(analyze<ContentRecognizerTapeArchive>(withSize(" -2000")), None);
    // The top of the octal range leads past the largest size (1 GiB).
    EXPECT_EQ(analyze<ContentRecognizerTapeArchive>(withSize("77777777777")), None);
}

// ---------------------------------------------------------------- header lengths

TEST(DocumentRecognizers, LengthsFromTheHeader)
{
    Bytes cab;
    cab.text(0, std::string("MSCF\0\0\0\0", 8)).le32(8, 70000);
    EXPECT_EQ(analyze<ContentRecognizerCabinet>(cab), found(119, 70000));

    Bytes chm;
    chm.text(0, "ITSF").le64(56, 0x60).le64(0x68, 123456);
    EXPECT_EQ(analyze<ContentRecognizerCHM>(chm), found(132, 123456));
    // A section offset at the top of the 64-bit range ends without wrapping to a low offset.
    chm.le64(56, ~uint64_t(0) - 3);
    EXPECT_EQ(analyze<ContentRecognizerCHM>(chm), None);

    // The length counts the bytes behind the 8-byte header, as in RIFF.
    Bytes director;
    director.text(0, "XFIR").le32(4, 5000).text(8, "MV93");
    EXPECT_EQ(analyze<ContentRecognizerAdobeDirectorCompressedResource>(director), found(136, 5008));
}

}  // namespace
