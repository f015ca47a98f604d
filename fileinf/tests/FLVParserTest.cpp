// The FLV and MXF parsers on files built byte by byte.

#include "FileInf/FLVParser.h"
#include "FileInf/MXFParser.h"

#include "ByteBuilder.h"
#include "MemoryView.h"
#include "ParserFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace FLVParserTests
{
namespace
{

using namespace FileInf;
using KxTest::ByteBuilder;
using KxTest::join;
using KxTest::MemoryView;
using Bytes = std::vector<uint8_t>;

Bytes flvHeader()
{
    ByteBuilder b;
    b.text("FLV").u8(1).u8(5).be32(9).be32(0);
    return b;
}

// A tag of the type with its data and the previous-tag-size field behind it.
Bytes tag(uint8_t type, const Bytes& data)
{
    ByteBuilder b;
    b.u8(type).be24(uint32_t(data.size())).be24(0).u8(0).be24(0).bytes(data).be32(uint32_t(11 + data.size()));
    return b;
}

namespace Amf
{
Bytes name(const std::string& text)
{
    ByteBuilder b;
    b.be16(uint16_t(text.size())).text(text);
    return b;
}
Bytes number(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    ByteBuilder b;
    b.u8(0).be64(bits);
    return b;
}
Bytes string(const std::string& text) { return join({Bytes{2}, name(text)}); }
Bytes boolean(bool value) { return Bytes{1, uint8_t(value)}; }
Bytes array(const std::vector<std::pair<std::string, Bytes>>& properties)
{
    ByteBuilder b;
    b.u8(8).be32(uint32_t(properties.size()));
    for (const auto& [key, value] : properties)
        b.bytes(name(key)).bytes(value);
    b.bytes({0, 0, 9});
    return b;
}
Bytes metadata(const std::vector<std::pair<std::string, Bytes>>& properties)
{
    return join({Bytes{2}, name("onMetaData"), array(properties)});
}
}  // namespace Amf

using FLV = KxTest::ParserFixture<FLVParser>;

TEST_F(FLV, TagWalk)
{
    const Bytes video = tag(9, Bytes(100, 0x17));
    EXPECT_EQ(run(join({flvHeader(), video})), ParseFailed);
    EXPECT_EQ(FParser->FFileType, ftFLV);

    const Bytes two = join({flvHeader(), video, video});
    EXPECT_EQ(run(two), ParseComplete);
    EXPECT_EQ(FParser->FFileSize, two.size());

    // Junk after the tags, a tag type with bit 7 set, an unknown type: the walk ends there.
    for (const Bytes& ending : {Bytes(20, 0xEE), tag(0x89, Bytes(4, 0)), tag(5, Bytes(4, 0))})
    {
        EXPECT_EQ(run(join({two, ending})), ParseComplete);
        EXPECT_EQ(FParser->FFileSize, two.size());
    }
    // A file cut inside a tag's data: the size counts the whole tag.
    const Bytes cut(two.begin(), two.end() - 50);
    EXPECT_EQ(run(cut), ParseComplete);
    EXPECT_EQ(FParser->FFileSize, two.size());
    // An encrypted tag.
    EXPECT_EQ(run(join({two, tag(0x28, Bytes(4, 0))})), ParseComplete);
    EXPECT_TRUE(FParser->FEncrypted);
}

TEST_F(FLV, AudioTags)
{
    const struct
    {
        uint8_t FByte;
        uint32_t FRate, FChannels;
    } cases[] = {{0xAF, 44000, 2}, {0x2A, 22000, 1}, {0x26, 11000, 1}, {0x22, 5500, 1}};
    for (const auto& c : cases)
    {
        ASSERT_EQ(run(join({flvHeader(), tag(8, {c.FByte, 0}), tag(8, {c.FByte, 1})})), ParseComplete);
        EXPECT_EQ(FParser->FAudioSampleRate, c.FRate) << int(c.FByte);
        EXPECT_EQ(FParser->FAudioChannels, c.FChannels) << int(c.FByte);
    }
    // A stereo tag keeps the channels at 2 whatever follows.
    ASSERT_EQ(run(join({flvHeader(), tag(8, {0xAF, 0}), tag(8, {0x22, 0})})), ParseComplete);
    EXPECT_EQ(FParser->FAudioChannels, 2u);
    EXPECT_EQ(FParser->FAudioSampleRate, 5500u);
    // Without details nothing is read.
    ASSERT_EQ(run(join({flvHeader(), tag(8, {0xAF, 0}), tag(8, {0xAF, 0})}), ParseFileSize), ParseComplete);
    EXPECT_EQ(FParser->FAudioSampleRate, 0u);
}

TEST_F(FLV, Metadata)
{
    const Bytes script = tag(18, Amf::metadata({{"width", Amf::number(1280)},
                                                {"height", Amf::number(720)},
                                                {"duration", Amf::string("12.5 seconds")},
                                                {"framerate", Amf::string("30 fps")},
                                                {"videodatarate", Amf::number(781.25)},
                                                {"audiodatarate", Amf::number(1234567.891)},
                                                {"creationdate", Amf::string("Thu Jul 01 10:20:30 2021")},
                                                {"stereo", Amf::boolean(true)},
                                                {"extra", Amf::array({{"inner", Amf::number(1)}})}}));
    ASSERT_EQ(run(join({flvHeader(), script, tag(9, Bytes(10, 0))})), ParseComplete);
    EXPECT_EQ(FParser->FWidth, 1280u);
    EXPECT_EQ(FParser->FHeight, 720u);
    EXPECT_FLOAT_EQ(FParser->FDuration, 12.5f);  // the number part
    EXPECT_FLOAT_EQ(FParser->FFrameRate, 0.0f);  // not a whole number
    EXPECT_EQ(FParser->FVideoDataRate, 781250u);
    // Six significant digits survive the map text: 1.23457e+06 kbit/s.
    EXPECT_EQ(FParser->FAudioDataRate, 1234570000u);
    EXPECT_EQ(FParser->FCreationDate, "Thu Jul 01 10:20:30 2021");
}

TEST_F(FLV, NumbersOutOfRangeAreNotUsed)
{
    const double inf = std::numeric_limits<double>::infinity();
    const Bytes script = tag(18, Amf::metadata({{"width", Amf::number(-5)},
                                                {"height", Amf::number(1e12)},
                                                {"duration", Amf::number(inf)},
                                                {"framerate", Amf::number(std::nan(""))},
                                                {"videodatarate", Amf::number(1e300)}}));
    ASSERT_EQ(run(join({flvHeader(), script, tag(9, Bytes(10, 0))})), ParseComplete);
    EXPECT_EQ(FParser->FWidth, 0u);
    EXPECT_EQ(FParser->FHeight, 0u);
    EXPECT_EQ(FParser->FDuration, 0.0f);
    EXPECT_EQ(FParser->FFrameRate, 0.0f);
    EXPECT_EQ(FParser->FVideoDataRate, 0u);
}

TEST_F(FLV, ScriptDataLimits)
{
    const Bytes video = tag(9, Bytes(10, 0));
    // A name longer than 1024 bytes: the walk goes on, incomplete.
    const Bytes longName = tag(18, join({Bytes{2}, Amf::name(std::string(1025, 'x'))}));
    ASSERT_EQ(run(join({flvHeader(), longName, video, video})), ParseIncomplete);
    EXPECT_EQ(FParser->FFileSize, flvHeader().size() + longName.size() + 2 * video.size());

    // Arrays nested a million deep, and more than 1024 values in one tag.
    ByteBuilder deep;
    deep.u8(2).bytes(Amf::name("onMetaData"));
    for (int i = 0; i < 1 << 20; ++i)
        deep.u8(8).be32(1).bytes(Amf::name("a"));
    std::vector<std::pair<std::string, Bytes>> many;
    for (int i = 0; i < 2000; ++i)
        many.emplace_back(std::to_string(i + 1000), Amf::number(i));
    for (const Bytes& script : {tag(18, deep), tag(18, Amf::metadata(many))})
    {
        ASSERT_EQ(run(join({flvHeader(), script, video, video})), ParseIncomplete);
        EXPECT_EQ(FParser->FFileSize, flvHeader().size() + script.size() + 2 * video.size());
    }

    // Metadata cut short inside the script tag: the walk ends there.
    const Bytes script = tag(18, Amf::metadata({{"width", Amf::number(320)}}));
    const Bytes file = join({flvHeader(), video, video, Bytes(script.begin(), script.begin() + 30)});
    ASSERT_EQ(run(file), ParseIncomplete);
    EXPECT_EQ(FParser->FFileSize, flvHeader().size() + 2 * video.size());
}

// ---- MXF -----------------------------------------------------------------------------------

Bytes mxfKey(uint8_t last = 0x01)
{
    return Bytes{0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x02, 0x04, last};
}

// A packet with a 4-byte BER length.
Bytes packet(const Bytes& key, const Bytes& value)
{
    ByteBuilder b;
    b.bytes(key).u8(0x83).be24(uint32_t(value.size())).bytes(value);
    return b;
}

// A header partition pack whose footer offset field (at file offset 44) holds footer.
Bytes headerPartition(uint64_t footer)
{
    ByteBuilder value;
    value.be16(1).be16(3).be32(0).be64(0).be64(0).be64(footer).fill(48);
    return packet(mxfKey(), value);
}

std::pair<EParseResult, uint64_t> runMxf(const Bytes& bytes)
{
    MemoryView view(bytes, 1);
    MXFParser parser(&view, 0, ~uint64_t(0));
    const EParseResult result = parser.run(ParseFileType | ParseFileSize);
    EXPECT_EQ(parser.FFileType, result == ParseFailed ? ftNotDetermined : ftMXF);
    return {result, parser.FFileSize};
}

TEST(MXFParser, PacketWalk)
{
    const Bytes body = join({packet(mxfKey(0x11), Bytes(300, 0)), packet(mxfKey(0x12), Bytes(5000, 0))});
    // A short-form length.
    const Bytes shortForm = join({mxfKey(0x13), Bytes{0x05}, Bytes(5, 0)});
    // The footer at a true label: the walk starts at 0 and ends at the first key that is no
    // label.
    Bytes file = join({headerPartition(0), body, shortForm});
    const uint64_t footer = file.size();
    file = join({file, packet(mxfKey(0x04), Bytes(40, 0))});
    const uint64_t end = file.size();
    std::copy_n(headerPartition(footer).begin(), 88, file.begin());
    file = join({file, Bytes(100, 0x00)});
    EXPECT_EQ(runMxf(file), std::make_pair(ParseComplete, end));

    Bytes atZero = file;
    std::fill(atZero.begin() + 44, atZero.begin() + 52, 0);
    EXPECT_EQ(runMxf(atZero), std::make_pair(ParseComplete, end));

    // A length of nine bytes ends the walk at that packet.
    const Bytes nine = join({headerPartition(0), body, mxfKey(0x20), Bytes{0x89}, Bytes(9, 0)});
    EXPECT_EQ(runMxf(nine).second, nine.size() - 26);
    // A length that would carry the position past 2^64.
    const Bytes wrapping = join({headerPartition(0), body, mxfKey(0x20), Bytes{0x88}, Bytes(8, 0xFF)});
    EXPECT_EQ(runMxf(wrapping).second, wrapping.size() - 25);

    EXPECT_EQ(runMxf(Bytes(50, 0)).first, ParseFailed);
}

TEST(MXFParser, FooterOffsetFromThe64BitField)
{
    // A footer offset above 4 GiB that does not point at a label in this (short) view: its
    // low half alone would point into the body; searched from the view's end instead, the
    // walk starts at the last label found in the final window.
    const Bytes body = packet(mxfKey(0x11), Bytes(20000, 0));
    Bytes file = join({headerPartition((uint64_t(1) << 32) + 100), body});
    const auto [result, size] = runMxf(file);
    EXPECT_EQ(result, ParseComplete);
    EXPECT_EQ(size, file.size());
}

TEST(MXFParser, BackwardSearchForALabel)
{
    // The footer offset points into junk; a label lies in the 8 KiB before it, and the walk
    // starts there.
    const Bytes body = packet(mxfKey(0x11), Bytes(20000, 0));
    Bytes file = join({headerPartition(0), body});
    const uint64_t tail = file.size();
    file = join({file, packet(mxfKey(0x30), Bytes(100, 0)), Bytes(3000, 0x55)});
    const uint64_t footer = file.size() - 100;
    std::copy_n(headerPartition(footer).begin(), 88, file.begin());
    EXPECT_EQ(runMxf(file), std::make_pair(ParseComplete, uint64_t(tail + 120)));
}

}  // namespace
}  // namespace FLVParserTests
