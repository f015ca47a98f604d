// The video-container, camera-video and icon handlers on files built byte by byte: what each
// copies into the record, and the refusals that let identification go on.

#include "FileInf/FileTypeIdentification.h"
#include "FileInf/FileTypeQuickTime.h"

#include "Identify.h"
#include "QTBuilder.h"
#include "TimeZone.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using namespace FileInf;
using namespace KxTest::QT;
using KxTest::ByteBuilder;
using KxTest::identify;

Bytes movie(const Bytes& mvhdAtom, const Bytes& mdat = atom("mdat", Bytes(64, 0)))
{
    return join({ftyp("mp42", {"isom"}),
                 atom("moov", join({mvhdAtom, atom("trak", join({tkhd(1280, 720), atom("mdia", hdlr("vide"))})),
                                    atom("trak", atom("mdia", join({hdlr("soun"), atom("minf", atom("stbl", stsdSound(2, 48000)))})))})),
                 mdat});
}

TEST(FileTypeQuickTime, CopiesMovieDetails)
{
    KxTest::ScopedTimeZone berlin("Europe/Berlin");
    // 2021-07-01 10:20:30 UTC, as seconds since 1904.
    const uint32_t created = 1625134830u + 2082844800u;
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
    EXPECT_FALSE(info->has(atTimeStamp));
    EXPECT_FALSE(info->has(atDuration));
}

TEST(FileTypeQuickTime, MovieWhoseFirstAtomIsLarge)
{
    // An mdat of 16 MiB first: its size's first byte is not 0, so only the atom type at
    // offset 4 admits it.
    const Bytes mdat = atom("mdat", Bytes(16 << 20, 0));
    ASSERT_NE(mdat[0], 0);
    const auto info = identify(join({mdat, atom("moov", join({mvhd(0, 0, 1000, 5000), atom("trak", atom("mdia", hdlr("vide")))}))}));
    EXPECT_EQ(info->getFileType(), ftMOV);
    EXPECT_FLOAT_EQ(info->getDuration(), 5.0f);
}

TEST(FileTypeQuickTime, HeaderAdmission)
{
    const auto header = [](std::initializer_list<uint8_t> bytes) {
        uint8_t h[16] = {};
        std::copy(bytes.begin(), bytes.end(), h);
        return FileTypeQuickTime::admitsAtomHeader(h);
    };
    EXPECT_TRUE(header({0x01, 0x00, 0x00, 0x00, 'm', 'd', 'a', 't'}));
    EXPECT_TRUE(header({0x7F, 0x00, 0x00, 0x00, 'w', 'i', 'd', 'e'}));
    EXPECT_TRUE(header({0x00, 0x00, 0x00, 0x01, 'f', 'r', 'e', 'e', 0, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_FALSE(header({0x00, 0x00, 0x00, 0x07, 'f', 't', 'y', 'p'}));
    EXPECT_FALSE(header({0x00, 0x00, 0x00, 0x01, 'f', 'r', 'e', 'e'}));  // 64-bit size 0
    EXPECT_FALSE(header({0x01, 0x00, 0x00, 0x00, 'u', 'u', 'i', 'd'}));
    EXPECT_FALSE(header({0x01, 0x00, 0x00, 0x00, 'M', 'D', 'A', 'T'}));
}

TEST(FileTypeQuickTime, RefusesWhatIsNoMovie)
{
    // Header atoms only (the media data lies elsewhere), and a 00-led file of another kind.
    EXPECT_EQ(identify(join({ftyp("isom"), atom("moov")}))->getFileType(), ftUnknown);
    EXPECT_EQ(identify(Bytes(64, 0))->getFileType(), ftUnknown);
}

}  // namespace
