// The PDF, metafile, Paint Shop Pro, DWG and Flash parsers and the RTF and CHM handlers on
// files built byte by byte.

#include "FileInf/DWGParser.h"
#include "FileInf/PDFParser.h"
#include "FileInf/PSPParser.h"
#include "FileInf/SWFParser.h"
#include "FileInf/WMFParser.h"

#include "ByteBuilder.h"
#include "Identify.h"
#include "ParserFixture.h"
#include "TimeZone.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

// A named namespace: the test sources are compiled in batches.
namespace DocumentParsersTests
{

using namespace FileInf;
using KxTest::ByteBuilder;

// Copies by the string's length, so embedded NULs survive if the string was built with a length.
std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

using PDF = KxTest::ParserFixture<PDFParser>;

TEST_F(PDF, EndAfterTheLastMarkerOfTheDocument)
{
    struct Case
    {
        const char* FWhat;
        std::string FText;
        size_t FSize;  // 0: ParseFailed
        EFileType FType;
    };
    // The body is 44 bytes long. The marker adds 5, and a line break behind it counts too: 6 with
    // LF, 7 with CR LF.
    const std::string body = "%PDF-1.4\n1 0 obj\n<< >>\nendobj\ntrailer\n<< >>\n";
    const std::string updated = body + "%%EOF\n2 0 obj\n<< >>\nendobj\n%%EOF\r\n3 0 obj\n<< >>\nendobj\n%%EOF\r\n";
    // The end is the last marker before data that is no longer document text. A NUL stops the
    // search, so the marker behind "junk" does not count and the size is 44 + 6 = 50; a new %PDF
    // header stops it as well, while objects of an update do not. The Illustrator row has no %%EOF
    // and ends behind its private data line: 9 + 61 + 15 + 20 = 105.
    const Case cases[] = {
        {"marker and NUL", body + "%%EOF\n" + std::string(1, '\0') + "junk%%EOF\n", body.size() + 6, ftPDF},
        {"marker then a NUL at once", body + "%%EOF" + std::string("\0\0", 2), body.size() + 5, ftPDF},
        {"two incremental updates", updated + std::string(8, '\xFF'), updated.size(), ftPDF},
        {"data ends after the line break", body + "%%EOF\r\n", body.size() + 7, ftPDF},
        {"data ends at the marker", body + "%%EOF", body.size() + 5, ftPDF},
        {"another PDF right behind", body + "%%EOF\n" + body + "%%EOF\n", body.size() + 6, ftPDF},
        {"no marker", body + "\n", 0, ftPDF},
        {"EPS", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\nshowpage\n%%EOF\n\x01", 64, ftEPS},
        {"Illustrator", "%PDF-1.5\n" + std::string(60, 'x') + "\n%!PS-Adobe-3.0\n%AI9_PrivateDataEnd\n\x80",
         9 + 61 + 15 + 20, ftAI},
    };
    for (const Case& c : cases)
    {
        const EParseResult result = run(bytesOf(c.FText));
        // The size column doubles as the failure flag, so the type given in such a row is not
        // compared.
        if (c.FSize == 0)
        {
            EXPECT_EQ(result, ParseFailed) << c.FWhat;
            continue;
        }
        EXPECT_EQ(result, ParseComplete) << c.FWhat;
        EXPECT_EQ(FParser->FFileSize, c.FSize) << c.FWhat;
        EXPECT_EQ(FParser->FFileType, c.FType) << c.FWhat;
    }

    // Through the handler: the whole file.
    const auto info = KxTest::identify(bytesOf(updated));
    EXPECT_EQ(info->getFileType(), ftPDF);
    EXPECT_EQ(info->getEstimatedFileSize(), updated.size());
}

/// An enhanced metafile's header record of the given size (88, 100 or 108) with its bounds.
std::vector<uint8_t> emf(uint32_t recordSize, int32_t left, int32_t top, int32_t right, int32_t bottom,
                         uint32_t fileSize, uint32_t signature = 0x464D4520)
{
    // The bounds start at 8, the signature is at 40 and the file size at 48, 52 bytes so far.
    ByteBuilder b;
    b.le32(1).le32(recordSize).le32(uint32_t(left)).le32(uint32_t(top)).le32(uint32_t(right)).le32(uint32_t(bottom));
    b.fill(16).le32(signature).le32(0x10000).le32(fileSize);
    // Fills the record, then the file. Both differences are unsigned, so recordSize must be at
    // least 52 and fileSize at least recordSize; otherwise the count wraps to a huge number.
    b.fill(recordSize - b.size(), 0);
    b.fill(fileSize - recordSize, 0x01);
    return b;
}

/// A placeable metafile: key, box and units per inch, then the standard header.
std::vector<uint8_t> placeableWMF(int16_t left, int16_t top, int16_t right, int16_t bottom, uint16_t inch,
                                  uint32_t words)
{
    // The placeable part takes 22 bytes and the standard header 18.
    ByteBuilder b;
    b.le32(0x9AC6CDD7).le16(0).le16(uint16_t(left)).le16(uint16_t(top)).le16(uint16_t(right)).le16(uint16_t(bottom));
    b.le16(inch).le32(0).le16(0);
    b.le16(1).le16(9).le16(0x300).le32(words).le16(0).le32(0).le16(0);
    // The word count covers the standard header and what follows, not the 22 bytes in front: 40
    // words are 80 bytes, which makes a file of 102. It must be at least 9, or the subtraction
    // wraps.
    b.fill(words * 2 - 18, 0);
    return b;
}

TEST(WMFParser, HeadersGiveTypeSizeAndDimensions)
{
    struct Case
    {
        const char* FWhat;
        std::vector<uint8_t> FBytes;
        EFileType FType;
        uint32_t FWidth;
        uint32_t FHeight;
    };
    // EMF bounds include both edges: 0 to 99 is 100 wide, and 10 to -9 is 20 after swapping. The
    // placeable box is a plain difference scaled to 96 per inch: 2880 * 96 / 1440 = 192. With 0
    // units per inch there is nothing to divide by, and the dimensions stay 0.
    const Case cases[] = {
        {"EMF of 88", emf(88, 0, 0, 99, 49, 200), ftEMF, 100, 50},
        {"EMF of 100", emf(100, 0, 0, 99, 49, 200), ftEMF, 100, 50},
        {"EMF of 108, reversed bounds", emf(108, 10, 60, -9, 11, 300), ftEMF, 20, 50},
        {"placeable, 1440 per inch", placeableWMF(0, 0, 2880, 1440, 1440, 40), ftWMF, 192, 96},
        {"placeable, reversed box", placeableWMF(100, 50, -100, 0, 96, 40), ftWMF, 200, 50},
        {"placeable, no units", placeableWMF(0, 0, 2880, 1440, 0, 40), ftWMF, 0, 0},
    };
    for (const Case& c : cases)
    {
        const auto info = KxTest::identify(c.FBytes);
        EXPECT_EQ(info->getFileType(), c.FType) << c.FWhat;
        EXPECT_EQ(info->getEstimatedFileSize(), c.FBytes.size()) << c.FWhat;
        EXPECT_EQ(info->getWidth(), c.FWidth) << c.FWhat;
        EXPECT_EQ(info->getHeight(), c.FHeight) << c.FWhat;
        EXPECT_TRUE(info->has(atWidth)) << c.FWhat;  // written also when 0
        EXPECT_EQ(info->getByteOrder(), LSB) << c.FWhat;
    }

    KxTest::MemoryView noSignature(emf(88, 0, 0, 9, 9, 100, 0x20202020), 1);
    EXPECT_EQ(WMFParser(&noSignature).run(ParseFileSize), ParseFailed);
    KxTest::MemoryView plain(ByteBuilder().le16(1).le16(9).le16(0x300).fill(40), 1);
    EXPECT_EQ(WMFParser(&plain).run(ParseFileSize), ParseFailed);  // no placeable header
    KxTest::MemoryView shortHeader(emf(88, 0, 0, 9, 9, 88), 1);
    // The 60 bytes left still include the signature at 40 and the file size at 48, so what is
    // wrong here is the cut 88-byte record.
    shortHeader.FBytes.resize(60);
    EXPECT_EQ(WMFParser(&shortHeader).run(ParseFileSize), ParseFailed);
}

/// A Paint Shop Pro block: "~BK", id, one length, then the data.
std::vector<uint8_t> pspBlock(uint16_t id, const std::vector<uint8_t>& data)
{
    // The block header is 10 bytes long, with the length at 6, and the length counts the data
    // alone. The chain ends in a reference to a temporary builder, which is copied into the result
    // before the builder goes.
    return ByteBuilder().text("~BK").u8(0).le16(id).le32(uint32_t(data.size())).bytes(data);
}
std::vector<uint8_t> pspField(uint16_t key, const std::vector<uint8_t>& data)
{
    // Same layout as a block, with another marker, so fields can be nested as a block's data.
    return ByteBuilder().text("~FL").u8(0).le16(key).le32(uint32_t(data.size())).bytes(data);
}
std::vector<uint8_t> pspSignature()
{
    // The text is 27 bytes, filled to 32, and the two version numbers end the signature at 36,
    // where the first block starts.
    return ByteBuilder().text("Paint Shop Pro Image File\n\x1A").fill(5).le16(5).le16(0);
}
std::vector<uint8_t> pspAttributes(uint32_t width, uint32_t height, uint16_t depth)
{
    ByteBuilder b;
    // The first number is the data's own length. The fields before the last fill take 25 bytes, so
    // the fill completes the 46.
    b.le32(46).le32(width).le32(height).fill(8).u8(0).le16(0).le16(depth).fill(46 - 25);
    return b;
}

TEST(PSPParser, BlocksAndCreatorFields)
{
    // The title carries a NUL and more text behind it, and is expected to end at the NUL. The time
    // field holds seconds, where the parser's value is in microseconds. Key 7 has no field to
    // check it against.
    const std::vector<uint8_t> creator = KxTest::join(
        {pspField(0, bytesOf(std::string("Title\0pad", 9))), pspField(3, bytesOf("Artist")),
         pspField(4, bytesOf("(c) Someone")), pspField(5, bytesOf("About it")),
         pspField(2, ByteBuilder().le32(1600000000)), pspField(7, bytesOf("other"))});
    const std::vector<uint8_t> image = KxTest::join(
        {pspSignature(), pspBlock(0, pspAttributes(640, 480, 24)), pspBlock(1, creator), pspBlock(2, ByteBuilder().le32(8).le32(77))});
    std::vector<uint8_t> onDevice = image;
    // The blanks behind the last block do not start with a block marker, so the walk must end at
    // the image's own size.
    onDevice.resize(image.size() + 100, 0x20);

    KxTest::MemoryView view(onDevice, 1);
    PSPParser psp(&view);
    ASSERT_EQ(psp.run(ParseFileSize), ParseComplete);  // details whatever the mode
    EXPECT_EQ(psp.FFileSize, image.size());
    EXPECT_EQ(psp.FFileType, ftPSP);
    EXPECT_EQ(psp.FWidth, 640u);
    EXPECT_EQ(psp.FHeight, 480u);
    EXPECT_EQ(psp.FBitDepth, 24);
    EXPECT_EQ(psp.FTitle, "Title");
    EXPECT_EQ(psp.FArtist, "Artist");
    EXPECT_EQ(psp.FCopyright, "(c) Someone");
    EXPECT_EQ(psp.FDescription, "About it");
    EXPECT_EQ(psp.FModificationTime.unixTimeUS(), 1600000000ull * 1000000);

    const auto info = KxTest::identify(image);
    EXPECT_EQ(info->getFileType(), ftPSP);
    EXPECT_EQ(info->getByteOrder(), LSB);
    EXPECT_EQ(info->getBitsPerPixel(), 24u);
    EXPECT_EQ(info->getTimeStamp(), "2020/09/13 12:26:40");  // UTC; no creation date
    EXPECT_EQ(info->getEstimatedFileSize(), image.size());

    // A creator text that claims 4 GiB is skipped; the walk of fields goes on behind it.
    const std::vector<uint8_t> huge = KxTest::join(
        {pspSignature(), pspBlock(1, KxTest::join({ByteBuilder().text("~FL").u8(0).le16(0).le32(0xFFFFFFFF),
                                                   pspField(3, bytesOf("Kept"))}))});
    KxTest::MemoryView hugeView(huge, 1);
    PSPParser hostile(&hugeView);
    EXPECT_EQ(hostile.run(ParseDetails), ParseComplete);
    EXPECT_EQ(hostile.FTitle, "");

    // Block headers with two lengths (the older layout): the larger one counts.
    const std::vector<uint8_t> older = KxTest::join({pspSignature(), ByteBuilder().text("~BK").u8(0).le16(2).le32(20).le32(30).fill(26)});
    KxTest::MemoryView olderView(older, 1);
    PSPParser two(&olderView);
    EXPECT_EQ(two.run(ParseFileSize), ParseComplete);
    EXPECT_EQ(two.FFileSize, 36u + 10 + 30);

    std::vector<uint8_t> wrong = image;
    // Index 26 is the last byte of the signature text, 0x1A, so one changed byte there is enough
    // to refuse the file.
    wrong[26] = 0x1B;
    KxTest::MemoryView wrongView(wrong, 1);
    EXPECT_EQ(PSPParser(&wrongView).run(ParseFileSize), ParseFailed);
}

using DWG = KxTest::ParserFixture<DWGParser>;

// The four markers are 16 bytes long each, which the lengths in dwg2000 count on.
const std::vector<uint8_t> kImageBegin = {0x1F, 0x25, 0x6D, 0x07, 0xD4, 0x36, 0x28, 0x28,
                                          0x9D, 0x57, 0xCA, 0x3F, 0x9D, 0x44, 0x10, 0x2B};
const std::vector<uint8_t> kImageEnd = {0xE0, 0xDA, 0x92, 0xF8, 0x2B, 0xC9, 0xD7, 0xD7,
                                        0x62, 0xA8, 0x35, 0xC0, 0x62, 0xBB, 0xEF, 0xD4};
const std::vector<uint8_t> kSecondBegin = {0xD4, 0x7B, 0x21, 0xCE, 0x28, 0x93, 0x9F, 0xBF,
                                           0x53, 0x24, 0x40, 0x09, 0x12, 0x3C, 0xAA, 0x01};
const std::vector<uint8_t> kSecondEnd = {0x2B, 0x84, 0xDE, 0x31, 0xD7, 0x6C, 0x60, 0x40,
                                         0xAC, 0xDB, 0xBF, 0xF6, 0xED, 0xC3, 0x55, 0xFE};

/// An AC1015 drawing: three section locators, the second header behind the sections and the
/// preview image at the end (with the image before the sections when imageFirst).
std::vector<uint8_t> dwg2000(bool imageFirst, bool secondHeader = true)
{
    // Begin marker, length field, 50 image bytes and end marker: 86.
    const uint32_t imageLength = 16 + 4 + 50 + 16;
    const uint32_t sectionsAt = imageFirst ? 0x100 + imageLength : 0x100;
    const uint32_t sectionsEnd = sectionsAt + 600;
    // With the image first, it is at 256, the sections run from 342 to 942 and the second header
    // follows. With the image last, the sections run from 256 to 856, the second header takes 72
    // bytes and the image starts at 928.
    const uint32_t imageAt = imageFirst ? 0x100 : sectionsEnd + (secondHeader ? 16 + 40 + 16 : 0);
    ByteBuilder b;
    // The image address lands at 0x0D and the locator count at 0x15, the offsets the damaged
    // copies in the test change. The locators follow at 25, nine bytes each.
    b.text("AC1015").fill(7).le32(imageAt).fill(4).le32(3);
    const uint32_t sections[3][2] = {{sectionsAt, 300}, {sectionsAt + 300, 200}, {sectionsAt + 500, 100}};
    for (uint8_t i = 0; i < 3; ++i)
        b.u8(i).le32(sections[i][0]).le32(sections[i][1]);
    std::vector<uint8_t> file = b;
    file.resize(sectionsEnd + 200, 0x55);
    // Grows the file when a part reaches past its end. The target iterator is taken after the
    // resize, which may move the data.
    const auto place = [&file](size_t at, const std::vector<uint8_t>& bytes) {
        file.resize(std::max(file.size(), at + bytes.size()), 0x55);
        std::copy(bytes.begin(), bytes.end(), file.begin() + at);
    };
    place(imageAt, KxTest::join({kImageBegin, ByteBuilder().le32(50).fill(50, 0x66), kImageEnd}));
    if (secondHeader)
        place(sectionsEnd, KxTest::join({kSecondBegin, std::vector<uint8_t>(40, 0x77), kSecondEnd}));
    // Cuts the file behind its last real part, dropping the 0x55 filler, so that file.size() is
    // the size the parser should find: 1014 in both orders with a second header.
    file.resize(imageFirst ? sectionsEnd + (secondHeader ? 72 : 0) : imageAt + imageLength);
    return file;
}

TEST_F(DWG, VersionsAndTheirEnds)
{
    EXPECT_EQ(DWGParser::HeaderMask[0], 0x29);
    EXPECT_EQ(DWGParser::HeaderMask[1], 0x23);
    EXPECT_EQ(DWGParser::HeaderMask[2], 0xBE);
    EXPECT_EQ(DWGParser::HeaderMask[3], 0x84);

    // AC1018: the second header's address at 0x34 of the masked header at 0x80.
    std::vector<uint8_t> r2004(0x200, 0);
    std::memcpy(r2004.data(), "AC1018", 6);
    const uint64_t address = 0x12345;
    // The mask is indexed by the position inside the header, not in the file: byte 0x80 + 0x34 + i
    // is masked with entry 0x34 + i. The address is stored lowest byte first.
    for (int i = 0; i < 8; ++i)
        r2004[0x80 + 0x34 + i] = uint8_t(address >> (8 * i)) ^ DWGParser::HeaderMask[0x34 + i];
    std::vector<uint8_t> r2007(0x80 + 984, 0);
    std::memcpy(r2007.data(), "AC1021", 6);
    // The expected size 0x010203 is spread over bytes three apart, the highest at 0x84.
    r2007[0x84] = 0x01, r2007[0x87] = 0x02, r2007[0x8A] = 0x03;
    std::vector<uint8_t> r12(0x100, 0);
    std::memcpy(r12.data(), "AC1009", 6);
    r12[0x24] = 0x10;

    struct Case
    {
        const char* FWhat;
        std::vector<uint8_t> FBytes;
        EParseResult FResult;
        uint64_t FSize;
    };
    const std::vector<uint8_t> imageLast = dwg2000(false);
    const std::vector<uint8_t> imageFirst = dwg2000(true);
    // The address goes from 928 to 929, one byte past the start of the begin marker.
    std::vector<uint8_t> badSeeker = imageLast;
    badSeeker[0x0D] += 1;
    std::vector<uint8_t> badImageEnd = imageLast;
    // As the image is last, the third byte from the end lies in its end marker. The drawing is
    // recognised but its end is not confirmed, hence ParseIncomplete and not ParseFailed.
    badImageEnd[badImageEnd.size() - 3] ^= 0xFF;
    std::vector<uint8_t> manyLocators = imageLast;
    manyLocators[0x15] = 17;
    std::vector<uint8_t> r2010 = imageLast;
    // Turns the version text AC1015 into AC1024 and leaves the rest as it was.
    r2010[5] = '4';
    r2010[4] = '2';
    // The first three sizes are computed from header fields and need not fit the buffer: AC1018
    // gives 0x12345 + 108 = 74673 from 812 bytes of data. For AC1015 the furthest part decides,
    // whichever comes last.
    const Case cases[] = {
        {"AC1018", r2004, ParseComplete, address + 108},
        {"AC1021", r2007, ParseComplete, 0x010203},
        {"AC1009", r12, ParseComplete, 0x10 + 186},
        {"AC1015, image last", imageLast, ParseComplete, imageLast.size()},
        {"AC1015, image first", imageFirst, ParseComplete, imageFirst.size()},
        {"AC1015, no second header", dwg2000(true, false), ParseComplete, 0x100 + 86 + 600},
        {"image seeker off the sentinel", badSeeker, ParseFailed, 0},
        {"damaged image end", badImageEnd, ParseIncomplete, 0},
        {"17 locators", manyLocators, ParseFailed, 0},
        {"AC1024", r2010, ParseFailed, 0},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> onDevice = c.FBytes;
        // Foreign bytes behind the drawing keep the end of the data from passing for the end of
        // the file.
        onDevice.resize(onDevice.size() + 300, 0x99);
        EXPECT_EQ(run(onDevice), c.FResult) << c.FWhat;
        if (c.FResult == ParseComplete)
        {
            EXPECT_EQ(FParser->FFileSize, c.FSize) << c.FWhat;
        }
    }

    const auto info = KxTest::identify(imageLast);
    EXPECT_EQ(info->getFileType(), ftDWG);
    EXPECT_EQ(info->getMisc1(), "AC1015");
    EXPECT_EQ(info->getEstimatedFileSize(), imageLast.size());
    EXPECT_EQ(KxTest::identify(r2010)->getFileType(), ftUnknown);
}

/// A Flash movie's 8-byte header and body; compressed, the body is a zlib stream.
std::vector<uint8_t> swf(const std::vector<uint8_t>& body, bool compressed, uint32_t declaredLength = 0)
{
    // The length field counts the 8 header bytes plus the unpacked body, also in a compressed
    // movie, so it does not give the size of a compressed file. A declaredLength of 0 means the
    // true length.
    std::vector<uint8_t> file = ByteBuilder().text(compressed ? "CWS" : "FWS").u8(10).le32(
        declaredLength ? declaredLength : uint32_t(body.size() + 8));
    if (!compressed)
        return KxTest::join({file, body});
    // compressBound gives the room for the worst case; compress2 then sets length to the bytes
    // written, and the vector is cut to that. EXPECT_EQ is used since gtest's ASSERT macros need a
    // function that returns void.
    uLongf length = compressBound(uLong(body.size()));
    std::vector<uint8_t> packed(length);
    EXPECT_EQ(compress2(packed.data(), &length, body.data(), uLong(body.size()), 9), Z_OK);
    packed.resize(length);
    return KxTest::join({file, packed});
}

TEST(SWFParser, PlainAndCompressedMovies)
{
    // The rectangle -200..11000 x -400..8000 twips, 15-bit fields: 560 x 420 pixels.
    // Random bytes: the compressed stream is longer than the first piece, so its end is
    // found byte by byte.
    std::vector<uint8_t> body(20000);
    // The fixed seed gives the same bytes on every run.
    std::mt19937 random(5);
    for (uint8_t& b : body)
        b = uint8_t(random());
    // Five bits hold the field width 15 and four signed fields follow: 65 bits, so nine bytes. At
    // 20 twips to a pixel, (11000 + 200) / 20 = 560 and (8000 + 400) / 20 = 420.
    const uint8_t rectangle[] = {0x7F, 0xF3, 0x85, 0x5F, 0x1F, 0x9C, 0x0F, 0xA0, 0x00};
    std::memcpy(body.data(), rectangle, sizeof rectangle);

    const std::vector<uint8_t> plain = swf(body, false);
    const std::vector<uint8_t> packed = swf(body, true);
    // Looping over pointers lets the last check tell the two movies apart by address.
    for (const auto* file : {&plain, &packed})
    {
        const auto info = KxTest::identify(*file);
        EXPECT_EQ(info->getFileType(), ftSWF);
        EXPECT_EQ(info->getWidth(), 560u);
        EXPECT_EQ(info->getHeight(), 420u);
        EXPECT_EQ(info->getEstimatedFileSize(), file->size());
        EXPECT_EQ(info->getMisc1(), file == &plain ? "Uncompressed" : "Compressed");
    }

    // On a device: the compressed stream ends exactly, checksum included, whether the body is
    // random (stored blocks), text-like, or so repetitive that a few input bytes make most of it.
    std::string text;
    for (int i = 0; text.size() < 300000; ++i)
        text += "frame " + std::to_string(i % 97) + " shows a line of text; ";
    std::vector<uint8_t> textBody = bytesOf(text);
    // Overwrites the start of the body, so that it still begins with a valid rectangle and the
    // width check holds.
    std::memcpy(textBody.data(), rectangle, sizeof rectangle);
    std::vector<uint8_t> zeros(3000000, 0);
    std::memcpy(zeros.data(), rectangle, sizeof rectangle);
    for (const auto* movieBody : {&body, &textBody, &zeros})
    {
        const std::vector<uint8_t> movie = swf(*movieBody, true);
        std::vector<uint8_t> onDevice = movie;
        onDevice.resize(movie.size() + 700, 0x42);
        // The same movie with and without 700 foreign bytes behind it; both must give
        // movie.size(), so the end comes from the stream and not from the data.
        const std::vector<uint8_t>* const views[] = {&movie, &onDevice};
        for (const std::vector<uint8_t>* bytes : views)
        {
            KxTest::MemoryView device(*bytes, 512);
            SWFParser carved(&device);
            EXPECT_EQ(carved.run(ParseFileSize), ParseComplete) << movieBody->size();
            EXPECT_EQ(carved.FFileSize, movie.size()) << movieBody->size();
            EXPECT_EQ(carved.FWidth, 560u) << movieBody->size();
        }
    }

    struct Case
    {
        const char* FWhat;
        std::vector<uint8_t> FBytes;
    };
    std::vector<uint8_t> corrupt = packed;
    corrupt[8] = 0;  // no zlib header
    // The body length is the declared length minus 8, so the first row asks for one byte more than
    // the limit. A length of 7 would make it negative. The third row declares one byte more than
    // the stream unpacks to.
    const Case failures[] = {
        {"body one byte above 128 MiB", swf(body, true, uint32_t(SWFParser::MaxBodyLength + 9))},
        {"length below the header", swf(body, true, 7)},
        {"stream ends before the length", swf(body, true, uint32_t(body.size() + 9))},
        {"inflate error", corrupt},
        {"not a movie", ByteBuilder().text("CWF").fill(60)},
    };
    for (const Case& c : failures)
    {
        std::vector<uint8_t> bytes = c.FBytes;
        // Zeros behind the movie make sure that the fault in the row, and not a lack of data,
        // fails the parse.
        bytes.resize(bytes.size() + 4096, 0);
        KxTest::MemoryView view(bytes, 1);
        EXPECT_EQ(SWFParser(&view).run(ParseFileSize), ParseFailed) << c.FWhat;
    }

    // Neither size nor details asked for: nothing is inflated.
    KxTest::MemoryView headerOnly(swf(body, true, uint32_t(SWFParser::MaxBodyLength + 9)), 1);
    SWFParser quick(&headerOnly);
    EXPECT_EQ(quick.run(ParseFileType), ParseComplete);
    EXPECT_TRUE(quick.FCompressed);
}

TEST(FileTypeRTF, EndOfTheOuterGroup)
{
    struct Case
    {
        const char* FWhat;
        std::string FText;
        uint64_t FSize;
    };
    // Identification needs a 16-byte header: short texts get trailing bytes.
    const Case cases[] = {
        {"nested group", "{\\rtf1{\\fonttbl x}text}trailing{}", 23},
        {"escaped brace does not close", "{\\rtf1 a\\}b}c}     ", 12},
        {"escaped backslash, then the brace closes", "{\\rtf1 a\\\\}b}     ", 11},
        {"byte of 0x80 before the end", "{\\rtf1 caf\xE9}       ", 10},
        {"data ends inside the group", "{\\rtf1 {open group", 18},
    };
    for (const Case& c : cases)
    {
        const auto info = KxTest::identify(bytesOf(c.FText));
        EXPECT_EQ(info->getFileType(), ftRTF) << c.FWhat;
        EXPECT_EQ(info->getEstimatedFileSize(), c.FSize) << c.FWhat;
    }

    // A long document: the scan crosses many 512-byte pieces, and a last piece that is short.
    std::string document = "{\\rtf1\\ansi";
    // Each round adds a balanced group of 19 characters. Counted from the start, the piece
    // boundary at 5120 falls between the two backslashes of a pair, so the escape has to carry
    // over to the next piece; otherwise the brace behind it would be taken as escaped.
    for (int i = 0; i < 300; ++i)
        document += "{\\b bold \\{ text\\\\}";
    document += "}";
    // A second document follows, which must not add to the size: 11 + 300 * 19 + 1 = 5712.
    const auto info = KxTest::identify(bytesOf(document + "\n{\\rtf1 next}"));
    EXPECT_EQ(info->getEstimatedFileSize(), document.size());
}

TEST(FileTypeCHM, SizeFromHeaderSection0)
{
    ByteBuilder b;
    // Section 0's position is at 56 and its length, 24, at 64, which brings the header to 72
    // bytes.
    b.text("ITSF").le32(3).le32(96).le32(1).fill(40).le64(96).le64(24);
    // Zeros lead up to 96, where section 0 starts; its file size field is 8 bytes in, at 104. The
    // expected 123456 comes from there, although the buffer has 120 bytes.
    b.fill(96 - b.size()).le32(0x1FE).le32(0).le64(123456).fill(8);
    const auto info = KxTest::identify(b);
    EXPECT_EQ(info->getFileType(), ftCHM);
    EXPECT_EQ(info->getEstimatedFileSize(), 123456u);

    // A section position whose + 8 wraps: no CHM file.
    std::vector<uint8_t> wrapping = b;
    for (int i = 0; i < 8; ++i)
        wrapping[56 + i] = 0xFF;
    EXPECT_EQ(KxTest::identify(wrapping)->getFileType(), ftUnknown);
    // Section 0 outside the file.
    std::vector<uint8_t> outside = b;
    // The position changes from 0x60 to 0x1060 = 4192, past the 120 bytes of the file.
    outside[57] = 0x10;
    EXPECT_EQ(KxTest::identify(outside)->getFileType(), ftUnknown);
}

}  // namespace DocumentParsersTests
