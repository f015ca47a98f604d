// The Redcode, Magic Lantern and QuickTake parsers on files built byte by byte.

#include "FileInf/MLVParser.h"
#include "FileInf/QTKParser.h"
#include "FileInf/R3DParser.h"

#include "ByteBuilder.h"
#include "MemoryView.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace CameraVideoParsersTests
{
namespace
{

using namespace FileInf;
using KxTest::ByteBuilder;
using KxTest::join;
using KxTest::MemoryView;
using Bytes = std::vector<uint8_t>;

constexpr EParseFlags kCameraAll = ParseDetails | ParseFileType | ParseFileSize;

// An R3D atom of the given size: header with "R2" at 10, padded to the next 4096 boundary.
Bytes r3dAtom(uint32_t size, const std::string& type, bool pad = true)
{
    // The size takes bytes 0 to 3, the type 4 to 7, and two zero bytes put "R2" at 10; the header
    // ends at 16. This holds for a type of four characters.
    ByteBuilder b;
    b.be32(size).text(type).be16(0).text("R2").fill(4);
    // Rounds up to whole steps of 4096: 500 gives 4096, 5000 gives 8192. The 64-bit sum keeps a
    // size near 4 GiB from wrapping. Without padding the atom is just its 16 header bytes,
    // whatever size they claim; size 0 needs that, as padding would cut it to nothing.
    if (pad)
        b.FBytes.resize((uint64_t(size) + 4095) / 4096 * 4096, 0);
    return b;
}

// Runs a parser over the bytes from offset 0 and hands back its result with the size it found,
// copied out because view and parser end with the call.
template <class P>
std::pair<EParseResult, uint64_t> runParser(const Bytes& bytes, EParseFlags mode = kCameraAll)
{
    MemoryView view(bytes, 1);
    P parser(&view, 0, ~uint64_t(0));
    const EParseResult result = parser.run(mode);
    return {result, parser.FFileSize};
}

TEST(R3DParser, AtomWalk)
{
    // The fourth character is the byte value 1, not the digit.
    const std::string rdi1 = std::string("RDI") + char(1);
    struct Case
    {
        const char* FName;
        Bytes FFile;
        EParseResult FResult;
        uint64_t FSize;
    };
    // A walk that stops behind a good first atom is still ParseComplete, and the size covers the
    // padded atoms before the stop: 16384 in the first row, 4096 where the second atom is refused.
    // A bad first atom fails and leaves the size 0. The atom of size 0 is filled up to 4096 bytes
    // (16 + 4080), so its size and not missing data ends the walk.
    const Case cases[] = {
        {"known atoms", join({r3dAtom(500, "RED2"), r3dAtom(5000, rdi1), r3dAtom(100, "REOB")}), ParseComplete,
         4096 + 8192 + 4096},
        {"unknown atom of the accepted shape", join({r3dAtom(500, "RED2"), r3dAtom(100, "RXY7"), r3dAtom(100, "REOB")}),
         ParseComplete, 3 * 4096},
        {"atom of another shape ends the walk", join({r3dAtom(500, "RED2"), r3dAtom(100, "QXY7"), r3dAtom(100, "REOB")}),
         ParseComplete, 4096},
        {"missing R2 ends the walk", join({r3dAtom(500, "RED2"), Bytes(4096, 0)}), ParseComplete, 4096},
        {"atom larger than the rest of the view", join({r3dAtom(500, "RED2"), r3dAtom(9000, "REOB", false)}),
         ParseComplete, 4096},
        {"atom of size 0", join({r3dAtom(500, "RED2"), r3dAtom(0, "REOB", false), Bytes(4080, 0)}), ParseComplete, 4096},
        {"first atom of 4096 bytes", r3dAtom(4096, "RED2"), ParseFailed, 0},
        {"first atom not RED2", join({r3dAtom(500, "REOB")}), ParseFailed, 0},
    };
    for (const Case& c : cases)
    {
        const auto [result, size] = runParser<R3DParser>(c.FFile);
        EXPECT_EQ(result, c.FResult) << c.FName;
        EXPECT_EQ(size, c.FSize) << c.FName;
    }
}

// A view of a large sparse file: its first bytes and, far behind them, a few more.
class SparseView : public Utils::DataView
{
public:
    SparseView(uint64_t size, std::vector<std::pair<uint64_t, Bytes>> pieces) : FSize(size), FPieces(std::move(pieces)) {}
    uint64_t absolutePosition(uint64_t offset) const override { return offset; }
    uint32_t blockSize() const override { return 1; }
    uint64_t blockCount() const override { return FSize; }
    uint32_t segmentLength() const override { return 4096; }
    uint64_t segmentStart(uint64_t offset) const override { return offset - offset % 4096; }
    const uint8_t* getData(uint64_t offset, uint32_t length) override
    {
        // Testing the offset first keeps FSize - offset from wrapping; a request that ends exactly
        // at FSize is still served.
        if (offset > FSize || length > FSize - offset)
            return nullptr;
        // A piece answers a request that lies wholly inside it. One that starts before a piece or
        // runs past its end gets zeros for its full length, so a piece must be as long as the
        // reads meant for it.
        for (const auto& [at, bytes] : FPieces)
            if (offset >= at && offset - at + length <= bytes.size())
                return bytes.data() + (offset - at);
        // The buffer is shared by the zero answers, so a later one can overwrite or move what an
        // earlier pointer refers to.
        FZeros.assign(length, 0);
        return FZeros.data();
    }

private:
    uint64_t FSize;
    std::vector<std::pair<uint64_t, Bytes>> FPieces;
    Bytes FZeros;
};

TEST(R3DParser, FilesOver4GiBKeepTheirFullSize)
{
    // A 5 GiB file: a header atom, one atom of almost 4 GiB, another, and the end atom.
    const uint64_t second = 4096;
    // 0xFFFFF000 is already a multiple of 4096, so the third atom starts at 4096 + 0xFFFFF000 =
    // 0x100000000, exactly 4 GiB. A position kept in 32 bits would be 0 here.
    const uint64_t third = second + (uint64_t(0xFFFFF000) + 4095) / 4096 * 4096;
    const uint64_t fourth = third + uint64_t(0xFFFFF000);
    // The two huge atoms are stored as 16 header bytes each; the view supplies zeros for their
    // contents. The end atom at 0x1FFFFF000 takes one step of 4096, so the expected size is
    // 0x200000000, which also becomes 0 in 32 bits.
    SparseView view(fourth + 4096, {{0, r3dAtom(500, "RED2")},
                                    {second, r3dAtom(0xFFFFF000, std::string("RII") + char(2), false)},
                                    {third, r3dAtom(0xFFFFF000, std::string("RDI") + char(2), false)},
                                    {fourth, r3dAtom(100, "REOB", false)}});
    R3DParser parser(&view, 0, ~uint64_t(0));
    ASSERT_EQ(parser.run(ParseFileSize), ParseComplete);
    EXPECT_EQ(parser.FFileSize, fourth + 4096);
}

// Type, size and a zero 64-bit field make a 16-byte header; body appends behind it, from offset
// 16.
Bytes mlvBlock(const std::string& type, uint32_t size, const std::function<void(ByteBuilder&)>& body = {})
{
    ByteBuilder b;
    b.text(type).le32(size).le64(0);
    if (body)
        body(b);
    // Pads the block to its declared size, or cuts it: a size of 8 leaves half of the header,
    // which the WalkEnds rows use.
    b.FBytes.resize(size, 0);
    return b;
}

// The file header has no timestamp: its version text follows the size.
Bytes mlvHeader(uint32_t frames, uint32_t numerator, uint32_t denominator)
{
    // The fields add up to the declared 52 bytes: the frame count is at 36, the numerator at 44
    // and the denominator at 48. A change to one field must keep this sum.
    ByteBuilder b;
    b.text("MLVI").le32(52).text("v2.0").fill(4).le64(0x1234).le16(0).le16(1).le32(0).le16(1).le16(0);
    b.le32(frames).le32(0).le32(numerator).le32(denominator);
    return b;
}

Bytes mlvFrame(uint32_t number, uint32_t size = 64)
{
    return mlvBlock("VIDF", size, [&](ByteBuilder& b) { b.le32(number); });
}

TEST(MLVParser, BlocksAndMetadata)
{
    // The camera name has two leading spaces and a NUL behind it, and the test expects it without
    // either. The header announces 50 frames while 100 frame blocks follow; the expected count is
    // 100. The rate is 24000 / 1001 = 23.976.
    Bytes file = join({mlvHeader(50, 24000, 1001),
                       mlvBlock("IDNT", 84, [](ByteBuilder& b) { b.text("  Canon EOS 5D Mark III").u8(0).fill(8, 0); })});
    for (uint32_t i = 0; i < 100; ++i)
        file = join({file, mlvFrame(i)});
    const uint64_t end = file.size();
    // Ten bytes that form no block follow, so the size has to come from the walk: 52 + 84 + 100 *
    // 64 = 6536.
    file = join({file, Bytes(10, 0xEE)});

    MemoryView view(file, 1);
    MLVParser parser(&view, 0, ~uint64_t(0));
    ASSERT_EQ(parser.run(kCameraAll), ParseComplete);
    EXPECT_EQ(parser.FFileType, ftMLV);
    EXPECT_EQ(parser.FFileSize, end);
    EXPECT_NEAR(parser.FFrameRate, 23.976f, 0.001f);
    EXPECT_EQ(parser.FFrameCount, 100u);
    EXPECT_EQ(parser.FCameraName, "Canon EOS 5D Mark III");
}

TEST(MLVParser, WalkEnds)
{
    const Bytes head = mlvHeader(1, 25, 1);
    struct Case
    {
        const char* FName;
        Bytes FFile;
        EParseResult FResult;
        uint64_t FSize;
    };
    Bytes tooLong = join({head, mlvFrame(0)});
    tooLong = join({tooLong, mlvBlock("VIDF", 200)});
    // The last block declares 200 bytes and has 199, so the file counts to the end of the frame
    // before it: 52 + 64 = 116.
    tooLong.resize(tooLong.size() - 1);
    // As with the R3D atoms, a bad block behind a good file header ends the walk with
    // ParseComplete and the size so far, while a bad file header fails. A block of size 0 would
    // never move the walk on, and a frame block of 16 bytes has no room for its frame number.
    const Case cases[] = {
        {"block longer than the view", tooLong, ParseComplete, 52 + 64},
        {"block smaller than its header", join({head, mlvBlock("NULL", 8), mlvFrame(0)}), ParseComplete, 52},
        {"block of size 0", join({head, Bytes{'N', 'U', 'L', 'L', 0, 0, 0, 0}, Bytes(64, 0)}), ParseComplete, 52},
        {"type of another shape", join({head, mlvBlock("vidf", 64)}), ParseComplete, 52},
        {"frame block cut inside its record", join({head, mlvBlock("VIDF", 16)}), ParseComplete, 52},
        {"no file header", mlvFrame(0), ParseFailed, 0},
        {"file header larger than 4096", mlvBlock("MLVI", 5000), ParseFailed, 0},
        {"file header cut short", Bytes(head.begin(), head.begin() + 40), ParseFailed, 0},
    };
    for (const Case& c : cases)
    {
        const auto [result, size] = runParser<MLVParser>(c.FFile);
        EXPECT_EQ(result, c.FResult) << c.FName;
        EXPECT_EQ(size, c.FSize) << c.FName;
    }
}

Bytes qtk(const std::string& magic, uint8_t model, uint32_t offset)
{
    ByteBuilder b;
    // The offset is at 8. Resizing to 544 places the height there and the width at 546, height
    // first.
    b.text(magic).u8(0).u8(model).fill(2).be32(offset);
    b.FBytes.resize(544, 0);
    b.be16(480).be16(640);
    b.FBytes.resize(1024, 0);
    return b;
}

TEST(QTKParser, ModelsAndSizes)
{
    struct Case
    {
        const char* FName;
        Bytes FFile;
        EParseResult FResult;
        const char* FModel;
        uint32_t FWidth, FHeight;
        uint64_t FSize;
    };
    // The header's offset 700 leads to the tail, where the length 5000 is at 708, behind eight
    // bytes. The size is 700 + 12 + 5000 = 5712, although the buffer holds just 712 bytes.
    Bytes withOffset = qtk("qktn", 1, 700);
    ByteBuilder tail;
    tail.fill(8).be32(5000);
    withOffset.resize(700);
    withOffset.insert(withOffset.end(), tail.FBytes.begin(), tail.FBytes.end());
    Bytes marked = qtk("qktk", 0, 0);
    const uint8_t marker[] = {0x7F, 0xFF, 0x7F, 0xFF, 0, 0, 0, 0, 0x10, 0x00};
    // The last two marker bytes, at 578, are the big-endian number 0x1000, to which the expected
    // size adds 700: 4796.
    std::copy(std::begin(marker), std::end(marker), marked.begin() + 570);
    // A recognised header without a usable size gives ParseIncomplete and size 0, yet make, model
    // and dimensions are still expected. Cutting at 545 leaves one byte of the height, which fails
    // the parse.
    const Case cases[] = {
        {"QuickTake 150", qtk("qktn", 0, 0), ParseIncomplete, "QuickTake 150", 640, 480, 0},
        {"QuickTake 200 with an offset", withOffset, ParseComplete, "QuickTake 200", 640, 480, 700 + 5000 + 12},
        {"QuickTake 100 with the size marker", marked, ParseComplete, "QuickTake 100", 640, 480, 0x1000 + 700},
        {"QuickTake 100 without marker", qtk("qktk", 0, 0), ParseIncomplete, "QuickTake 100", 640, 480, 0},
        {"no QuickTake", qtk("qkta", 0, 0), ParseFailed, "", 0, 0, 0},
        {"header cut before the picture size", [] { Bytes b = qtk("qktk", 0, 0); b.resize(545); return b; }(),
         ParseFailed, "", 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        MemoryView view(c.FFile, 1);
        QTKParser parser(&view, 0, ~uint64_t(0));
        EXPECT_EQ(parser.run(kCameraAll), c.FResult) << c.FName;
        // After a failure the fields are not compared; those columns are fillers.
        if (c.FResult == ParseFailed)
            continue;
        EXPECT_EQ(parser.FMake, "Apple") << c.FName;
        EXPECT_EQ(parser.FModel, c.FModel) << c.FName;
        EXPECT_EQ(parser.FWidth, c.FWidth) << c.FName;
        EXPECT_EQ(parser.FHeight, c.FHeight) << c.FName;
        EXPECT_EQ(parser.FFileSize, c.FSize) << c.FName;
        EXPECT_EQ(parser.FFileType, ftNotDetermined) << c.FName;
    }
}

}  // namespace
}  // namespace CameraVideoParsersTests
