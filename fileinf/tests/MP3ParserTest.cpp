// The MPEG audio frame walk, the tags around it and the ID3 tag reader, on streams and tags
// built byte by byte.

#include "FileInf/ID3Parser.h"
#include "FileInf/MP3Parser.h"

#include "AudioBytes.h"
#include "TimeZone.h"
#include "Utils/Time.h"

#include <gtest/gtest.h>

// A named namespace: the test sources are compiled in batches.
namespace MP3ParserTests
{

using namespace FileInf;
using namespace KxTest;
using KxTest::operator+;  // not the one of another test source in the same batch
using KxTest::operator+=;

Bytes frames(size_t count) { return repeat(mp3Frame128(), count); }

TEST(MP3Parser, HundredFramesMakeAStream)
{
    const Parsed<MP3Parser> ninetyNine(frames(99) + Bytes(100, 0), kAll);
    EXPECT_EQ(ninetyNine.FResult, ParseFailed);

    const Parsed<MP3Parser> hundred(frames(100) + Bytes(100, 0), kAll);
    EXPECT_EQ(hundred.FResult, ParseComplete);
    EXPECT_EQ(hundred->FFileType, ftMP3);
    EXPECT_EQ(hundred->FFileSize, 100u * 417);
    EXPECT_EQ(hundred->FSampleRate, 44100u);
    EXPECT_EQ(hundred->FChannels, 2u);
    EXPECT_EQ(hundred->FMaxBitRate, 128000u);
}

// Variable bit rate: the rate may change from frame to frame and the largest one is kept;
// what describes the stream may not.
TEST(MP3Parser, FrameToFrameRules)
{
    const Bytes mixed = repeat(mp3Frame128() + mp3Frame192(), 60);
    const Parsed<MP3Parser> vbr(mixed, kAll);
    EXPECT_EQ(vbr.FResult, ParseComplete);
    EXPECT_EQ(vbr->FFileSize, mixed.size());
    EXPECT_EQ(vbr->FMaxBitRate, 192000u);

    struct Case
    {
        const char* FWhat;
        Bytes FOther;  ///< the frame that follows 50 frames of 128 kbit/s joint stereo
        bool FAccepted;
    };
    const Case cases[] = {
        {"stereo after joint stereo", mpegFrame({0xFF, 0xFB, 0x90, 0x04}, 417), true},
        {"copyright and original bits", mpegFrame({0xFF, 0xFB, 0x90, 0x6C}, 417), true},
        {"single channel", mpegFrame({0xFF, 0xFB, 0x90, 0xC4}, 417), false},
        {"48 kHz", mpegFrame({0xFF, 0xFB, 0x94, 0x64}, 384), false},
        {"with CRC", mpegFrame({0xFF, 0xFA, 0x90, 0x64}, 417), false},
        {"Layer II", mpegFrame({0xFF, 0xFD, 0x90, 0x64}, 417), false},
    };
    for (const Case& c : cases)
    {
        const Parsed<MP3Parser> mp3(frames(50) + repeat(c.FOther, 60), kAll);
        EXPECT_EQ(mp3.FResult == ParseComplete, c.FAccepted) << c.FWhat;
    }

    // Dual channel is not taken at all.
    EXPECT_EQ(Parsed<MP3Parser>(repeat(mpegFrame({0xFF, 0xFB, 0x90, 0x80}, 417), 120), kAll).FResult, ParseFailed);
}

// Up to 2 bytes back and 3 bytes on are crossed between frames; 4 stray bytes end the walk.
TEST(MP3Parser, ResynchronisationWindow)
{
    for (const int stray : {-2, -1, 1, 2, 3, 4})
    {
        Bytes data = frames(60);
        if (stray < 0)
            data.resize(data.size() + stray);
        else
            data += Bytes(size_t(stray), 0x11);
        data += frames(60);
        const Parsed<MP3Parser> mp3(data + Bytes(64, 0), ParseFileSize);
        if (stray == 4)
            EXPECT_EQ(mp3.FResult, ParseFailed) << stray;
        else
            EXPECT_EQ(mp3->FFileSize, data.size()) << stray;
    }
}

TEST(MP3Parser, TrailingTags)
{
    const Bytes audio = frames(100);
    const Bytes v1 = id3v1("Trailing", "Someone", 17);
    const Bytes lyrics = text("LYRICSBEGININD00002110") + text("000022LYRICS200");
    struct Case
    {
        const char* FWhat;
        Bytes FData;
        uint64_t FSizeWithTags;
    };
    const Case cases[] = {
        {"ID3v1", audio + v1, audio.size() + 128},
        {"Lyrics3 v2 then ID3v1", audio + lyrics + v1, audio.size() + lyrics.size() + 128},
        {"nothing", audio + Bytes(300, 0), audio.size()},
    };
    for (const Case& c : cases)
    {
        const Parsed<MP3Parser> sized(c.FData, kAll);
        EXPECT_EQ(sized.FResult, ParseComplete) << c.FWhat;
        EXPECT_EQ(sized->FFileSize, c.FSizeWithTags) << c.FWhat;
        const Parsed<MP3Parser> unsized(c.FData, ParseDetails | ParseFileType);
        EXPECT_EQ(unsized->FFileSize, audio.size()) << c.FWhat;
    }
    const Parsed<MP3Parser> tagged(audio + v1, kAll);
    ASSERT_NE(tagged->id3Parser(), nullptr);
    EXPECT_EQ(tagged->id3Parser()->FTitle, "Trailing");
    EXPECT_EQ(tagged->id3Parser()->FGenre, "Rock");

    // An ID3v1 tag cut short after the audio: the stream stands, its end is uncertain.
    const Parsed<MP3Parser> cut(audio + Bytes(v1.begin(), v1.begin() + 60), kAll);
    EXPECT_EQ(cut.FResult, ParseIncomplete);
}

// A version 2.4 tag appended with its footer: the tag ends with the footer, and its frames
// come from the header the footer points back to.
TEST(MP3Parser, TagFoundByItsFooter)
{
    const Bytes body = id3Frame("TIT2", id3Text(3, text("Appended")));
    const Bytes tag = id3Tag(4, 0x10, body);
    const Bytes footer = text("3DI") + Bytes{4, 0, 0x10} + synchsafe(uint32_t(body.size()));
    const Bytes data = frames(100) + tag + footer;
    const Parsed<MP3Parser> mp3(data, kAll);
    EXPECT_EQ(mp3.FResult, ParseComplete);
    EXPECT_EQ(mp3->FFileSize, data.size());
    ASSERT_NE(mp3->id3Parser(), nullptr);
    EXPECT_EQ(mp3->id3Parser()->FTitle, "Appended");
}

TEST(MP3Parser, LeadingTag)
{
    const Bytes body = id3Frame("TIT2", id3Text(0, text("Lead"))) + Bytes(20, 0);
    const Bytes tag = id3Tag(4, 0, body);
    const Parsed<MP3Parser> mp3(tag + frames(100), kAll);
    EXPECT_EQ(mp3.FResult, ParseComplete);
    EXPECT_EQ(mp3->FFileSize, tag.size() + 100u * 417);
    EXPECT_EQ(mp3->id3Parser()->FTitle, "Lead");

    // A leading v2.4 tag with a footer: the frames start after the footer.
    const Bytes withFooter = id3Tag(4, 0x10, body) + text("3DI") + Bytes{4, 0, 0x10} + synchsafe(uint32_t(body.size()));
    EXPECT_EQ(Parsed<MP3Parser>(withFooter + frames(100), kAll)->FFileSize, withFooter.size() + 100u * 417);

    // A tag whose body the data does not hold: with details the stream is not taken.
    const Bytes shortTag = text("ID3") + Bytes{3, 0, 0} + synchsafe(5000) + Bytes(100, 0);
    EXPECT_EQ(Parsed<MP3Parser>(shortTag, kAll).FResult, ParseFailed);
}

/// The tag's fields after a detailed run over it.
Parsed<ID3Parser> readTag(const Bytes& tag) { return Parsed<ID3Parser>(tag + Bytes(16, 0), kAll); }

TEST(ID3Parser, TextEncodings)
{
    struct Case
    {
        const char* FWhat;
        Bytes FBody;
        const char* FText;
    };
    const Case cases[] = {
        {"ISO-8859-1", id3Text(0, Bytes{'C', 'a', 'f', 0xE9, 0, 'x'}), "Café"},
        {"UTF-16, FF FE", id3Text(1, Bytes{0xFF, 0xFE, 'K', 0, 0xF6, 0, 'l', 0, 'n', 0}), "Köln"},
        {"UTF-16, FE FF", id3Text(1, Bytes{0xFE, 0xFF, 0, 'K', 0, 0xF6, 0, 'l', 0, 'n', 0, 0, 0, 'x'}), "Köln"},
        {"UTF-16BE", id3Text(2, Bytes{0, 'O', 0, 'K'}), "OK"},
        {"UTF-8", id3Text(3, text("Grüße")), "Grüße"},
        {"unknown encoding", id3Text(7, text("ignored")), ""},
    };
    for (const Case& c : cases)
    {
        const Parsed<ID3Parser> tag = readTag(id3Tag(4, 0, id3Frame("TIT2", c.FBody)));
        EXPECT_EQ(tag.FResult, ParseComplete) << c.FWhat;
        EXPECT_EQ(tag->FTitle, c.FText) << c.FWhat;
    }
}

TEST(ID3Parser, NumbersAndGenres)
{
    struct Case
    {
        const char* FFrame;
        const char* FText;
        int32_t FTrack;
        float FDuration;
        const char* FGenre;
    };
    const Case cases[] = {
        {"TRCK", "3/12", 3, 0, ""},     {"TRCK", "08", 8, 0, ""},       {"TRCK", "010", 10, 0, ""},
        {"TLEN", "1500", 0, 1.5f, ""},  {"TCON", "17", 0, 0, "Rock"},   {"TCON", "(17)", 0, 0, "(17)"},
        {"TCON", "0", 0, 0, "0"},       {"TCON", "200", 0, 0, ""},      {"TCON", "Acid Jazz", 0, 0, "Acid Jazz"},
        {"TCON", "117", 0, 0, "Poweer Ballad"},
    };
    for (const Case& c : cases)
    {
        const Parsed<ID3Parser> tag = readTag(id3Tag(3, 0, id3Frame(c.FFrame, id3Text(0, text(c.FText)), 3)));
        EXPECT_EQ(tag->FTrack, c.FTrack) << c.FFrame << " " << c.FText;
        EXPECT_FLOAT_EQ(tag->FDuration, c.FDuration) << c.FFrame << " " << c.FText;
        EXPECT_EQ(tag->FGenre, c.FGenre) << c.FFrame << " " << c.FText;
    }
    // The table: 126 names, spellings as tags carry them.
    const std::pair<uint32_t, const char*> rows[] = {{0, "Blues"},       {67, "Psychadelic"}, {117, "Poweer Ballad"},
                                                     {118, "Rhytmic Soul"}, {123, "A Capela"},  {125, "Dance Hall"}};
    for (const auto& [number, name] : rows)
        EXPECT_STREQ(ID3Parser::genreName(number), name) << number;
    uint32_t named = 0;
    for (uint32_t number = 0; number < 300; ++number)
        named += ID3Parser::genreName(number) != nullptr;
    EXPECT_EQ(named, 126u);
}

TEST(ID3Parser, Dates)
{
    ScopedTimeZone berlin("Europe/Berlin");
    const auto local = [](int year, int month, int day, int hour, int minute, int second) {
        Utils::DateTimeFields fields;
        fields.year = year, fields.month = month - 1, fields.day = day;
        fields.hour = hour, fields.minute = minute, fields.second = second;
        Utils::Time time;
        EXPECT_TRUE(time.setFromLocal(fields));
        return time.unixTimeUS();
    };
    struct Case
    {
        const char* FText;
        uint64_t FDate;
    };
    const Case cases[] = {
        {"2019", local(2019, 1, 1, 0, 0, 0)},
        {"2019-03-05", local(2019, 3, 5, 0, 0, 0)},
        {"2019-03-05T12:30:00", local(2019, 3, 5, 12, 30, 0)},
        {"2019-3-05", local(2019, 1, 5, 0, 0, 0)},
        {"2019-13-05", 0},
        {"19-03-05", 0},
        {"2019x", 0},
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ID3Parser::parseDate(c.FText), c.FDate) << c.FText;

    // The original date wins over the recording date, which only fills a gap.
    const Bytes frames = id3Frame("TDRC", id3Text(3, text("2001"))) + id3Frame("TDOR", id3Text(3, text("1999")));
    EXPECT_EQ(readTag(id3Tag(4, 0, frames))->FDate, local(1999, 1, 1, 0, 0, 0));
}

TEST(ID3Parser, TagLayouts)
{
    const Bytes title = id3Frame("TIT2", id3Text(0, text("After")), 3);

    // A 4096-byte picture in version 2.3 is stepped over by its plain 32-bit size.
    const Bytes picture = id3Frame("APIC", Bytes(4096, 0x80), 3);
    EXPECT_EQ(readTag(id3Tag(3, 0, picture + title))->FTitle, "After");

    // Extended headers: version 2.3 stores the size without its own 4 bytes, version 2.4 with.
    const Bytes extended23 = be32(6) + Bytes(6, 0);
    EXPECT_EQ(readTag(id3Tag(3, 0x40, extended23 + title))->FTitle, "After");
    const Bytes extended24 = synchsafe(6) + Bytes{1, 0};
    EXPECT_EQ(readTag(id3Tag(4, 0x40, extended24 + id3Frame("TIT2", id3Text(0, text("After")))))->FTitle, "After");

    // Unsynchronisation: FF 00 becomes FF, also across the frame data.
    const Bytes raw = id3Frame("TIT2", id3Text(0, Bytes{'A', 0xFF, 0x00, 'B'}), 3);
    const Parsed<ID3Parser> unsynchronised = readTag(id3Tag(3, 0x80, raw));
    EXPECT_EQ(unsynchronised->FTagData.size(), raw.size() - 1);

    // Version 2.2: 3-character identifiers, 6-byte frame headers.
    const Bytes v22 = text("TT2") + Bytes{0, 0, 5} + id3Text(0, text("Old!")) + text("TRK") + Bytes{0, 0, 3} +
                      id3Text(0, text("09"));
    const Parsed<ID3Parser> old = readTag(id3Tag(2, 0, v22));
    EXPECT_EQ(old->FTitle, "Old!");
    EXPECT_EQ(old->FTrack, 9);
    EXPECT_EQ(old->FFileSize, 10 + v22.size());

    // Padding ends the frames; the size is the header's.
    const Parsed<ID3Parser> padded = readTag(id3Tag(4, 0, id3Frame("TALB", id3Text(3, text("X"))) + Bytes(500, 0)));
    EXPECT_EQ(padded->FAlbum, "X");
    EXPECT_EQ(padded->FFileSize, 10 + 12 + 500u);
}

// A size of 2^28 - 1 in a 1 KiB file: nothing near 256 MiB is reserved, and the tag fails
// with details but is sized by its header without.
TEST(ID3Parser, HostileSize)
{
    const Bytes tag = text("ID3") + Bytes{4, 0, 0} + synchsafe((1u << 28) - 1) + Bytes(1014, 0x41);
    const Parsed<ID3Parser> detailed(tag, kAll);
    EXPECT_EQ(detailed.FResult, ParseFailed);
    EXPECT_LE(detailed->FTagData.capacity(), 1024u);
    const Parsed<ID3Parser> sized(tag, ParseFileSize);
    EXPECT_EQ(sized.FResult, ParseComplete);
    EXPECT_EQ(sized->FFileSize, (1u << 28) - 1 + 10);
}

}  // namespace MP3ParserTests
