// Korg song, transport stream, MIDI, SMAF and RIFF recognizers on hand-made files.

#include "ContentRecognizers/ContentRecognizerKorgSong.h"
#include "ContentRecognizers/ContentRecognizerMTS.h"
#include "ContentRecognizers/ContentRecognizerMusicalInstrumentDigitalInterface.h"
#include "ContentRecognizers/ContentRecognizerResourceInterchangeFileFormat.h"
#include "ContentRecognizers/ContentRecognizerSyntheticmusicMobileApplicationFormat.h"
#include "Log/ELogLevel.h"

#include "KxTest/LogCapture.h"
#include "OwnRulesTesting.h"

#include <gtest/gtest.h>

namespace
{

using namespace ContentRecognition;
using namespace KxOwnRules;

// ---------------------------------------------------------------- Korg song

constexpr uint32_t KorgEventsBegin = 2000;
// Exclusive: a table entry of KorgEventsEnd - 1 is accepted below, one equal to KorgEventsEnd is
// refused.
constexpr uint32_t KorgEventsEnd = 2600;

/// Two songs in slots 3 and 7, table entries 10 and 11 inside the event area; L1 = 0 and
/// L4 + L5 = L3 = 900, so E = 900 + 600.
Bytes korgHeader()
{
    // Numbers here are big-endian. The table at 40 has four bytes per entry, so entries 10 and 11
    // lie at 80 and 84. The byte at 843 counts the songs, and the 200 slots from 844 to 1043 hold
    // a table index each, 255 where empty. L1 to L5 follow directly at 1044, 1048, 1052, 1056 and
    // 1060.
    Bytes b(1064);
    b.text(0, "KORG").text(4, "P").u8(5, 1);
    b.be32(32, KorgEventsBegin).be32(36, KorgEventsEnd);
    b.be32(40 + 4 * 10, KorgEventsBegin).be32(40 + 4 * 11, KorgEventsEnd - 1);
    b.u8(843, 2).fill(844, 200, 255).u8(844 + 3, 10).u8(844 + 7, 11);
    b.be32(1044, 0).be32(1052, 900).be32(1056, 400).be32(1060, 500);
    return b;
}

constexpr uint64_t KorgExpected = 900 + 600;

/// A trailing record: a zero, then zeros and song numbers.
void korgRecord(Bytes& b, size_t at)
{
    // The song numbers are little-endian, unlike the header's fields. 200 is the highest value
    // that still counts as a record; the test of trailing records uses 201 to end the walk.
    b.fill(at, 484, 0).le32(at + 8, 3).le32(at + 40, 200);
}

// Every case changes a fresh valid header, so a refusal comes from that one change. The data is
// then padded to 4096 bytes, which leaves room for the expected sizes of 1500 and 1600.
TEST(KorgSongRecognizer, TablesAndLengths)
{
    struct Case
    {
        const char* name;
        void (*change)(Bytes&);
        Outcome expected;
    };
    // With L1 set, L1 + L2 = 900 + 100 matches L3 = 1000 and the size follows L3, although L4 + L5
    // still gives 900. In the wrapped case 0xFFFFFFFF + 901 is 2^32 + 900, which equals L3 only
    // when cut to 32 bits, so the sum has to be formed in a wider type.
    const Case cases[] = {
        {"declared length differs", [](Bytes&) {}, found(140, KorgExpected)},
        {"first length set", [](Bytes& b) { b.be32(1044, 900).be32(1048, 100).be32(1052, 1000); },
         found(140, 1000 + 600)},
        {"lengths disagree", [](Bytes& b) { b.be32(1060, 501); }, None},
        {"wrapped lengths agree only in 32 bits",
         [](Bytes& b) { b.be32(1056, 0xFFFFFFFF).be32(1060, 901); }, None},
        {"index 200", [](Bytes& b) { b.u8(844 + 7, 200); }, None},
        {"entry behind the event area", [](Bytes& b) { b.be32(40 + 4 * 11, KorgEventsEnd); }, None},
        {"song count differs", [](Bytes& b) { b.u8(843, 3); }, None},
        {"no song", [](Bytes& b) { b.u8(843, 0).fill(844, 200, 255); }, None},
        {"empty event area", [](Bytes& b) { b.be32(36, KorgEventsBegin); }, None},
    };
    for (const Case& c : cases) {
        Bytes b = korgHeader();
        c.change(b);
        b.resize(4096);
        EXPECT_EQ(analyze<ContentRecognizerKorgSong>(b), c.expected) << c.name;
    }
}

TEST(KorgSongRecognizer, TrailingRecordsBehindAnExactLength)
{
    Bytes b = korgHeader();
    // The declared length at 20 now equals the computed 1500, and only then are trailing records
    // expected to count. Records at 1500 and 1984 are valid, the one at 2468 is not, so the file
    // ends at 2468.
    b.be32(20, uint32_t(KorgExpected));
    korgRecord(b, KorgExpected);
    korgRecord(b, KorgExpected + 484);
    b.fill(KorgExpected + 968, 484, 0).le32(KorgExpected + 968 + 4, 201);  // a value above 200
    EXPECT_EQ(analyze<ContentRecognizerKorgSong>(b), found(140, KorgExpected + 968));

    // Records up to the end of the data: the walk runs out of bytes.
    Bytes toEnd = korgHeader();
    toEnd.be32(20, uint32_t(KorgExpected));
    korgRecord(toEnd, KorgExpected);
    // One whole record ends at 1984 and 100 bytes follow, too few for another 484-byte record.
    // Whether the file goes on cannot be told, so the outcome is OutOfBytes and not a size.
    toEnd.resize(KorgExpected + 484 + 100);
    EXPECT_EQ(analyze<ContentRecognizerKorgSong>(toEnd), OutOfBytes);
}

TEST(KorgSongRecognizer, TheFirstCheckReadsOnlyKindAndVersion)
{
    // Eight bytes hold the kind and the version but none of the tables, so a first check that
    // needed more could not succeed here. analyzed() stays false because a passed first check does
    // not yet give a size.
    Bytes b(8);
    b.text(0, "KORG").text(4, "c").u8(5, 1);
    KxCarveTest::TestView view(b.FBytes, 1, 8);
    ContentRecognizerKorgSong recognizer(&view);
    EXPECT_TRUE(recognizer.analyzeOnce());
    EXPECT_FALSE(recognizer.analyzed());
    b.u8(5, 2);
    KxCarveTest::TestView other(b.FBytes, 1, 8);
    EXPECT_FALSE(ContentRecognizerKorgSong(&other).analyzeOnce());
}

// ---------------------------------------------------------------- transport stream

/// packets sync bytes every size bytes from start, then filler.
Bytes stream(uint64_t packets, uint32_t size, uint32_t prefix = 0, size_t total = 0)
{
    // At least 512 filler bytes follow the last packet, so a run ends at a missing sync byte and
    // not at the end of the data. A larger total makes room for stray sync bytes far behind the
    // run.
    Bytes b(std::max<size_t>(total, prefix + packets * size + 512), 0x00);
    for (uint64_t i = 0; i < packets; ++i)
        b.u8(prefix + i * size, 0x47);
    return b;
}

TEST(MTSRecognizer, PacketRuns)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        Outcome expected;
    };
    // The 200 and 201 packet cases pin the shortest accepted run. With the 4-byte prefix the size
    // is still 300 * 192 from offset 0: the prefix belongs to the first packet. A prefix of 1 puts
    // the first sync byte at 1, where no packet start is accepted.
    const Case cases[] = {
        {"200 packets", stream(200, 188), None},
        {"201 packets", stream(201, 188), found(131, 201 * 188)},
        {"4-byte prefix, 192-byte packets", stream(300, 192, 4), found(131, 300 * 192)},
        {"204-byte packets", stream(250, 204), found(131, 250 * 204)},
        {"long run", stream(5000, 188), found(131, 5000 * 188)},
        {"no sync at 0 or 4", stream(300, 188, 1), None},
        {"no second packet within 20 bytes", stream(1, 188), None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(analyze<ContentRecognizerMTS>(c.bytes), c.expected) << c.name;
}

TEST(MTSRecognizer, AStraySyncByteAtAHopDoesNotCarryTheRun)
{
    // 1000 packets, then filler with a 0x47 where packet 2048 would start.
    Bytes b = stream(1000, 188, 0, 2049 * 188 + 512);
    // A search that jumped to packet 2048 and trusted the sync byte there would report at least
    // 2048 * 188 = 385024 bytes instead of 188000.
    b.u8(2048 * 188, 0x47);
    EXPECT_EQ(analyze<ContentRecognizerMTS>(b), found(131, 1000 * 188));
    // The same beyond a full hop.
    Bytes longer = stream(3000, 188, 0, 4097 * 188 + 512);
    // Packet 2048 is real here, since the run has 3000, and only the landing at packet 4096 is
    // stray.
    longer.u8(4096 * 188, 0x47);
    EXPECT_EQ(analyze<ContentRecognizerMTS>(longer), found(131, 3000 * 188));
}

TEST(MTSRecognizer, AStreamToTheEndOfTheDataEndsAtItsLastPacket)
{
    for (uint64_t packets : {2100u, 5000u}) {
        Bytes b = stream(packets, 188);
        // This also cuts off the filler that stream() appended. 88 bytes of the last packet
        // remain, yet the expected size counts it whole and so reaches 100 bytes past the data.
        b.resize(packets * 188 - 100);  // the last packet is cut short
        EXPECT_EQ(analyze<ContentRecognizerMTS>(b), found(131, packets * 188)) << packets;
    }
}

// ---------------------------------------------------------------- MIDI

Bytes midi(uint16_t tracks, const std::vector<std::pair<std::string, uint32_t>>& chunks)
{
    // The track count goes into the header as given and need not match the chunks, which lets a
    // test declare more or fewer tracks than follow. The 64 bytes behind the last chunk keep the
    // end of the data away from the end of the file.
    Bytes b;
    b.text(0, "MThd").be32(4, 6).be16(8, 1).be16(10, tracks).be16(12, 96);
    size_t at = 14;
    for (const auto& [id, length] : chunks) {
        b.text(at, id).be32(at + 4, length).fill(at + 8, length, 0x90);
        at += 8 + length;
    }
    return b.resize(at + 64);
}

TEST(MIDIRecognizer, TrackChunks)
{
    // Each chunk adds its 8-byte head to its length: 20 gives 28 and 30 gives 38, behind the 14
    // bytes of the file header.
    EXPECT_EQ(analyze<ContentRecognizerMusicalInstrumentDigitalInterface>(midi(1, {{"MTrk", 20}})),
              found(122, 14 + 28));
    // Only as many tracks as the header counts.
    EXPECT_EQ(analyze<ContentRecognizerMusicalInstrumentDigitalInterface>(
                  midi(2, {{"MTrk", 20}, {"MTrk", 30}, {"MTrk", 40}})),
              found(122, 14 + 28 + 38));
    // A chunk that is not a track ends the file behind the first track.
    EXPECT_EQ(analyze<ContentRecognizerMusicalInstrumentDigitalInterface>(
                  midi(3, {{"MTrk", 20}, {"XFIH", 30}, {"MTrk", 40}})),
              found(122, 14 + 28));
    // A track length near 2^32 gives a size beyond 4 GiB, not a wrapped one.
    Bytes far = midi(1, {});
    // 0xFFFFFFF8 + 8 is exactly 2^32, so 32-bit arithmetic would add nothing and report 14 bytes.
    // Only the chunk's head is written; the size must come from the length field.
    far.text(14, "MTrk").be32(18, 0xFFFFFFF8);
    EXPECT_EQ(analyze<ContentRecognizerMusicalInstrumentDigitalInterface>(far),
              found(122, 14 + 8 + uint64_t(0xFFFFFFF8)));
}

// ---------------------------------------------------------------- SMAF

TEST(SMAFRecognizer, LengthPlusHeader)
{
    // The length leaves out the 8 bytes of tag and length, hence 1008. In the second case the sum
    // is 2^32 + 4, which 32 bits would turn into 4.
    Bytes b;
    b.text(0, "MMMD").be32(4, 1000);
    EXPECT_EQ(analyze<ContentRecognizerSyntheticmusicMobileApplicationFormat>(b), found(139, 1008));
    b.be32(4, 0xFFFFFFFC);
    EXPECT_EQ(analyze<ContentRecognizerSyntheticmusicMobileApplicationFormat>(b),
              found(139, uint64_t(0xFFFFFFFC) + 8));
}

// ---------------------------------------------------------------- RIFF

Bytes riff(const std::string& id, uint32_t length, const std::string& form, bool big = false)
{
    // The flag big changes only the byte order of the length; the caller passes a matching id. The
    // data is resized to length + 8, the whole file, so that appended files start right behind it.
    // The minimum of 12 keeps the form type for lengths below 4.
    Bytes b;
    b.text(0, id).text(8, form);
    if (big)
        b.be32(4, length);
    else
        b.le32(4, length);
    return b.resize(std::max<size_t>(12, size_t(length) + 8));
}

TEST(RIFFRecognizer, FormTypesAndByteOrder)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        Outcome expected;
    };
    // The form type selects the id, and an unknown form still gives a sized file under the general
    // id 69. The last case shows that the fourth byte of the tag is checked, since it selects the
    // byte order.
    const Case cases[] = {
        {"WAVE", riff("RIFF", 1000, "WAVE"), found(71, 1008)},
        {"AVI", riff("RIFF", 1000, "AVI "), found(70, 1008)},
        {"WEBP", riff("RIFF", 1000, "WEBP"), found(79, 1008)},
        {"QLCM", riff("RIFF", 1000, "QLCM"), found(80, 1008)},
        {"RIFX takes its length big-endian", riff("RIFX", 1000, "WAVE", true), found(71, 1008)},
        {"other form", riff("RIFF", 1000, "abcd"), found(69, 1008)},
        {"byte 3 neither F nor X", riff("RIFZ", 1000, "WAVE"), None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(analyze<ContentRecognizerResourceInterchangeFileFormat>(c.bytes), c.expected) << c.name;

    // Written by hand because riff() would allocate the full 4 GiB. The sum is 2^32 + 7, which
    // would wrap to 7.
    Bytes huge;
    huge.text(0, "RIFF").le32(4, 0xFFFFFFFF).text(8, "WAVE");
    EXPECT_EQ(analyze<ContentRecognizerResourceInterchangeFileFormat>(huge),
              found(71, uint64_t(0xFFFFFFFF) + 8));
}

TEST(RIFFRecognizer, AnOtherFormIsLogged)
{
    // The capture must exist before the analysis runs, and at debug level, or the message could be
    // missed.
    KxLogTest::ScopedCapture capture(Log::llDebug);
    EXPECT_EQ(analyze<ContentRecognizerResourceInterchangeFileFormat>(riff("RIFF", 100, "abcd")),
              found(69, 108));
    EXPECT_EQ(capture.lastMessage(), "Unrecognized RIFF content: abcd");
}

TEST(RIFFRecognizer, OpenDMLExtensions)
{
    // An AVI followed by two AVIX extensions, then a WAVE file.
    Bytes b = riff("RIFF", 1000, "AVI ");
    // The extensions start at 1008 and 3016, each right behind the previous part. The WAVE file at
    // 3524 has the same tag but another form, so it ends the chain and is not counted.
    b.append(riff("RIFF", 2000, "AVIX").FBytes).append(riff("RIFF", 500, "AVIX").FBytes);
    b.append(riff("RIFF", 300, "WAVE").FBytes);
    EXPECT_EQ(analyze<ContentRecognizerResourceInterchangeFileFormat>(b), found(70, 1008 + 2008 + 508));

    // An extension that reaches past the data ends the file behind it (the analyzer clips).
    Bytes cut = riff("RIFF", 1000, "AVI ");
    // Only 100 of the extension's 2008 bytes are present, but its head is readable, and the
    // expected size of 3016 follows from its length field.
    cut.append(riff("RIFF", 2000, "AVIX").FBytes).resize(1008 + 100);
    EXPECT_EQ(analyze<ContentRecognizerResourceInterchangeFileFormat>(cut), found(70, 1008 + 2008));

    // The file is at its end when nothing follows it.
    EXPECT_EQ(analyze<ContentRecognizerResourceInterchangeFileFormat>(riff("RIFF", 1000, "AVI ")),
              found(70, 1008));

    // RIFX files are not extended.
    Bytes rifx = riff("RIFX", 1000, "AVI ", true);
    // The same extension behind a RIFF file would add 2008 bytes; here the size stays at 1008.
    rifx.append(riff("RIFF", 2000, "AVIX").FBytes);
    EXPECT_EQ(analyze<ContentRecognizerResourceInterchangeFileFormat>(rifx), found(70, 1008));
}

}  // namespace
