// The video-container, camera-video and icon handlers on files built byte by byte: what each
// copies into the record, and the refusals that let identification go on.

#include "FileInf/FileTypeIdentification.h"
#include "FileInf/FileTypeQuickTime.h"

#include "AsfBuilder.h"
#include "Identify.h"
#include "QTBuilder.h"
#include "RiffBuilder.h"
#include "TimeZone.h"

#include <gtest/gtest.h>

#include <vector>

namespace VideoHandlersTests
{
namespace
{

using namespace FileInf;
using namespace KxTest::QT;
using KxTest::ByteBuilder;
using KxTest::identify;

// Builds the smallest MP4 the tests need: a brand atom, a moov with a video track before a sound
// track, then the media data. Callers vary the mvhd, which carries times and duration; size,
// channels and frequency come from the tracks. The mdat has to be there, since
// RefusesWhatIsNoMovie shows that ftyp and moov alone give ftUnknown.
Bytes movie(const Bytes& mvhdAtom, const Bytes& mdat = atom("mdat", Bytes(64, 0)))
{
    return join({ftyp("mp42", {"isom"}),
                 atom("moov", join({mvhdAtom, atom("trak", join({tkhd(1280, 720), atom("mdia", hdlr("vide"))})),
                                    atom("trak", atom("mdia", join({hdlr("soun"), atom("minf", atom("stbl", stsdSound(2, 48000)))})))})),
                 mdat});
}

TEST(FileTypeQuickTime, CopiesMovieDetails)
{
    // The record holds local time, so the zone is pinned while the test runs. In July Berlin is
    // two hours ahead of UTC, which turns 10:20:30 into 12:20:30; without this the result would
    // depend on the machine.
    KxTest::ScopedTimeZone berlin("Europe/Berlin");
    // 2021-07-01 10:20:30 UTC, as seconds since 1904.
    const uint32_t created = 1625134830u + 2082844800u;
    // The last two arguments are ticks per second and length in ticks: 600 * 12 + 300 = 7500
    // ticks, and 7500 / 600 = 12.5 s.
    const auto info = identify(movie(mvhd(created, created, 600, 600 * 12 + 300)));
    EXPECT_EQ(info->getFileType(), ftMP4);
    EXPECT_EQ(info->getTimeStamp(), "2021/07/01 12:20:30");
    EXPECT_FLOAT_EQ(info->getDuration(), 12.5f);
    EXPECT_EQ(info->getWidth(), 1280u);
    EXPECT_EQ(info->getHeight(), 720u);
    EXPECT_EQ(info->getAudioChannels(), 2u);
    EXPECT_EQ(info->getAudioFrequency(), 48000u);
    EXPECT_FALSE(info->has(atEstimatedFileSize));
}

TEST(FileTypeQuickTime, UnsetValuesStayAbsent)
{
    // Creation time 0 (and a modification time before 1970), duration exactly 0.1 s.
    const auto info = identify(movie(mvhd(0, 100, 1000, 100)));
    EXPECT_EQ(info->getFileType(), ftMP4);
    // A modification time of 100 s after 1904 must not stand in for the missing creation time.
    EXPECT_FALSE(info->has(atTimeStamp));
    // 100 ticks at 1000 per second are 0.1 s, which still counts as no duration.
    EXPECT_FALSE(info->has(atDuration));
}

TEST(FileTypeQuickTime, MovieWhoseFirstAtomIsLarge)
{
    // An mdat of 16 MiB first: its size's first byte is not 0, so only the atom type at
    // offset 4 admits it.
    const Bytes mdat = atom("mdat", Bytes(16 << 20, 0));
    // 16 MiB plus the 8-byte atom header is 0x01000008, so the first byte is 1. Were it 0, the
    // file could be admitted by its first byte and the test would prove nothing, hence the
    // assertion that stops here.
    ASSERT_NE(mdat[0], 0);
    // There is no ftyp atom, so the result is ftMOV and not ftMP4.
    const auto info = identify(join({mdat, atom("moov", join({mvhd(0, 0, 1000, 5000), atom("trak", atom("mdia", hdlr("vide")))}))}));
    EXPECT_EQ(info->getFileType(), ftMOV);
    EXPECT_FLOAT_EQ(info->getDuration(), 5.0f);
}

TEST(FileTypeQuickTime, HeaderAdmission)
{
    const auto header = [](std::initializer_list<uint8_t> bytes) {
        // The array starts zeroed, so a list of 8 bytes leaves the 64-bit size at offset 8 as 0. A
        // list may hold at most 16 bytes, or the copy runs past the array.
        uint8_t h[16] = {};
        std::copy(bytes.begin(), bytes.end(), h);
        return FileTypeQuickTime::admitsAtomHeader(h);
    };
    EXPECT_TRUE(header({0x01, 0x00, 0x00, 0x00, 'm', 'd', 'a', 't'}));
    EXPECT_TRUE(header({0x7F, 0x00, 0x00, 0x00, 'w', 'i', 'd', 'e'}));
    // A 32-bit size of 1 says that the real size follows as 64 bits at offset 8, here 0x100000000,
    // or 4 GiB.
    EXPECT_TRUE(header({0x00, 0x00, 0x00, 0x01, 'f', 'r', 'e', 'e', 0, 0, 0, 1, 0, 0, 0, 0}));
    // An atom counts its own 8-byte header, so a size of 7 is impossible even with a known type.
    EXPECT_FALSE(header({0x00, 0x00, 0x00, 0x07, 'f', 't', 'y', 'p'}));
    EXPECT_FALSE(header({0x00, 0x00, 0x00, 0x01, 'f', 'r', 'e', 'e'}));  // 64-bit size 0
    EXPECT_FALSE(header({0x01, 0x00, 0x00, 0x00, 'u', 'u', 'i', 'd'}));
    // Atom types are compared with regard to case.
    EXPECT_FALSE(header({0x01, 0x00, 0x00, 0x00, 'M', 'D', 'A', 'T'}));
}

TEST(FileTypeQuickTime, RefusesWhatIsNoMovie)
{
    // Header atoms only (the media data lies elsewhere), and a 00-led file of another kind.
    EXPECT_EQ(identify(join({ftyp("isom"), atom("moov")}))->getFileType(), ftUnknown);
    EXPECT_EQ(identify(Bytes(64, 0))->getFileType(), ftUnknown);
}

TEST(FileTypeRIFF, CopiesParserResults)
{
    using namespace KxTest::Riff;
    // The headers hold the sources of the derived values: 40000 microseconds per frame give
    // 1000000 / 40000 = 25 frames/s, 100000 bytes/s give 800000 bit/s, and the audio's 44100
    // bytes/s give 352800 bit/s.
    const Bytes avi = riff("AVI ", {list("hdrl", {avih(40000, 100000, 640, 480),
                                                  list("strl", {strh("auds", 1, 22050), chunk("strf", waveFormat(1, 1, 22050, 44100))})}),
                                    list("movi", {chunk("00dc", Bytes(64, 0))})});
    const auto info = identify(avi);
    EXPECT_EQ(info->getFileType(), ftAVI);
    EXPECT_EQ(info->getEstimatedFileSize(), avi.size());
    EXPECT_EQ(info->getWidth(), 640u);
    EXPECT_EQ(info->getBitRate(), 800000u);
    EXPECT_FLOAT_EQ(info->getVideoFramesPerSecond(), 25.0f);
    EXPECT_EQ(info->getAudioFrequency(), 22050u);
    EXPECT_EQ(info->getAudioChannels(), 1u);
    EXPECT_EQ(info->getAudioBitRate(), 352800u);

    // A RIFF file of another form: type and size only, the size present whatever it says.
    const Bytes plain = riff("XYZW", {chunk("data", Bytes(20, 0))});
    const auto other = identify(plain);
    EXPECT_EQ(other->getFileType(), ftRIFF);
    EXPECT_TRUE(other->has(atEstimatedFileSize));
    EXPECT_FALSE(other->has(atAudioChannels));
    EXPECT_FALSE(other->has(atVideoFramesPerSecond));
}

TEST(FileTypeASF, BitRateRules)
{
    using namespace KxTest::Asf;
    KxTest::ScopedTimeZone berlin("Europe/Berlin");
    // ASF counts 100 ns units since 1601: the Unix time is scaled by 10000000 and the distance
    // from 1601 to 1970 in the same units is added.
    const uint64_t fileTime = 1625134830ull * 10000000 + 116444736000000000ull;
    const auto file = [&](uint32_t audioRate) {
        return join({header({fileProperties(fileTime, 50000000, 700000), videoStream(1, 320, 240), audioStream(2, 2, 0),
                             contentDescription("Holiday", "Kim", "", "Beach"),
                             streamBitrates({{1, 500000}, {2, audioRate}})}),
                     object(kData, Bytes(64, 0))});
    };
    const auto both = identify(file(64000));
    EXPECT_EQ(both->getFileType(), ftWMV);
    // With a rate known for both streams the total is their sum, 500000 + 64000, and not the
    // 700000 in the file properties.
    EXPECT_EQ(both->getBitRate(), 564000u);
    EXPECT_EQ(both->getVideoBitRate(), 500000u);
    EXPECT_EQ(both->getAudioBitRate(), 64000u);
    EXPECT_EQ(both->getVideoChannels(), 1u);
    EXPECT_EQ(both->getAudioChannels(), 2u);
    EXPECT_FLOAT_EQ(both->getDuration(), 5.0f);
    EXPECT_EQ(both->getTimeStamp(), "2021/07/01 12:20:30");
    EXPECT_EQ(both->getTitle(), "Holiday");
    EXPECT_EQ(both->getAuthor(), "Kim");
    EXPECT_EQ(both->getDescription(), "Beach");
    EXPECT_FALSE(both->has(atCopyright));
    EXPECT_EQ(both->getBitsPerPixel(), 24u);
    EXPECT_EQ(both->getHorizontalPixelsPerMeter(), 2835u);

    const auto noAudioRate = identify(file(0));
    // A stream rate of 0 counts as unknown, so no sum is formed and the total falls back to the
    // file properties.
    EXPECT_EQ(noAudioRate->getBitRate(), 700000u);
    EXPECT_FALSE(noAudioRate->has(atAudioBitRate));

    // A walk that ends before its first object: no size, but still ASF.
    const auto empty = identify(join({header({object("01234567-89AB-CDEF-0123-456789ABCDEF", Bytes(8, 0))})}));
    EXPECT_EQ(empty->getFileType(), ftASF);
    EXPECT_FALSE(empty->has(atEstimatedFileSize));
}

TEST(FileTypeMagicLantern, DurationFromFramesAndRate)
{
    const auto file = [](uint32_t numerator, uint32_t frames) {
        ByteBuilder b;
        b.text("MLVI").le32(52).text("v2.0").fill(4).le64(1).le16(0).le16(1).le32(0).le16(1).le16(0);
        b.le32(frames).le32(0).le32(numerator).le32(1);
        // The 5-letter name and 27 fill bytes make a 32-byte field; with 16 bytes before it and 36
        // after it the block reaches its declared 84 bytes. The walk relies on these sizes to find
        // the next block.
        b.text("IDNT").le32(84).le64(0).text("EOS M").fill(27 + 36);
        b.fill(50);
        return b.FBytes;
    };
    const auto info = identify(file(25, 1000));
    EXPECT_EQ(info->getFileType(), ftMLV);
    // 1000 frames at 25 / 1 per second last 40 s.
    EXPECT_FLOAT_EQ(info->getDuration(), 40.0f);
    EXPECT_FLOAT_EQ(info->getVideoFramesPerSecond(), 25.0f);
    EXPECT_EQ(info->getDeviceModel(), "EOS M");
    EXPECT_EQ(info->getFileSize(), 52u + 84u);  // the walk's size; the junk behind is not counted

    const auto noRate = identify(file(0, 1000));
    // A numerator of 0 gives no usable rate, and without a rate the frame count cannot become a
    // duration.
    EXPECT_FALSE(noRate->has(atDuration));
    EXPECT_FALSE(noRate->has(atVideoFramesPerSecond));
    EXPECT_FALSE(identify(file(25, 0))->has(atDuration));
}

TEST(FileTypeDC2, KnownImageSizes)
{
    const auto file = [](uint32_t length, uint8_t marker = 0xFF) {
        ByteBuilder b;
        // The length lands at offset 6 and the marker at offset 28. The built file has only 130
        // bytes, so the sizes expected below can come only from the length field.
        b.bytes({0x01, 0x20, 0x0D, 0x00, 0x01, 0x00}).le32(length).fill(18).u8(marker).u8(0xFF).fill(100);
        return b.FBytes;
    };
    const auto dc20 = identify(file(124928));
    EXPECT_EQ(dc20->getFileType(), ftDC2);
    EXPECT_EQ(dc20->getDeviceBrand(), "Kodak");
    EXPECT_EQ(dc20->getDeviceModel(), "DC20");
    EXPECT_EQ(dc20->getWidth(), 501u);
    EXPECT_EQ(dc20->getHeight(), 242u);
    EXPECT_EQ(dc20->getBitsPerPixel(), 8u);
    EXPECT_EQ(dc20->getEstimatedFileSize(), 124928u);
    EXPECT_EQ(dc20->getByteOrder(), LSB);

    const auto other = identify(file(100000));
    // An unlisted length still identifies the type, but model and dimensions stay absent because
    // they depend on the known length.
    EXPECT_EQ(other->getFileType(), ftDC2);
    EXPECT_EQ(other->getEstimatedFileSize(), 100000u);
    EXPECT_FALSE(other->has(atDeviceModel));
    EXPECT_FALSE(other->has(atWidth));

    EXPECT_EQ(identify(file(124928, 0xFE))->getFileType(), ftUnknown);
}

TEST(FileTypeMTS, PacketLengths)
{
    // 192-byte packets with a time code in front: byte 0 is not the sync byte, byte 4 is.
    const auto stream = [](uint32_t length, uint32_t start, uint32_t spoilt = UINT32_MAX) {
        // The default for spoilt matches no packet index. The filler 0x12 differs from the sync
        // byte 0x47, so sync bytes stand only where the loop puts them.
        std::vector<uint8_t> bytes(size_t{length} * 201, 0x12);
        for (uint32_t j = 0; j < 201; ++j)
            bytes[start + size_t{j} * length] = j == spoilt ? 0x46 : 0x47;
        return bytes;
    };
    EXPECT_EQ(identify(stream(192, 4))->getFileType(), ftMTS);
    EXPECT_EQ(identify(stream(188, 0))->getFileType(), ftMTS);
    EXPECT_EQ(identify(stream(204, 0))->getFileType(), ftMTS);
    // One wrong sync byte at packet 150 is enough for refusal, so the check must reach well beyond
    // the first packets.
    EXPECT_EQ(identify(stream(192, 4, 150))->getFileType(), ftUnknown);
    EXPECT_EQ(identify(stream(210, 0))->getFileType(), ftUnknown);
    EXPECT_FALSE(identify(stream(188, 0))->has(atEstimatedFileSize));
}

TEST(FileTypeFLV, CopiesMetadataText)
{
    ByteBuilder b;
    b.text("FLV").u8(1).u8(5).be32(9).be32(0);
    ByteBuilder meta;
    // The value's length of 7 covers the six letters of "today!" and the zero byte written after
    // them; 0, 0, 9 closes the array.
    meta.u8(2).be16(10).text("onMetaData").u8(8).be32(1).be16(12).text("creationdate").u8(2).be16(7).text("today!")
        .u8(0).bytes({0, 0, 9});
    for (int i = 0; i < 3; ++i)
    {
        // The two branches yield a temporary vector, which the const reference keeps alive until
        // the end of the loop body.
        const std::vector<uint8_t>& data = i == 0 ? meta.FBytes : std::vector<uint8_t>{0xAF, 1};
        // Type 18 is script data and 8 is audio. The trailing number is the size of the tag just
        // written, 11 header bytes plus data, and must agree with it for the tag chain to hold.
        b.u8(i == 0 ? 18 : 8).be24(uint32_t(data.size())).be24(0).u8(0).be24(0).bytes(data).be32(uint32_t(11 + data.size()));
    }
    const auto info = identify(b.FBytes);
    EXPECT_EQ(info->getFileType(), ftFLV);
    // The zero byte counted in the string's length is kept in the record, so the expected text
    // needs it as well.
    EXPECT_EQ(info->getTimeStamp(), std::string("today!") + '\0');
    EXPECT_TRUE(info->has(atEncrypted));
    // The rate is bits 2 and 3 of the audio byte 0xAF, index 3, which is recorded as the rounded
    // 44000.
    EXPECT_EQ(info->getAudioFrequency(), 44000u);
    EXPECT_EQ(info->getEstimatedFileSize(), b.size());
}

TEST(CameraAndIconHandlers, SmallFiles)
{
    // An R3D file of two atoms: the walked size becomes FileSize.
    ByteBuilder r3d;
    r3d.be32(400).text("RED2").be16(0).text("R2").fill(4);
    // Growing the buffer puts the second atom at offset 4096, not directly behind the 400 bytes of
    // the first.
    r3d.FBytes.resize(4096);
    r3d.be32(100).text("REOB").be16(0).text("R2").fill(4);
    r3d.FBytes.resize(8192 + 100);
    const auto red = identify(r3d.FBytes);
    EXPECT_EQ(red->getFileType(), ftR3D);

    ByteBuilder qtk;
    qtk.text("qktn").u8(0).u8(1).fill(600);
    const auto take = identify(qtk.FBytes);
    EXPECT_EQ(take->getFileType(), ftQTK);
    EXPECT_EQ(take->getDeviceName(), "Apple QuickTake 200");
    EXPECT_EQ(take->getWidth(), 640u);

    const auto cursor = identify(KxTest::Riff::icon(2, {{32, 32}}, 744));
    EXPECT_EQ(cursor->getFileType(), ftCUR);
    // A 6-byte directory header, one 16-byte entry and 744 bytes of image make 766.
    EXPECT_EQ(cursor->getEstimatedFileSize(), 766u);
    EXPECT_EQ(cursor->getWidth(), 32u);
}

}  // namespace
}  // namespace VideoHandlersTests
