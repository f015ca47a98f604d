// Tracks of the QuickTime reassembler from small hand-made movie headers: the headers and
// tables read, each malformed header ending at once with its failure, the sample collection,
// and the frame checks on inline bytes.

#include "ContentRecognition/QuickTime/AtomInformation.h"
#include "ContentRecognition/QuickTime/FrameParser.h"
#include "ContentRecognition/QuickTime/LogicalFile.h"
#include "ContentRecognition/QuickTime/SampleCollection.h"
#include "ContentRecognition/QuickTime/TrackInformation.h"

#include "KxTest/LogCapture.h"
#include "Log/ELogLevel.h"
#include "QuickTimeAtoms.h"
#include "QuickTimeTracks.h"
#include "TestView.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace KxQuickTimeTrackTest
{

using namespace KxQuickTimeTest;
using namespace ContentRecognition::QuickTime;
using Bytes = KxQuickTimeTest::Bytes;
// Unity builds join the test files: these names are taken from the atom builders explicitly.
using KxQuickTimeTest::atom;
using KxQuickTimeTest::atom64;
using KxQuickTimeTest::be32;
using KxQuickTimeTest::be64;
using KxQuickTimeTest::cat;
using KxQuickTimeTest::fullBox;
using KxQuickTimeTest::header;
using KxQuickTimeTest::put32;
using KxQuickTimeTest::text;
using KxQuickTimeTest::zeros;
using KxCarveTest::TestView;

bool logged(const KxLogTest::ScopedCapture& log, const std::string& part)
{
    for (const auto& line : log.lines())
        if (line->message().find(part) != std::string::npos)
            return true;
    return false;
}

/// A movie whose "moov" holds the tracks, read as the reassembler reads a top-level atom.
struct Movie
{
    explicit Movie(std::initializer_list<Bytes> traks, Bytes tail = zeros(0x3000))
        : view(cat({atom("moov", {cat(traks)}), tail}), 512, 1 << 20), file(std::make_shared<LogicalFile>(&view))
    {
        auto moov = std::make_shared<AtomInformation>(&view, 0, 0);
        (void)moov->parseChildren();
        file->insertChildAtom(moov);
    }
    TestView view;
    std::shared_ptr<LogicalFile> file;
};

TEST(QuickTimeTrack, HeadersDescriptionsAndTables)
{
    Movie movie({trak(videoTrack())});
    ASSERT_TRUE(movie.file->createSampleCollection());
    const auto track = movie.file->track(0);
    EXPECT_EQ(track->FTrackId, 1u);
    EXPECT_EQ(track->FWidth, 1920u << 16);
    EXPECT_EQ(track->FHeight, 1080u << 16);
    EXPECT_EQ(track->FTimeScale, 600u);
    EXPECT_EQ(track->FMediaDuration, 1200u);
    EXPECT_EQ(track->FComponentType, "mhlr");
    EXPECT_EQ(track->FComponentSubType, "vide");
    EXPECT_EQ(track->FTrackHandler, mthVideo);
    ASSERT_EQ(track->FVideoSampleDescriptions.count(1), 1u);
    EXPECT_EQ(track->FVideoSampleDescriptions.at(1).Format, vfAvc1);
    EXPECT_EQ(track->FVideoSampleDescriptions.at(1).CompressorName, "x264");
    const SampleCollection::Samples expected{{0x1000, {100, 0, 1}}, {0x1064, {200, 0, 1}}, {0x112C, {300, 0, 1}}};
    EXPECT_EQ(movie.file->samples()->allSamples(), expected);

    // A version-1 header keeps a 64-bit duration; descending sample-to-chunk runs are ordered.
    TrackParts p = videoTrack();
    p.tkhd = tkhd(1, 7, 0x123456789ull, 0, 0);
    p.stsc = stsc({{2, 1, 1}, {1, 2, 1}});
    p.offsets = stco({0x1000, 0x2000});
    Movie wide({trak(p)});
    ASSERT_TRUE(wide.file->createSampleCollection());
    EXPECT_EQ(wide.file->track(0)->FTrackDuration, 0x123456789ull);
    EXPECT_EQ(wide.file->samples()->allSamples().rbegin()->first, 0x2000u);
}

TEST(QuickTimeTrack, MalformedHeadersEndAtOnce)
{
    struct Case
    {
        const char* what;
        std::function<void(TrackParts&)> change;
        const char* message;  ///< the warning that ends the track or the collection
        bool tracks;           ///< the track itself is kept
    };
    const Case cases[] = {
        {"tkhd version 2", [](TrackParts& p) { p.tkhd = fullBox("tkhd", 2, {zeros(80)}); }, "Unsupport tkhd version: ", false},
        {"two tkhd", [](TrackParts& p) { p.tkhd = cat({p.tkhd, p.tkhd}); }, "Missing tkhd in ", false},
        {"no media header", [](TrackParts& p) { p.handler = atom("xmhd"); }, "No known media handler in ", false},
        {"1001 descriptions", [](TrackParts& p) { p.stsd = fullBox("stsd", 0, {be32(1001)}); }, "Too many entries: ", false},
        {"stsc first chunk repeated", [](TrackParts& p) { p.stsc = stsc({{1, 1, 1}, {1, 2, 1}}); }, "Corrupted sample to chunk data, ", false},
        {"stsc count past its atom", [](TrackParts& p) { p.stsc = fullBox("stsc", 0, {be32(2), be32(1), be32(3), be32(1)}); }, "Data doesn't fit in container: ", false},
        {"stsz 20000001 sizes", [](TrackParts& p) { p.stsz = stsz(0, {}, 20000001); }, "Too many entries: ", false},
        // A frame parser checks each sample of it: one entry per sample, bounded like a table.
        {"constant stsz over the limit", [](TrackParts& p) { p.stsz = stsz(100, {}, 20000001); }, "Too many entries: ", true},
        {"stco count past its atom", [](TrackParts& p) { p.offsets = stco({0x1000}, 2); }, "Data doesn't fit in container: ", false},
        {"stco and co64", [](TrackParts& p) { p.extra = fullBox("co64", 0, {be32(0)}); }, "Both stco and co64 in ", false},
        {"only stz2", [](TrackParts& p) { p.stsz = fullBox("stz2", 0, {be32(0)}); }, "Unsupported stz2", false},
        {"two stsz", [](TrackParts& p) { p.stsz = cat({p.stsz, p.stsz}); }, "No stsz or stz2 in ", false},
        {"first chunk 0", [](TrackParts& p) { p.stsc = stsc({{0, 3, 1}}); }, "Corrupted data. ", true},
        {"run past the last chunk", [](TrackParts& p) { p.stsc = stsc({{1, 1, 1}, {3, 1, 1}}); }, "Corrupted data. ", true},
    };
    for (const Case& c : cases) {
        TrackParts p = videoTrack();
        c.change(p);
        Movie movie({trak(p)});
        KxLogTest::ScopedCapture log(Log::llWarning);
        EXPECT_FALSE(movie.file->createSampleCollection()) << c.what;
        EXPECT_EQ(movie.file->trackCount(), c.tracks ? 1u : 0u) << c.what;
        EXPECT_TRUE(logged(log, c.message)) << c.what;
    }

    // A sample entry child of size 1 ends the entry's walk; the track is read.
    {
        TrackParts p = videoTrack();
        p.stsd = stsd({videoEntry("avc1", "", {header(1, "avcC"), zeros(8)})});
        Movie movie({trak(p)});
        EXPECT_TRUE(movie.file->createSampleCollection());
    }
    // Tables shorter than the chunk map: a per-sample table and a constant one whose chunks
    // claim 2^32 - 1 samples each.
    for (const Bytes& sizes : {stsz(0, {100, 200}), stsz(100, {}, 3)}) {
        TrackParts p = videoTrack();
        p.stsz = sizes;
        if (sizes.size() < 28)
            p.stsc = stsc({{1, 0xFFFFFFFF, 1}});
        Movie movie({trak(p)});
        EXPECT_THROW((void)movie.file->createSampleCollection(), std::out_of_range);
    }
    // Unreadable header bytes fail the track, not the program.
    {
        TrackParts p = videoTrack();
        Movie movie({trak(p)});
        movie.view.failRange(0x40, 0x60);
        KxLogTest::ScopedCapture log(Log::llWarning);
        EXPECT_FALSE(movie.file->createTrackInformation());
        EXPECT_TRUE(logged(log, "Exception parsing "));
    }
}

TEST(QuickTimeTrack, ConstantSizeTracks)
{
    // 4 bytes or less: skipped. PCM of 6 bytes per frame: one entry per chunk. AAC of a
    // constant size: one entry per sample (a frame check needs each).
    struct Case
    {
        const char* format;
        uint32_t size;
        SampleCollection::Samples expected;
    };
    const Case cases[] = {
        {"sowt", 4, {}},
        {"in24", 6, {{0x1000, {6000, 0, 1}}, {0x3000, {6000, 0, 1}}}},
        {"mp4a", 300, {}},
    };
    for (const Case& c : cases) {
        TrackParts p;
        p.tkhd = tkhd(0, 2, 100, 0, 0);
        p.handler = atom("smhd", {zeros(8)});
        p.stsd = stsd({soundEntry(c.format, 2)});
        p.stsc = stsc({{1, 1000, 1}});
        p.stsz = stsz(c.size, {}, 2000);
        p.offsets = stco({0x1000, 0x3000});
        Movie movie({trak(p)}, zeros(0x80000));
        ASSERT_TRUE(movie.file->createSampleCollection()) << c.format;
        const auto& samples = movie.file->samples()->allSamples();
        if (std::string(c.format) == "mp4a") {
            EXPECT_EQ(samples.size(), 2000u);
            EXPECT_EQ(samples.begin()->second.Size, 300u);
        } else {
            EXPECT_EQ(samples, c.expected) << c.format;
        }
    }
}

TEST(QuickTimeTrack, LongConstantSizeSoundIsCollectedByChunk)
{
    // Over seven minutes of PCM at 48 kHz: more samples than a table may list, one entry per
    // chunk all the same. A constant-size AAC track of as many samples is collected one entry
    // per sample and refused.
    for (const char* format : {"in24", "mp4a"}) {
        TrackParts p;
        p.tkhd = tkhd(0, 2, 100, 0, 0);
        p.handler = atom("smhd", {zeros(8)});
        p.stsd = stsd({soundEntry(format, 2)});
        p.stsc = stsc({{1, 1000, 1}});
        p.stsz = stsz(6, {}, 21000000);
        p.offsets = stco({0x1000, 0x3000});
        Movie movie({trak(p)}, zeros(0x4000));
        KxLogTest::ScopedCapture log(Log::llWarning);
        const bool pcm = std::string(format) == "in24";
        EXPECT_EQ(movie.file->createSampleCollection(), pcm) << format;
        EXPECT_EQ(movie.file->trackCount(), 1u) << format;
        if (pcm) {
            EXPECT_EQ(movie.file->samples()->allSamples().size(), 2u);
        } else {
            EXPECT_TRUE(logged(log, "Too many entries: ")) << format;
        }
    }
}

TEST(QuickTimeTrack, SampleEntriesAreCountedBeforeTheyAreHeld)
{
    // Tracks with a frame parser whose one sample-to-chunk run claims millions of samples of
    // one size: a few hundred bytes that would make hundreds of MiB of entries. The entries are
    // counted first: a track of 20 million is refused before any is made, and so is a track
    // that fits the cap alone but not beside the one before it.
    TrackParts p = videoTrack();
    p.stsc = stsc({{1, 20000000, 1}});
    p.stsz = stsz(100, {}, 20000000);
    const Bytes hostile = trak(p);
    const uint32_t half = uint32_t(SampleCollection::MaximumEntries / 2 + 1);
    p.stsc = stsc({{1, half, 1}});
    p.stsz = stsz(100, {}, half);
    const Bytes large = trak(p);
    struct Case
    {
        const char* what;
        std::vector<Bytes> traks;
        bool collected;
    };
    const Case cases[] = {
        {"one track over the cap", {hostile, hostile}, false},
        {"one track under the cap", {large}, true},
        {"two tracks over the cap together", {large, large}, false},
    };
    for (const Case& c : cases) {
        Movie movie({c.traks.size() == 1 ? c.traks[0] : cat({c.traks[0], c.traks[1]})});
        KxLogTest::ScopedCapture log(Log::llWarning);
        EXPECT_EQ(movie.file->createSampleCollection(), c.collected) << c.what;
        EXPECT_EQ(movie.file->sampleLimitExceeded(), !c.collected) << c.what;
        EXPECT_EQ(logged(log, "Too many samples: "), !c.collected) << c.what;
    }
}

TEST(QuickTimeTrack, FrameChecks)
{
    // Sample bytes at 0x1000 (after 16 bytes at 0xFF0 for a camera record).
    auto avc = [](std::initializer_list<std::pair<uint32_t, uint8_t>> units) {
        Bytes b;
        for (const auto& [length, header] : units) {
            put32(b, length);
            b.push_back(header);
            b.resize(b.size() + (length > 0 && length < 0x10000 ? length - 1 : 0), 0x11);
        }
        return b;
    };
    const Bytes camera = cat({text("GP"), Bytes{0, 1}, be32(50), zeros(8)});
    struct Case
    {
        const char* what;
        Bytes before;  ///< the 16 bytes before the sample
        Bytes sample;
        uint32_t size;
        bool result;
        uint32_t score;
    };
    const Bytes aud = cat({Bytes{0, 0, 0, 2, 9, 0xF0}, zeros(44)});
    const Case cases[] = {
        {"4 bytes", zeros(16), avc({{8, 0x65}}), 4, false, 0},
        {"delimiter", zeros(16), aud, 50, true, 5},
        {"delimiter and camera record", camera, aud, 50, true, 11},
        {"camera record of another size", camera, aud, 60, false, 0},
        {"two slices", zeros(16), avc({{20, 0x65}, {30, 0x41}}), 58, true, 8},
        {"second slice past the end", zeros(16), avc({{20, 0x65}, {40, 0x41}}), 58, false, 0},
        {"SEI and parameter sets before a slice", zeros(16), avc({{10, 0x06}, {10, 0x67}, {4, 0x68}, {20, 0x65}}), 60, true, 4},
        {"parameter sets alone", zeros(16), avc({{10, 0x67}, {4, 0x68}}), 22, false, 0},
        {"forbidden bit", zeros(16), avc({{20, 0xE5}}), 24, false, 0},
        {"unknown unit type", zeros(16), avc({{20, 0x0E}}), 24, false, 0},
        {"length 0xFFFFFFFC", zeros(16), cat({be32(0xFFFFFFFC), Bytes{0x65}, zeros(16)}), 21, false, 0},
    };
    for (const Case& c : cases) {
        Movie movie({trak(videoTrack())}, zeros(0x4000));
        std::copy(c.before.begin(), c.before.end(), movie.view.FBytes.begin() + 0xFF0);
        std::copy(c.sample.begin(), c.sample.end(), movie.view.FBytes.begin() + 0x1000);
        auto parser = createVideoFrameParser(&movie.view, vfAvc1);
        uint32_t score = 0;
        EXPECT_EQ(parser->examineFrame(FrameInfo{0x1000, c.size}, &score), c.result) << c.what;
        if (c.result) {
            EXPECT_EQ(score, c.score) << c.what;
        }
    }

    Movie jpegMovie({trak(videoTrack())}, zeros(0x4000));
    auto jpeg = createVideoFrameParser(&jpegMovie.view, vfJpeg);
    uint32_t score = 0;
    jpegMovie.view.FBytes[0x1000] = 0xFF, jpegMovie.view.FBytes[0x1001] = 0xD8,
    jpegMovie.view.FBytes[0x1002] = 0xFF, jpegMovie.view.FBytes[0x1003] = 0xE0;
    EXPECT_TRUE(jpeg->examineFrame(FrameInfo{0x1000, 16}, &score));
    EXPECT_EQ(score, 3u);
    EXPECT_FALSE(jpeg->examineFrame(FrameInfo{0x1000, 15}));
    jpegMovie.view.FBytes[0x1002] = 0;
    EXPECT_FALSE(jpeg->examineFrame(FrameInfo{0x1000, 16}));
    EXPECT_EQ(createVideoFrameParser(&jpegMovie.view, vfUnknown), nullptr);
    EXPECT_EQ(createAudioFrameParser(&jpegMovie.view, afSowt), nullptr);
}

TEST(QuickTimeTrack, AacFrameChecks)
{
    struct Case
    {
        const char* what;
        Bytes sample;
        uint32_t size;
        bool mono, stereo;
    };
    // id (3 bits), tag (4 bits): 0x00 a single channel element, 0x20 a channel pair, 0x02 a
    // single channel element of tag 1. 0xC0 | count << 1 opens a fill element of count bytes.
    const Case cases[] = {
        {"single channel", Bytes{0x00, 0, 0, 0}, 4, true, true},
        {"channel pair", Bytes{0x20, 0, 0, 0}, 4, false, true},
        {"tag 1", Bytes{0x02, 0, 0, 0}, 4, false, false},
        {"3 bytes", Bytes{0x00, 0, 0, 0}, 3, false, false},
        {"end element", Bytes{0xE0, 0, 0, 0}, 4, false, false},
        {"fill then pair", cat({Bytes{uint8_t(0xC0 | (3 << 1)), 'L', 'a', 'v'}, Bytes{0x40, 0, 0}}), 8, false, true},
        {"fill past the sample", cat({Bytes{uint8_t(0xC0 | (14 << 1)), 'L', 'a', 'v'}, zeros(14)}), 8, false, false},
    };
    for (const Case& c : cases) {
        for (const bool stereo : {false, true}) {
            TrackParts p;
            p.tkhd = tkhd(0, 2, 100, 0, 0);
            p.handler = atom("smhd", {zeros(8)});
            p.stsd = stsd({soundEntry("mp4a", stereo ? 2 : 1)});
            p.stsc = stsc({{1, 1, 1}});
            p.stsz = stsz(0, {c.size});
            p.offsets = stco({0x1000});
            Movie movie({trak(p)}, zeros(0x4000));
            std::copy(c.sample.begin(), c.sample.end(), movie.view.FBytes.begin() + 0x1000);
            ASSERT_TRUE(movie.file->createTrackInformation());
            auto parser = createAudioFrameParser(&movie.view, afMp4a);
            parser->setup(movie.file, 0, 1);
            uint32_t score = 0;
            EXPECT_EQ(parser->examineFrame(FrameInfo{0x1000, c.size}, &score), stereo ? c.stereo : c.mono)
                << c.what << (stereo ? " stereo" : " mono");
        }
    }
}

}  // namespace KxQuickTimeTrackTest
